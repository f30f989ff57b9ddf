#pragma once
// Opening, reading and writing files that confine() accepted, so that the
// check still holds when the file is opened: below a launch root, names are
// resolved by the kernel beneath a descriptor of the root, and a link or
// ".." that leads out of it, swapped in after the check, fails the open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/Io.h"
#include "core/layering/Compose.h"

namespace qserver {

// Opens `path` (a result of confine(root, ...)) with `flags` (close-on-exec
// is added). With an empty root, or a path that does not lie below the root
// (the start-up document named on the command line), the path is opened as
// it is. Below a root, resolution stays beneath the root: with the kernel's
// beneath-resolution where it has one, else by a walk that refuses every
// symbolic link (confine() has resolved the legitimate ones already).
// Returns the descriptor, or -1 with errno set.
int openConfined(const std::string& root, const std::string& path, int flags, unsigned mode = 0);

// The whole regular file at `path`, at most `maxBytes` bytes, opened as
// above; otherwise nothing, with the reason in `why` when given.
std::optional<std::string> readConfined(const std::string& root, const std::string& path, uint64_t maxBytes,
                                        skelvane::ReadFailure* why = nullptr);

// Replaces the file at `path` durably (see writeFileDurably) through a
// descriptor of its directory opened as above, so the temporary file and the
// result land in that directory. A path that is not below the root (any
// path when there is no root) has its symbolic links followed first, as
// confine() follows them below a root: a link is written through, never
// replaced. Refuses the root itself, a directory and a path without a file
// name. On failure returns false with errno telling why: EISDIR for a
// directory (or a name that is none), ENXIO for another file that is not a
// regular file, the system's reason otherwise (ENOENT: a folder on the path
// does not exist).
bool writeConfined(const std::string& root, const std::string& path, std::string_view bytes);

// How composition finds the files that references name, confined like every
// path of the tools: a reference R made in the file F names the file that R,
// walked from the directory of F (an absolute R from "/"; with F empty, from
// the working directory), leads to as resolveFrom() walks, links resolved and
// ".." applied as the system applies it, so the name is canonical and
// identifies the file. With a root, a reference that leads out of it names
// nothing, and the walk never looks at a name beside the root. `read` gives
// the regular file of that name, at most `maxBytes` bytes, opened through
// openConfined().
skelvane::ReferenceResolver confinedReferences(const std::string& root, uint64_t maxBytes);

}  // namespace qserver
