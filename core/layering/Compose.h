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

// A loader in two steps, so that a file is read only when its contents are
// needed: `name` resolves (reference text, name of the referring file) to
// the canonical name of the file, empty when the reference cannot be
// resolved or is refused; `read` gives the whole contents of the file of
// that name, empty when it cannot be read. `name` is called for every
// referring element; `read` at most once per file and call, and never for a
// file that is cached or whose composition is in progress.
struct ReferenceResolver {
    std::function<std::optional<std::string>(const std::string& reference, const std::string& referringFile)> name;
    std::function<std::optional<std::string>(const std::string& canonicalName)> read;
};

struct ComposeLimits {
    // The longest chain of references followed from the composed document: a
    // document reached through more references than this fails the call, so
    // a loader that keeps inventing names cannot recurse without end.
    size_t maxDepth = 64;
    // The largest file, in bytes, that composeFile() and fileLoader() read.
    uint64_t maxFileBytes = uint64_t{256} << 20;
    // The most elements that grafting may add in one call, summed over the
    // composed document and every referenced document composed on the way
    // (a grafted connection counts as one element too; an element shadowed
    // by a local one counts as well). References multiply: each grafts a
    // whole copy of its file, so a few files that refer to the next ones
    // many times would compose to a document exponential in their size.
    // The call fails as soon as a graft is planned beyond the budget, before
    // that graft allocates any element.
    size_t maxElements = 4'000'000;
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
// `limits.maxDepth`; grafting would add more than `limits.maxElements`
// elements; without "referencePath", the referenced document has
// no root or top-level element; a "referencePath" without "*" is no path
// (the empty text included) or names no element; a "referencePath" with "*"
// is no path pattern. A pattern that matches nothing grafts nothing and is
// no failure. Exceptions thrown by the loader itself pass through.
std::optional<Document> compose(const Document& doc, const std::string& basePath, const ReferenceLoader& loader,
                                const ComposeLimits& limits = {});

// The same with a loader in two steps: a file already composed in this call
// (or in progress) is named again but not read again. Empty also when
// `resolver.name` or `resolver.read` is empty and a reference needs it, or
// `read` gives nothing for a file that must be read.
std::optional<Document> compose(const Document& doc, const std::string& basePath, const ReferenceResolver& resolver,
                                const ComposeLimits& limits = {});

// The file at `path` (any native format) composed with fileResolver(root):
// each referenced file is read once per call, however many elements refer
// to it. With a non-empty `root`, the file itself must also lie inside the
// root. Empty when the file cannot be read (see fileLoader()), is no native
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

// fileLoader() in two steps: `name` gives N (or nothing, as above, when N
// lies outside the root or cannot be made), `read` the contents of N (or
// nothing when N is no regular file, is too large or cannot be read).
ReferenceResolver fileResolver(const std::string& root = {},
                               uint64_t maxFileBytes = ComposeLimits{}.maxFileBytes);

}  // namespace skelvane
