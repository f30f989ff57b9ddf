#pragma once
// File names as the file tools see them: confinement to the launch root,
// extensions, and whole-file reads.

#include <optional>
#include <string>
#include <string_view>

namespace qserver {

// `path` resolved under the launch root `root`; nothing when it leaves the
// root. An empty root confines nothing.
std::optional<std::string> confine(const std::string& root, const std::string& path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// The lower-cased extension of the last path component, or "".
std::string lowerExt(std::string_view path);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace qserver
