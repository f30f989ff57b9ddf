/*
 * Implements the "import" and "export" tools, which move the whole document between a confined
 * file and a chosen format. Both confine the "path" argument to the session root through
 * confined(). Both pick the format from the "format" argument or the path's lower-cased extension,
 * then map it to a codec with codecFor. A null codec means a native format: import falls back to
 * skelvane::deserialize, and export falls back to nativeBytes. Import replaces s.doc only after a
 * successful decode. Export encodes the document and hands the bytes to writeTarget. Reports show
 * an empty format as "quelma".
 */
#include "server/ExchangeTools.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/JsonCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/SvgCodec.h"
#include "core/formats/Serialize.h"
#include "server/ConfinedFiles.h"
#include "server/FilePaths.h"
#include "server/FileTools.h"

namespace qserver {

namespace {

// The format a call names: its "format" argument as written, else the
// lower-cased extension of its "path" argument.
std::string formatOf(const Args& a, const std::string& path) {
    // An explicit format is not lower-cased, and codecFor compares case-sensitively.
    // "format":"JSON" therefore reaches the blob codec, while a path "x.JSON" gives "json".
    std::optional<std::string> f = a.str("format");
    return f ? std::move(*f) : lowerExt(path);
}

// The format as the reports name it: the native text for "".
std::string shown(const std::string& format) { return format.empty() ? "quelma" : format; }

}  // namespace

// Function-local statics are built once on first call, and C++ makes that initialization
// thread-safe. Any unlisted non-empty text, such as "png", falls through to the blob codec.
const skelvane::CodecImpl* codecFor(std::string_view format) {
    static const skelvane::codecs::JsonCodec json;
    static const skelvane::codecs::MarkdownCodec markdown;
    static const skelvane::codecs::HtmlCodec html;
    static const skelvane::codecs::SvgCodec svg;
    static const skelvane::codecs::TextCodec text;
    static const skelvane::codecs::BlobCodec blob;
    if (format == "json") return &json;
    if (format == "md" || format == "markdown") return &markdown;
    if (format == "html" || format == "htm") return &html;
    if (format == "svg") return &svg;
    if (format == "txt" || format == "text" || format == "csv" || format == "xml") return &text;
    if (format == "quelma" || format == "quelm" || format.empty()) return nullptr;
    return &blob;
}

ToolResult importDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (!arg) return fail("missing 'path'");
    ToolResult failure;
    std::optional<std::string> target = confined(s, *arg, failure);
    if (!target) return failure;
    skelvane::ReadFailure why{};
    // Reading stops at kMaxImportBytes, and a failure is reported from the ReadFailure the read
    // fills in.
    std::optional<std::string> bytes = readConfined(s.root, *target, kMaxImportBytes, &why);
    if (!bytes) return cannotRead(*target, why);

    const std::string format = formatOf(a, *arg);
    const skelvane::CodecImpl* codec = codecFor(format);
    skelvane::ParseError error;
    std::optional<Document> doc = codec ? codec->decode(*bytes, &error) : skelvane::deserialize(*bytes, &error);
    if (!doc) {
        std::string reason = error.message.empty() ? std::string() : ": " + error.message;
        return fail("cannot import " + *arg + " as " + shown(format) + reason);
    }
    // The open document is replaced only here, after a successful decode, so a failed import
    // leaves it as it was.
    s.doc = std::move(*doc);
    return success("imported " + *arg + " as " + shown(format) + " (" +
                   std::to_string(s.doc.r().elements.size()) + " elements)");
}

ToolResult exportDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (!arg) return fail("missing 'path'");
    ToolResult failure;
    std::optional<std::string> target = confined(s, *arg, failure);
    if (!target) return failure;

    const std::string format = formatOf(a, *arg);
    std::optional<std::string> bytes;
    if (const skelvane::CodecImpl* codec = codecFor(format)) {
        // JSON tells which value it has no number for.
        std::string why;
        // Only the JSON codec's encode can report which value it could not represent. Other codecs
        // get the generic reason when they fail.
        const auto* json = dynamic_cast<const skelvane::codecs::JsonCodec*>(codec);
        bytes = json ? json->encode(s.doc, &why) : codec->encode(s.doc);
        if (!bytes)
            return fail("cannot export the document as " + shown(format) + " (" +
                        (why.empty() ? "the document can't be represented in that format" : why) + ")");
    } else {
        std::string why;
        // The flag selects the "quelm" native form. "quelma" and an empty format take the other
        // native form, and nativeBytes writes its own reason into `why` on failure.
        bytes = nativeBytes(s.doc, format == "quelm", *target, why);
        if (!bytes) return fail(why);
    }
    // writeTarget returns a failure result when writing fails and nothing on success.
    if (std::optional<ToolResult> failed = writeTarget(s, *arg, *target, *bytes)) return *failed;
    return success("exported as " + shown(format) + " to " + *target + " (" + std::to_string(bytes->size()) +
                   " bytes)");
}

}  // namespace qserver
