#pragma once
// Files under tests/data/: the test binaries find that directory through
// SKELVANE_TEST_DATA in their environment.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/Files.h"

namespace skelvane::test {

// The path of `relative` under the test data directory.
inline std::filesystem::path testDataPath(std::string_view relative) {
    const char* dir = std::getenv("SKELVANE_TEST_DATA");
    if (!dir || !*dir) throw std::runtime_error("SKELVANE_TEST_DATA is not set");
    return std::filesystem::path(dir) / relative;
}

// The text of a golden file without the line feed that ends it.
inline std::string goldenText(std::string_view relative) {
    const std::filesystem::path path = testDataPath(relative);
    std::string text = fileBytes(path);
    if (text.empty()) throw std::runtime_error("missing or empty test data file " + path.string());
    if (text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace skelvane::test
