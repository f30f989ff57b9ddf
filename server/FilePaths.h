#pragma once
// File names as the file tools see them: confinement to the launch root,
// extensions, and whole-file reads.

#include <optional>
#include <string>
#include <string_view>

namespace qserver {

// `path` resolved under the launch root `root` (an absolute path is taken
// relative to the root); nothing when it leaves the root. Every symbolic link
// on the way is followed, also one whose target does not exist, so a link
// that leads out of the root is refused whether or not anything is there and
// the answer never tells what exists outside. An empty root confines nothing:
// the path comes back unchanged. The check holds for the names as they are
// now; files are opened through ConfinedFiles.h so that it still holds at
// the open.
std::optional<std::string> confine(const std::string& root, const std::string& path);
// The absolute form of `path` (a relative one taken from the working
// directory) with "." and ".." applied and every symbolic link on the way
// replaced by its target, as confine() resolves below a root: the file that
// opening the path reaches, or would create. Nothing on a file-system error
// or a chain of too many links.
std::optional<std::string> resolveLinks(const std::string& path);
// The canonical absolute form of the launch root `root` (links resolved, no
// "/" at the end except for "/" itself), or nothing.
std::optional<std::string> rootDirectory(const std::string& root);
// Whether `path` is `root` or lies below it (both canonical).
bool isWithin(const std::string& root, const std::string& path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// The lower-cased extension of the last path component, or "".
std::string lowerExt(std::string_view path);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace qserver
