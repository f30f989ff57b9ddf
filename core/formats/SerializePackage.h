#pragma once
// Packages: one document and the assets of an AssetStore in a single file.
// Layout (little-endian): magic "QELMZ\0", u16 version 4, u16 reserved, u32
// entry count, the entry table (u32 name length, name, u8 kind, u32 media
// type length, media type, u64 offset from the start of the file, u64 size),
// then the entries' bytes. Kinds: 0 document as text, 1 document as a crate,
// 2 asset (named by its element path); the document entry is named "scene".

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/AssetStore.h"
#include "core/model/Document.h"

namespace skelvane {

// The package bytes of `doc` and `assets`; the document is stored as text
// (indent 4) when `textScene` is true, else as an uncompressed crate. Entries
// are sorted by name (assets first, "scene" last). Fails only when the text
// writer refuses the document (see serialize), with its reason in `why` when
// that is not null; see packageWritable for what reads back.
std::optional<std::string> serializePackage(const Document& doc, const AssetStore& assets, bool textScene,
                                            std::string* why = nullptr);

// The document and assets of a package, or nothing when `bytes` are not a
// well-formed package. Hostile input is safe; never a partial result.
std::optional<std::pair<Document, AssetStore>> deserializePackage(std::string_view bytes);

// Whether serializePackage of the same arguments stores everything so that it
// reads back: the document must pass textWritable with `textScene` true and
// crateWritable with it false, and every asset path must parse back from its
// text. When not, and `why` is
// not null, `why` tells the first reason. Savers call this before touching a
// file.
bool packageWritable(const Document& doc, const AssetStore& assets, bool textScene,
                     std::string* why);

}  // namespace skelvane
