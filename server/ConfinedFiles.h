#pragma once
// Opening, reading and writing files that confine() accepted, so that the
// check still holds when the file is opened: below a launch root, names are
// resolved by the kernel beneath a descriptor of the root, and a link or
// ".." that leads out of it, swapped in after the check, fails the open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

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
// As openConfined(), but below a root no symbolic link anywhere on the path
// is followed (the open fails with ELOOP): for a path that confine() gave,
// whose links it resolved, a link found now was swapped in since.
int openConfinedWithoutLinks(const std::string& root, const std::string& path, int flags);
// Opens `rel` (relative) beneath the directory `dirFd`, following symbolic
// links only as long as they stay beneath it, with the kernel's
// beneath-resolution; -1 with errno EXDEV for one that leaves it, ENOSYS
// (or EPERM) when the kernel has no such resolution.
int openBeneathWithLinks(int dirFd, const std::string& rel, int flags);

// The whole regular file at `path`, at most `maxBytes` bytes, opened as
// above; otherwise nothing, with the reason in `why` when given.
std::optional<std::string> readConfined(const std::string& root, const std::string& path, uint64_t maxBytes,
                                        skelvane::ReadFailure* why = nullptr);

// The errno values writeConfined() sets when it refuses to write git's own
// files (a ".git" folder or file; a folder with git's repository layout,
// whatever its name), and when it cannot tell whether the folder it opened
// is one of them; outside the range of the system's error numbers.
inline constexpr int kGitFilesRefused = 0x10000;
inline constexpr int kGitFilesUnchecked = 0x10001;
inline constexpr int kGitRepositoryRefused = 0x10002;

// Whether the folder open on `dirFd` is git's own folder or lies in one,
// told from the descriptor alone, whatever the length of its path and
// without /proc: walking up through "..", each folder on the way is looked
// at for git's repository layout ("HEAD" with "objects" and "refs", or with
// "commondir", beside it: a bare repository, the folder a ".git" file names
// or a ".git" link leads to, whatever its name, as git recognises one), and
// compared (device and inode) with the entry ".git" of its parent as the
// file system finds it, as git finds it (where letter case is folded, in
// any letter case). `adding`, when not empty, names a file about to be
// written into the folder `dirFd` itself: it counts as there, so that a
// write that would complete the layout is refused too. The walk ends at the
// folder `stop` when given (the root, whose own names the resolved path
// spells out; its layout is looked at too), else at the top of the file
// system. Returns 0 when it is not, kGitRepositoryRefused for a folder of
// the layout, kGitFilesRefused for ".git", EXDEV when the walk reaches the
// top without meeting `stop` (the folder is not below it), and
// kGitFilesUnchecked when a step fails, so that what cannot be told
// refuses.
int gitFolderCheck(int dirFd, const struct stat* stop, std::string_view adding = {});

// Replaces the file at `path` durably (see writeFileDurably) through a
// descriptor of its directory opened as above, so the temporary file and the
// result land in that directory. A path that is not below the root (any
// path when there is no root) has its symbolic links followed first, as
// confine() follows them below a root: a link is written through, never
// replaced. Refuses the root itself, a directory and a path without a file
// name, and git's own files: a path whose resolved form has a component
// ".git" in any letter case, or whose directory, as it was opened, is git's
// folder or lies in one, or would become one with the file written
// (gitFolderCheck()). On failure returns false with errno telling why:
// EISDIR for a directory (or a name that is none), ENXIO for another file
// that is not a regular file, kGitFilesRefused for ".git",
// kGitRepositoryRefused for a folder of git's repository layout,
// kGitFilesUnchecked when the opened directory cannot be checked,
// EXDEV when it no longer lies below the root, the system's reason
// otherwise (ENOENT: a folder on the path does not exist; ENAMETOOLONG: a
// path too long to resolve).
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
