#pragma once
// Composition of documents that refer to other files. An element whose
// metadata holds "reference" names a file; the referenced document (itself
// composed first) has a part grafted under that element, so the result is one
// flattened document that depends on no other file:
//   - without "referencePath", the first element that is the root or a
//     top-level element, with its subtree, merged into the referring element;
//   - with a "referencePath" holding "*", every subtree that the path pattern
//     matches, with the elements between the pattern's literal prefix and each
//     match, placed under the referring element as they were under the prefix;
//   - with any other "referencePath", the element at that path and its subtree,
//     merged into the referring element.
// A local element shadows the grafted element at its path and that
// element's subtree (the local one stands in for it); a local connection wins
// over a grafted one into the same input slot; a connection is grafted only
// when both its ends come with the graft. Grafted elements follow every
// local one, in the referenced document's order, graft after graft. The
// referring element loses "reference" and "referencePath". The glob links of
// the composed document are kept; its layer edits, and the glob links and
// layer edits of referenced documents, are not carried.
//
// Failure is soft: an empty result, no partial document, no exception for
// any of the failures listed at compose(). The input document is never
// changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/model/Document.h"

namespace skelvane {

// What a loader hands back for a reference.
struct ResolvedDoc {
    std::string path;  // canonical name of the file: identifies it for cycles and reuse
    std::string text;  // the whole file, in any native format
};

// Resolves (reference text, name of the referring file) to a file; empty when
// the reference cannot be resolved or is refused.
using ReferenceLoader =
    std::function<std::optional<ResolvedDoc>(const std::string& reference, const std::string& referringFile)>;

struct ComposeLimits {
    // The longest chain of references followed from the composed document: a
    // document reached through more references than this fails the call, so
    // a loader that keeps inventing names cannot recurse without end.
    size_t maxDepth = 64;
    // The largest file, in bytes, that composeFile() and fileLoader() read.
    uint64_t maxFileBytes = uint64_t{256} << 20;
};

// `doc` composed with the references resolved through `loader`. `basePath`
// names the file `doc` came from: it is handed to the loader as the referring
// file of `doc`'s own references, and a reference resolving back to it is a
// cycle. Each referenced file is parsed and composed once per call; the
// loader is called once per referring element, in document order.
//
// Empty when: the loader is empty or returns nothing for a reference; a
// reference leads into a file whose composition is in progress (a cycle,
// also a file referring to itself); the referenced text is no native
// document, or its own composition fails; references nest deeper than
// `limits.maxDepth`; without "referencePath", the referenced document has
// no root or top-level element; a "referencePath" without "*" is no path
// (the empty text included) or names no element; a "referencePath" with "*"
// is no path pattern. A pattern that matches nothing grafts nothing and is
// no failure. Exceptions thrown by the loader itself pass through.
std::optional<Document> compose(const Document& doc, const std::string& basePath, const ReferenceLoader& loader,
                                const ComposeLimits& limits = {});

// The file at `path` (any native format) composed with fileLoader(root).
// With a non-empty `root`, the file itself must also lie inside the root.
// Empty when the file cannot be read (see fileLoader()), is no native
// document, or its composition fails.
std::optional<Document> composeFile(const std::string& path, const std::string& root = {},
                                    const ComposeLimits& limits = {});

// The loader of composeFile(): a reference R made in the file F names the
// file N, the weakly canonical form of the directory of F joined with R (an
// absolute R stands alone). It returns {N, contents}, or nothing when N
// - is not a regular file (a directory, a device, a pipe or a socket is never
//   opened for reading: nothing can hang or stream without end),
// - is larger than `maxFileBytes`, or cannot be opened or read,
// - with a non-empty `root`: lies outside the weakly canonical form of the
//   root. Symbolic links are resolved before that test, so neither an
//   absolute reference, nor ".." steps, nor a link inside the root that
//   points out of it reach a file outside.
ReferenceLoader fileLoader(const std::string& root = {},
                           uint64_t maxFileBytes = ComposeLimits{}.maxFileBytes);

}  // namespace skelvane
