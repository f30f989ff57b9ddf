/*
 * Reports the null backend as available and creates no system.
 */
#include "platform/NullSystem.h"

namespace skelvane::platform {

bool nullSupported() noexcept { return true; }

std::unique_ptr<System> createNullSystem() { return nullptr; }

}  // namespace skelvane::platform
