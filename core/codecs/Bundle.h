#pragma once
// Bundles: several files, organised in folders, kept in one document. Every
// folder and file is an element; HTML and Markdown files are decoded into
// block documents and SVG files into element trees, so their content can be
// queried and edited, and every other file is kept as raw bytes. Any file is
// turned back into bytes on demand.
//
// A bundle is a convention on an ordinary document:
// - Each folder and file element carries the metadata "bundleKind" (one of
//   "folder", "document", "svg", "blob") and "bundleName" (its name exactly
//   as given). These two keys, and nothing that a decoded file brings along,
//   make an element part of the bundle's structure, so elements inside a
//   decoded file are never taken for folders or files whatever their type.
// - A folder is an element of type "folder" with the property "name".
// - An HTML or Markdown file is an element of type "document" with the
//   property "name"; the decoded blocks lie below it.
// - An SVG file is the decoded root element itself (its type is the root
//   tag, its properties the root's attributes) with the content below it;
//   it gets no "name" property, so the root's own attributes stay as they
//   were and the file is written back without an extra attribute.
// - Every other file, and a file that its codec cannot decode, is an element
//   of type "blob" with the property "name" and the property "data", a uint8
//   value of shape [N] holding its N bytes.
// An element's path segment is made from the name (every byte that is not an
// ASCII letter or digit becomes "_", "f" for an empty name, then "_2", "_3",
// ... while the path is taken), so it differs from the name in general.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"

namespace skelvane::codecs::bundle {

// "/bundle", the conventional top; nothing creates an element there.
Path root();

// Whether the element at `path` is a folder of a bundle.
bool isFolder(const Document& doc, const Path& path);
// Whether the element at `path` is a file of a bundle.
bool isFile(const Document& doc, const Path& path);

// The name of the folder or file at `path` when it is safe to use as a file
// name; otherwise "". Unsafe names are refused rather than rewritten, so a
// host that writes files under these names never leaves the directory it
// writes into: "", ".", "..", and names holding "/", "\" or a zero byte give
// "". Elements that are not folders or files give "".
std::string fileName(const Document& doc, const Path& path);

// Adds a folder named `name` below `parent` (which need not exist); returns
// its path.
Path addFolder(Document& doc, const Path& parent, const std::string& name);

// Adds a file named `name` holding `bytes` below `parent` (which need not
// exist); returns its path. The extension (after the last ".", any letter
// case) chooses the kind: "html", "htm", "md", "markdown" a block document,
// "svg" an element tree, anything else raw bytes. Bytes that their codec
// cannot decode are kept as a blob, so nothing added is lost.
Path addFile(Document& doc, const Path& parent, const std::string& name, std::string_view bytes);

// The bytes of the file at `path`: a blob's data bytes; a block document in
// the canonical form of the codec its current name's extension chooses
// (Markdown for "md" and "markdown", HTML otherwise); an SVG tree as XML.
// Nothing for a missing element, a folder or anything else that is not a
// file, a blob without uint8 data, and a file its encoder refuses.
std::optional<std::string> materializeFile(const Document& doc, const Path& path);

// The folders and files directly below the folder at `folder`, sorted by
// name byte by byte (unsigned, a prefix first); stable among equal names.
std::vector<Path> entries(const Document& doc, const Path& folder);

}  // namespace skelvane::codecs::bundle
