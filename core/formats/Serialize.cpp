#include "core/formats/Serialize.h"

#include "core/formats/CrateReader.h"
#include "core/formats/SerializePackage.h"
#include "core/formats/TextParser.h"

namespace skelvane {

namespace {

constexpr std::string_view kTextHeader = "#quelma";

void fail(ParseError* error, const char* message) {
    if (error) {
        error->line = 0;
        error->column = 0;
        error->message = message;
    }
}

}  // namespace

NativeEncoding detect(std::string_view bytes) noexcept {
    // A binary header is "QELM", a kind byte at offset 4 ('C' crate, 'Z' package) and a zero byte
    // at offset 5, so at least six bytes are needed.
    if (bytes.size() > 5 && bytes.substr(0, 4) == "QELM" && bytes[5] == '\0') {
        if (bytes[4] == 'C') return NativeEncoding::Crate;
        if (bytes[4] == 'Z') return NativeEncoding::Package;
    }
    // The text header may follow ASCII whitespace; "\n  #quelma" still detects as Text.
    size_t i = 0;
    while (i < bytes.size() &&
           (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == ' '))
        ++i;
    return bytes.substr(i).starts_with(kTextHeader) ? NativeEncoding::Text
                                                    : NativeEncoding::Unknown;
}

std::optional<Document> deserialize(std::string_view bytes, ParseError* error) {
    switch (detect(bytes)) {
    case NativeEncoding::Text:
        return parseQuelmaText(bytes, error);
    case NativeEncoding::Crate: {
        const char* why = nullptr;
        if (auto doc = deserializeBinary(bytes, &why)) return doc;
        fail(error, why ? why : "malformed binary crate (.quelm)");
        return std::nullopt;
    }
    case NativeEncoding::Package:
        // Only the document part of the package result is returned.
        if (auto pkg = deserializePackage(bytes)) return std::move(pkg->first);
        fail(error, "malformed package (QELMZ)");
        return std::nullopt;
    case NativeEncoding::Unknown:
        break;
    }
    fail(error, "unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)");
    return std::nullopt;
}

}  // namespace skelvane
