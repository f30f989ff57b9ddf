// Backend names and the system factory.

#include "platform/SystemSelect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace skelvane::platform {
namespace {

// Values 6 and 4294967295 (the largest uint32_t) match no backend; the cast forces them into
// Backend so the fallback to "unknown" is checked both just past the named values and at the top
// of the range.
TEST(SystemSelectTest, NamesEveryBackendAndUnknownValues) {
    struct Case {
        uint32_t value;
        const char* name;
    };
    const Case cases[] = {{0, "null"},   {1, "metal"},   {2, "vulkan"},  {3, "opengl"},
                          {4, "webgpu"}, {5, "webgl2"},  {6, "unknown"}, {4294967295u, "unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(backendName(static_cast<Backend>(c.value)), c.name) << c.value;
}

// Reporting the null backend as supported does not mean a system object comes back: both factories
// return nullptr.
TEST(SystemSelectTest, OnlyTheNullBackendIsSupportedAndItYieldsNoSystem) {
    EXPECT_TRUE(nullSupported());
    EXPECT_EQ(createNullSystem(), nullptr);
    EXPECT_EQ(createSystem(), nullptr);
}

}  // namespace
}  // namespace skelvane::platform
