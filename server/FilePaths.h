#pragma once
// File names as the file tools see them: confinement to the launch root,
// extensions, and whole-file reads.

#include <optional>
#include <string>
#include <string_view>

namespace qserver {

// `path` resolved under the launch root `root`; nothing when it leaves the
// root. An absolute path that begins with the root, made canonical (as
// rootDirectory() gives it, and the paths the tools report) or as it was
// given (made absolute, its links kept: a root given through a link), names
// that place; any other absolute path is taken relative to the root. Every symbolic link on the way is followed, also one whose
// target does not exist, so a link that leads out of the root is refused
// whether or not anything is there; the walk never looks at a name beside
// the root, so the answer never tells what exists outside. ".." is applied
// as the system applies it: after a name that is not there, or after a
// file, it is refused. An empty root confines nothing: the path comes back
// unchanged. On refusal `error`, when given, tells why: EXDEV when the path
// leaves the root (or holds a zero byte), ENOENT for ".." or "." after a
// missing name, ENOTDIR after a file, ELOOP for too many links, or the
// system's reason for a name it would not look at: ENAMETOOLONG for a name,
// or a path up to an existing name, too long to look up, since where such a
// name leads cannot be told. Names after one that is not there are not
// looked up, so a long path of new names is taken. The check holds for the
// names as they are now; files are opened through ConfinedFiles.h so that
// it still holds at the open.
std::optional<std::string> confine(const std::string& root, const std::string& path, int* error = nullptr);
// `rel` (its components, "/" separated) walked from the absolute directory
// `start` with "." and ".." applied as the system applies them and every
// symbolic link on the way replaced by its target, also a link whose target
// does not exist (so where it leads is judged, not whether something is
// there); names that do not exist are taken as they are. With a non-empty
// `bound` (a canonical directory), the walk stands only inside it or on the
// way down to it, and is refused with EXDEV at the first name beside it,
// before that name is looked at. Nothing, with `error` and errno set, on
// refusal (see confine()) or past 40 links (ELOOP).
std::optional<std::string> resolveFrom(const std::string& bound, const std::string& start, std::string_view rel,
                                       int& error);
// The absolute form of `path` (a relative one taken from the working
// directory) resolved by resolveFrom() without a bound: the file that
// opening the path reaches, or would create. Nothing, with errno set, where
// the system would refuse the path ("nodir/.." included) or on a chain of
// too many links.
std::optional<std::string> resolveLinks(const std::string& path);
// The canonical absolute form of the launch root `root` (links resolved, no
// "/" at the end except for "/" itself), or nothing.
std::optional<std::string> rootDirectory(const std::string& root);
// Whether `path` is `root` or lies below it (both canonical).
bool isWithin(const std::string& root, const std::string& path);
// Whether a component of `path` is ".git" in any letter case: the path
// leads into a repository's own folder, or names a file that git reads as
// the place of one.
bool hasGitComponent(std::string_view path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// The lower-cased extension of the last path component, or "".
std::string lowerExt(std::string_view path);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace qserver
