#pragma once
// The platform system object and the null backend's factory. The library
// defines no kind of system yet: a host that asks for one gets an empty
// pointer and runs without rendering.

#include <memory>

namespace skelvane::platform {

// A platform system (window, device and the like); kinds derive from it.
class System {
public:
    virtual ~System() = default;
};

// Whether the null backend is available: always.
bool nullSupported() noexcept;

// The null backend's system: an empty pointer, as there is nothing to drive.
std::unique_ptr<System> createNullSystem();

}  // namespace skelvane::platform
