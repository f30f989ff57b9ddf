/*
 * Names the codecs, picks one from a user's word or a file's extension, and sends bytes either to
 * the native reader and writers or to a static instance of each foreign codec. decode and encode
 * are the two dispatch points. The Document members build on them: load reads a bounded file and
 * decodes it, save encodes and writes durably, and loadString and toString do the same without a
 * file. Whenever a path is at hand, Auto is resolved by codecForPath before decode runs.
 */
#include "core/codecs/Codecs.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/codecs/FileCodecs.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/JsonCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/SvgCodec.h"
#include "core/formats/CrateWritable.h"
#include "core/formats/CrateWriter.h"
#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeTextWrite.h"

namespace skelvane {

namespace {

// The shared instance of each foreign codec (Json to Blob), null for the
// native values and anything else. All six are built together on the first
// call, whatever it asks for; they are stateless, so one serves every thread.
const CodecImpl* foreignCodec(Codec codec) noexcept {
    static const codecs::JsonCodec json;
    static const codecs::MarkdownCodec markdown;
    static const codecs::HtmlCodec html;
    static const codecs::SvgCodec svg;
    static const codecs::TextCodec text;
    static const codecs::BlobCodec blob;
    switch (codec) {
        case Codec::Json: return &json;
        case Codec::Markdown: return &markdown;
        case Codec::Html: return &html;
        case Codec::Svg: return &svg;
        case Codec::Text: return &text;
        case Codec::Blob: return &blob;
        default: return nullptr;
    }
}

// Both native values read through deserialize, which accepts either native format.
bool isNative(Codec codec) noexcept { return codec == Codec::Quelma || codec == Codec::Quelm; }

bool isKnown(Codec codec) noexcept {
    const int v = static_cast<int>(codec);
    // This relies on the enumeration being contiguous from Auto (0) to Blob (8); a value added
    // after Blob must move this bound and grow kNames in codecName.
    return v >= 0 && v <= static_cast<int>(Codec::Blob);
}

// Whether Auto hands `bytes` to the native reader: a crate or package magic
// with its zero byte, or "#quelma" after leading blanks.
bool looksNative(std::string_view bytes) noexcept {
    // The magic is five letters followed by a zero byte at index 5, so six bytes are needed; five
    // matching letters alone do not count.
    if (bytes.size() >= 6 && bytes[5] == '\0' &&
        (bytes.starts_with("QELMC") || bytes.starts_with("QELMZ")))
        return true;
    // Only space, tab, LF and CR are skipped: for "  \n#quelma" i stops at 3 and the rest starts
    // with "#quelma".
    size_t i = 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r'))
        ++i;
    return bytes.substr(i).starts_with("#quelma");
}

char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* codecName(Codec codec) noexcept {
    static constexpr std::array<const char*, 9> kNames = {
        "auto", "quelma", "quelm", "json", "markdown", "html", "svg", "text", "blob"};
    // kNames is indexed by the enumeration value, so its order must follow the enum.
    return isKnown(codec) ? kNames[static_cast<size_t>(codec)] : "?";
}

std::optional<Codec> codecByName(std::string_view name) noexcept {
    static constexpr std::pair<std::string_view, Codec> kNames[] = {
        {"quelma", Codec::Quelma}, {"quelm", Codec::Quelm}, {"json", Codec::Json},
        {"markdown", Codec::Markdown}, {"md", Codec::Markdown}, {"html", Codec::Html},
        {"htm", Codec::Html}, {"svg", Codec::Svg}, {"text", Codec::Text},
        {"txt", Codec::Text}, {"blob", Codec::Blob}};
    // The match is a plain byte scan, so "MD" or "Auto" give nothing.
    for (const auto& [n, c] : kNames)
        if (n == name) return c;
    return std::nullopt;
}

Codec codecForPath(std::string_view path) noexcept {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return Codec::Blob;
    const size_t sep = path.find_last_of("/\\");
    // A separator after the last dot means the dot lies in a folder name: for "a.d/file", sep 3 >
    // dot 1, so Blob.
    if (sep != std::string_view::npos && sep > dot) return Codec::Blob;
    const std::string_view raw = path.substr(dot + 1);
    // Every extension that selects a codec has at most eight bytes.
    char buf[8];
    // Longer extensions cannot match, so they return before the copy, which keeps the copy inside
    // buf.
    if (raw.empty() || raw.size() > sizeof buf) return Codec::Blob;
    for (size_t i = 0; i < raw.size(); ++i) buf[i] = asciiLower(raw[i]);
    const std::string_view ext(buf, raw.size());

    static constexpr std::pair<std::string_view, Codec> kExts[] = {
        {"quelma", Codec::Quelma}, {"quelm", Codec::Quelm}, {"json", Codec::Json},
        {"md", Codec::Markdown}, {"markdown", Codec::Markdown}, {"html", Codec::Html},
        {"htm", Codec::Html}, {"svg", Codec::Svg}};
    for (const auto& [e, c] : kExts)
        if (e == ext) return c;
    // These are tried only after kExts, so "svg" stays Svg while "xml" becomes Text.
    static constexpr std::string_view kTextExts[] = {"txt", "xml", "csv", "tsv", "ini",
                                                     "cfg", "log", "yaml", "yml", "rst"};
    for (std::string_view e : kTextExts)
        if (e == ext) return Codec::Text;
    return Codec::Blob;
}

std::optional<Document> decode(std::string_view bytes, Codec codec, ParseError* error) {
    if (codec == Codec::Auto) {
        if (looksNative(bytes)) return deserialize(bytes, error);
        // Without a path, Auto never picks JSON, Markdown and the rest; anything not native is
        // kept as bytes.
        return foreignCodec(Codec::Blob)->decode(bytes, error);
    }
    if (isNative(codec)) return deserialize(bytes, error);
    if (const CodecImpl* impl = foreignCodec(codec)) return impl->decode(bytes, error);
    // This is reached only for values outside the enumeration, and `error` is left untouched.
    return std::nullopt;
}

std::optional<std::string> encode(const Document& doc, Codec codec, bool compress) {
    // Auto writes the native text form; `compress` only matters for Quelm.
    if (codec == Codec::Auto || codec == Codec::Quelma) return serialize(doc, 4);
    if (codec == Codec::Quelm) {
        // The crate writer normalises what it cannot hold; a save refuses it.
        return crateForSave(doc, compress, nullptr);
    }
    if (const CodecImpl* impl = foreignCodec(codec)) return impl->encode(doc);
    return std::nullopt;
}

std::string Document::toString(Codec codec, bool* ok) const {
    std::optional<std::string> bytes = encode(*this, codec, false);
    if (ok) *ok = bytes.has_value();
    // Without `ok`, a failed encoding and an empty encoding both give "".
    return bytes ? std::move(*bytes) : std::string();
}

bool Document::save(const std::string& path, Codec codec) const {
    if (codec == Codec::Auto) codec = codecForPath(path);
    std::optional<std::string> bytes = encode(*this, codec, false);
    // The file is written only when encoding succeeded.
    return bytes && writeFileDurably(path, *bytes);
}

bool Document::loadString(std::string_view text, Codec codec) {
    std::optional<Document> doc = decode(text, codec, nullptr);
    // On failure *this is left as it was.
    if (!doc) return false;
    *this = std::move(*doc);
    return true;
}

bool Document::load(const std::string& path, Codec codec, ParseError* error) {
    // An unknown codec is refused before the file is opened.
    if (!isKnown(codec)) return false;
    ReadFailure why{};
    std::optional<std::string> bytes = readRegularFile(path, kMaxLoadFileBytes, true, &why);
    if (!bytes) {
        // Read failures carry no position, so line and column are 0.
        if (error) *error = ParseError{0, 0, std::string(readFailureText(why))};
        return false;
    }
    // codecForPath never returns Auto, so load never uses decode's header sniffing; an unknown
    // extension loads as Blob.
    if (codec == Codec::Auto) codec = codecForPath(path);
    std::optional<Document> doc = decode(*bytes, codec, error);
    if (!doc) return false;
    *this = std::move(*doc);
    return true;
}

}  // namespace skelvane
