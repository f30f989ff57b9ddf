/*
 * Packs one document and the assets of an AssetStore into a single file, and unpacks it again.
 * serializePackage renders the document as text or as a crate and sorts it with the assets by
 * name. It then writes a 14-byte header, a table giving each entry's absolute offset and size, and
 * the bytes in table order. deserializePackage checks the header and table, keeps every range
 * inside the data area, and refuses overlaps, a second document or a bad asset path before it
 * decodes anything. packageWritable runs the document check of the chosen writer plus a round trip
 * of each asset path.
 */
#include "core/formats/SerializePackage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/formats/ByteReader.h"
#include "core/formats/CrateReader.h"
#include "core/formats/CrateWritable.h"
#include "core/formats/CrateWriter.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"

namespace skelvane {

namespace {

constexpr char kMagic[6] = {'Q', 'E', 'L', 'M', 'Z', '\0'};
constexpr uint16_t kVersion = 4;
// Magic 6, version 2, reserved 2 and entry count 4 bytes.
constexpr size_t kHeaderSize = 14;
// Fixed part of a table entry: name length, kind, media type length, offset, size.
constexpr size_t kEntryFixed = 4 + 1 + 4 + 8 + 8;

// Kinds 0 and 1 both mark the document entry; the reader range-checks entries of any other kind
// but never loads them.
constexpr uint8_t kKindText = 0;
constexpr uint8_t kKindCrate = 1;
constexpr uint8_t kKindAsset = 2;

// One entry being written. The bytes are viewed, not copied: they live in the
// scene string or in the asset store for the whole write.
struct PkgEntry {
    std::string name;
    uint8_t kind;
    std::string_view mediaType;
    std::string_view data;
};

// One table entry being read; the texts view the input.
struct ReadEntry {
    std::string_view name;
    uint8_t kind;
    std::string_view mediaType;
    uint64_t offset;
    uint64_t size;
};

// Emits v least significant byte first whatever the host order, so a uint16_t 4 becomes bytes 04
// 00.
template <typename T>
void putLE(std::string& out, T v) {
    char buf[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) buf[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(buf, sizeof(T));
}

// The document of a document entry: text or a crate. A package is refused,
// so packages cannot nest.
std::optional<Document> loadScene(std::string_view bytes) {
    switch (detect(bytes)) {
    case NativeEncoding::Text:
        return parseQuelmaText(bytes, nullptr);
    case NativeEncoding::Crate:
        return deserializeBinary(bytes);
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> serializePackage(const Document& doc, const AssetStore& assets, bool textScene,
                                            std::string* why) {
    std::string scene;
    if (!textScene) {
        std::optional<std::string> crate = crateForSave(doc, false, why);
        if (!crate) return std::nullopt;
        scene = std::move(*crate);
    } else if (std::optional<std::string> text = serialize(doc, 4, why)) {
        scene = std::move(*text);
    } else {
        return std::nullopt;
    }

    std::vector<PkgEntry> entries;
    entries.reserve(assets.assets.size() + 1);
    // The scene entry views the local scene string, which outlives every use of the entries below.
    entries.push_back({"scene", textScene ? kKindText : kKindCrate, {}, std::move(scene)});
    for (const auto& [path, asset] : assets.assets)
        entries.push_back({path.str(), kKindAsset, asset.mimeType, asset.bytes});
    // std::string compares bytes as unsigned, a proper prefix first.
    std::sort(entries.begin(), entries.end(),
              [](const PkgEntry& a, const PkgEntry& b) { return a.name < b.name; });

    // Sizes the table first so every data offset is known before any entry is written: with the
    // scene alone, tableEnd is 14 + 25 + 5 = 44.
    uint64_t tableEnd = kHeaderSize;
    uint64_t dataSize = 0;
    for (const PkgEntry& e : entries) {
        tableEnd += kEntryFixed + e.name.size() + e.mediaType.size();
        dataSize += e.data.size();
    }

    std::string out;
    out.reserve(tableEnd + dataSize);
    out.append(kMagic, sizeof kMagic);
    putLE<uint16_t>(out, kVersion);
    putLE<uint16_t>(out, 0);
    putLE<uint32_t>(out, static_cast<uint32_t>(entries.size()));
    // Offsets are absolute and consecutive in table order, the same order in which the last loop
    // appends the data.
    uint64_t offset = tableEnd;
    for (const PkgEntry& e : entries) {
        putLE<uint32_t>(out, static_cast<uint32_t>(e.name.size()));
        out += e.name;
        out += static_cast<char>(e.kind);
        putLE<uint32_t>(out, static_cast<uint32_t>(e.mediaType.size()));
        out += e.mediaType;
        putLE<uint64_t>(out, offset);
        putLE<uint64_t>(out, e.data.size());
        offset += e.data.size();
    }
    for (const PkgEntry& e : entries) out += e.data;
    return out;
}

std::optional<std::pair<Document, AssetStore>> deserializePackage(std::string_view bytes) {
    const uint64_t size = bytes.size();
    // Input shorter than the header, or with another magic (a bare crate or text included), is
    // refused before any read.
    if (size < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    serial::Reader in(bytes);
    std::string_view skipped;
    uint16_t version = 0;
    uint32_t count = 0;
    in.view(sizeof kMagic, skipped);
    in.getU16(version);
    in.view(2, skipped);  // reserved
    in.getU32(count);
    // Each entry takes at least 25 bytes, so the count is capped before allocation: a 100-byte
    // input allows at most (100 - 14) / 25 = 3 entries.
    if (version != kVersion || count > (size - kHeaderSize) / kEntryFixed) return std::nullopt;

    std::vector<ReadEntry> entries(count);
    for (ReadEntry& e : entries) {
        in.viewString(e.name);
        in.getU8(e.kind);
        in.viewString(e.mediaType);
        in.getU64(e.offset);
        in.getU64(e.size);
    }
    // The reader's state is checked once, after every table read.
    if (!in.ok()) return std::nullopt;
    const uint64_t tableEnd = in.position();

    std::vector<const ReadEntry*> byOffset;
    byOffset.reserve(count);
    const ReadEntry* scene = nullptr;
    size_t assetCount = 0;
    for (const ReadEntry& e : entries) {
        // Once offset is known not to exceed size, comparing size against size - offset keeps
        // offset + size from overflowing.
        if (e.offset < tableEnd || e.offset > size || e.size > size - e.offset) return std::nullopt;
        byOffset.push_back(&e);
        if (e.kind == kKindText || e.kind == kKindCrate) {
            // A second document entry of either kind refuses the package.
            if (scene) return std::nullopt;
            scene = &e;
        } else if (e.kind == kKindAsset) {
            ++assetCount;
        }
    }
    if (!scene) return std::nullopt;
    // Ranges must not overlap; an empty range at the start of another does not.
    std::sort(byOffset.begin(), byOffset.end(), [](const ReadEntry* a, const ReadEntry* b) {
        // Equal offsets put the shorter range first, so a zero-size entry at 44 precedes a 10-byte
        // one at 44 and passes 44 < 44 + 0.
        return a->offset != b->offset ? a->offset < b->offset : a->size < b->size;
    });
    // Once sorted, only neighbours need comparing: (44,10) then (50,4) fails because 50 < 54.
    for (size_t i = 1; i < byOffset.size(); ++i)
        if (byOffset[i]->offset < byOffset[i - 1]->offset + byOffset[i - 1]->size)
            return std::nullopt;

    // Asset names first: they are cheap to check and fail the package alike.
    std::vector<std::pair<Path, const ReadEntry*>> assetPaths;
    assetPaths.reserve(assetCount);
    for (const ReadEntry& e : entries) {
        if (e.kind != kKindAsset) continue;
        auto path = Path::parse(e.name);
        if (!path) return std::nullopt;
        assetPaths.emplace_back(std::move(*path), &e);
    }

    // The document is decoded only after every structural check has passed.
    auto doc = loadScene(bytes.substr(scene->offset, scene->size));
    if (!doc) return std::nullopt;

    AssetStore store;
    // Bytes and media types are copied into owned strings, since the entries only view the input.
    for (auto& [path, e] : assetPaths)
        store.set(path, std::string(bytes.substr(e->offset, e->size)), std::string(e->mediaType));
    return std::pair<Document, AssetStore>(std::move(*doc), std::move(store));
}

bool packageWritable(const Document& doc, const AssetStore& assets, bool textScene,
                     std::string* why) {
    if (textScene ? !textWritable(doc, why) : !crateWritable(doc, why)) return false;
    for (const auto& [path, asset] : assets.assets) {
        const std::string text = path.str();
        // A path passes only if its text parses back to the same element path; the first that does
        // not ends the check.
        auto parsed = Path::parse(text);
        if (!parsed || parsed->elementPath() != path) {
            if (why) *why = "asset path " + text + " does not read back";
            return false;
        }
    }
    return true;
}

}  // namespace skelvane
