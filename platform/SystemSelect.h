#pragma once
// Rendering backend names and the choice of a platform system.

#include <cstdint>
#include <memory>

#include "platform/NullSystem.h"

namespace skelvane::platform {

enum class Backend : uint32_t { Null = 0, Metal = 1, Vulkan = 2, OpenGL = 3, WebGPU = 4, WebGL2 = 5 };

// "null", "metal", "vulkan", "opengl", "webgpu" or "webgl2"; "unknown" for
// any other value. A static text.
const char* backendName(Backend backend) noexcept;

// The system of the first supported backend that yields one (the null
// backend is the only candidate); an empty pointer when none does.
std::unique_ptr<System> createSystem();

}  // namespace skelvane::platform
