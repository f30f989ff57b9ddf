/*
 * Names the rendering backends and creates the platform system.
 */
#include "platform/SystemSelect.h"

#include <iterator>

namespace skelvane::platform {

const char* backendName(Backend backend) noexcept {
    // Indexed by the enum's numeric value, so the order must follow Backend.
    static constexpr const char* kNames[] = {"null", "metal", "vulkan", "opengl", "webgpu", "webgl2"};
    const auto i = static_cast<uint32_t>(backend);
    return i < std::size(kNames) ? kNames[i] : "unknown";
}

std::unique_ptr<System> createSystem() {
    // Only the null backend is tried; when it is unsupported or yields nothing, the result is
    // null.
    if (nullSupported()) {
        if (std::unique_ptr<System> system = createNullSystem()) return system;
    }
    return nullptr;
}

}  // namespace skelvane::platform
