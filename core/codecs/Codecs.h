#pragma once
// The codec registry: names the document codecs, chooses one from a user's
// name or a file name, and dispatches bytes and files to the native formats
// or to the one shared instance of each foreign codec. The Document members
// load, save, loadString and toString are defined with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/Io.h"  // kMaxLoadFileBytes: the largest file Document::load reads
#include "core/formats/ParseError.h"
#include "core/model/Document.h"

namespace skelvane {

// The document codecs. The values cross the C interface and never change.
enum class Codec : int {
    Auto = 0,      // native formats by their header, everything else as bytes
    Quelma = 1,    // native text (reads any native format)
    Quelm = 2,     // native binary crate (reads any native format)
    Json = 3,
    Markdown = 4,
    Html = 5,
    Svg = 6,
    Text = 7,
    Blob = 8,
};

// "auto", "quelma", "quelm", "json", "markdown", "html", "svg", "text",
// "blob"; "?" for any other value. Static storage.
const char* codecName(Codec codec) noexcept;

// The codec a user names: "quelma", "quelm", "json", "markdown", "md",
// "html", "htm", "svg", "text", "txt", "blob", compared byte for byte and
// case-sensitively; nothing for "auto" and every other text.
std::optional<Codec> codecByName(std::string_view name) noexcept;

// The codec of a file name by its extension (the text after the last "."
// when no slash or backslash follows it, ASCII lower-cased); never Auto.
// Unknown extensions, an empty one and none give Blob.
Codec codecForPath(std::string_view path) noexcept;

// The document in `bytes` read with `codec`. Auto reads a native document
// when the bytes begin with a crate or package magic, or with "#quelma" after
// blanks, and reads everything else as a blob; a native read that fails is
// the answer (no fallback). On failure `error`, when given, holds the
// reader's diagnostics; a value outside the enumeration gives nothing and
// leaves `error` alone.
std::optional<Document> decode(std::string_view bytes, Codec codec, ParseError* error = nullptr);

// The bytes of `doc` in `codec`: Auto and Quelma give the native text (indent
// 4), Quelm the crate (compressed when `compress`), the foreign codecs their
// encoding, which may be nothing when the document lacks their shape. The
// native encodings give nothing for a document that would not read back as
// it is (serialize and crateWritable tell what they refuse).
std::optional<std::string> encode(const Document& doc, Codec codec, bool compress = false);

}  // namespace skelvane
