#include "server/FilePaths.h"

#include <cctype>
#include <filesystem>

#include "core/formats/Io.h"

namespace qserver {

namespace fs = std::filesystem;

std::optional<std::string> confine(const std::string& root, const std::string& path) {
    if (root.empty()) return path;
    // A zero byte would cut the path short in the system calls, so that the
    // file used differs from the one checked.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    const fs::path absRoot = fs::absolute(root, ec);
    if (ec) return std::nullopt;
    const fs::path r = fs::weakly_canonical(absRoot, ec);
    if (ec) return std::nullopt;
    fs::path rel(path);
    if (rel.has_root_directory()) rel = rel.relative_path();
    const fs::path c = fs::weakly_canonical(r / rel, ec);
    if (ec) return std::nullopt;
    const std::string& rs = r.native();
    const std::string& cs = c.native();
    if (cs == rs) return cs;
    // A root that ends in "/" (the file-system root) holds every path below it.
    if (cs.size() > rs.size() && cs.starts_with(rs) && (rs.back() == '/' || cs[rs.size()] == '/')) return cs;
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) { return skelvane::readFile(path); }

std::string lowerExt(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace qserver
