#pragma once
// Bundles: several files, organised in folders, kept in one document. Every
// folder and file is an element; HTML and Markdown files are decoded into
// block documents and SVG files into element trees, so their content can be
// queried and edited, and every other file is kept as raw bytes. Any file is
// turned back into bytes on demand.
//
// A bundle is a convention on an ordinary document:
// - A folder is an element of type "folder" with the property "name".
// - An HTML or Markdown file is an element of type "document" with the
//   property "name"; the decoded blocks lie below it.
// - An SVG file is the decoded root element itself (its type is the root
//   tag, its properties the root's attributes) with the content below it,
//   and the property "name".
// - Every other file, and a file that its codec cannot decode, is an element
//   of type "blob" with the property "name" and the property "data", a uint8
//   value of shape [N] holding its N bytes.
// "name" holds the folder's or file's name exactly as given; it is the name
// that every operation reads (rename a file by setting it). The folders and
// files made here also carry the metadata "bundleKind" (one of "folder",
// "document", "svg", "blob"), which tells their kind where the type cannot
// (an SVG file whose root tag is not "svg"); an SVG root's own "name"
// attribute is kept in the metadata "bundleSvgName" and written back in its
// place. An element without "bundleKind" is a folder or file by its type,
// unless it lies inside a file: tags in a file's decoded content that are
// named like the kinds are content, never bundle structure.
// An element's path segment is made from the name (every byte that is not an
// ASCII letter or digit becomes "_", "f" for an empty name, then "_2", "_3",
// ... while the path, a path directly below it or a path the file's content
// would take is held), so it differs from the name in general.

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
// cannot decode are kept as a blob, so nothing added is lost; so are bytes
// whose content, at its place below `parent`, would take paths past the
// util::PathBudget of their size.
Path addFile(Document& doc, const Path& parent, const std::string& name, std::string_view bytes);

// The bytes of the file at `path`: a blob's data bytes; a block document in
// the canonical form of the codec its current name's extension chooses
// (Markdown for "md" and "markdown", HTML otherwise); an SVG tree as XML,
// its root with its own "name" attribute (if it had one), not the file's.
// Nothing for a missing element, a folder or anything else that is not a
// file, a blob without uint8 data, and a file its encoder refuses.
std::optional<std::string> materializeFile(const Document& doc, const Path& path);

// The folders and files directly below the folder at `folder`, sorted by
// name byte by byte (unsigned, a prefix first); stable among equal names.
std::vector<Path> entries(const Document& doc, const Path& folder);

}  // namespace skelvane::codecs::bundle
