#pragma once
// The one loader of the native formats: tells text, crate and package apart
// by their first bytes and hands the input to the matching reader.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/formats/ParseError.h"
#include "core/model/Document.h"

namespace skelvane {

// The native format that a byte string holds (the values cross the C
// interface as plain integers).
enum class NativeEncoding : int {
    Unknown = 0,
    Text = 1,     // "#quelma" after leading TAB, LF, CR and SPACE bytes
    Crate = 2,    // "QELMC" and a zero byte at offset 0
    Package = 3,  // "QELMZ" and a zero byte at offset 0
};

// The native format of `bytes`, judged by the magic or the text header alone
// (the text version is not examined). Never fails.
NativeEncoding detect(std::string_view bytes) noexcept;

// The document that `bytes` hold in any native format; for a package its
// document without the assets. On failure returns nothing and, when `error`
// is not null, fills it: the text reader's positioned error, or line 0,
// column 0 and a fixed message for a crate, a package or foreign bytes. A
// successful load leaves `error` untouched. Never throws on bad input.
std::optional<Document> deserialize(std::string_view bytes, ParseError* error = nullptr);

}  // namespace skelvane
