#pragma once
// Why a document load failed: the error every reader reports, native or
// foreign, without depending on any one of them.

#include <cstdint>
#include <string>

namespace skelvane {

// Text readers give 1-based line and column counted in bytes; binary formats
// and foreign codecs give line 0 and column 0.
struct ParseError {
    uint64_t line = 0;
    uint64_t column = 0;
    std::string message;
};

}  // namespace skelvane
