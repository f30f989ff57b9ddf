#include "server/FilePaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/formats/Io.h"

namespace qserver {

namespace fs = std::filesystem;

namespace {

// Symbolic links followed in one resolution before it is given up, as the
// system's own limit.
constexpr int kMaxLinks = 40;

// Appends the components of `path` to the front of `pending`, in order.
void pushFront(std::vector<std::string>& pending, std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = std::min(path.find('/', i), path.size());
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    // `pending` is consumed from the back.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The absolute form of `start` joined with `rel`, with "." and ".." applied
// and every symbolic link on the way replaced by its target, also a link
// whose target does not exist (so where it leads is judged, not whether
// something is there). Components that do not exist are taken as they are.
// Nothing on a file-system error other than a missing component, or past
// kMaxLinks links.
std::optional<std::string> resolveAll(const std::string& start, std::string_view rel) {
    std::string current = start;
    std::vector<std::string> pending;
    pushFront(pending, rel);
    int links = 0;
    bool missing = false;  // a component is missing: nothing below it exists
    while (!pending.empty()) {
        const std::string comp = std::move(pending.back());
        pending.pop_back();
        if (comp == ".") continue;
        if (comp == "..") {
            const size_t slash = current.rfind('/');
            current.resize(slash == 0 ? 1 : slash);
            continue;
        }
        std::string next = current == "/" ? "/" + comp : current + "/" + comp;
        if (!missing) {
            struct stat st {};
            if (::lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT) return std::nullopt;
                missing = true;
            } else if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks) return std::nullopt;
                std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
                const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
                if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
                target.resize(static_cast<size_t>(n));
                if (target.starts_with('/')) current.assign(1, '/');
                pushFront(pending, target);
                continue;
            }
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

std::optional<std::string> confine(const std::string& root, const std::string& path) {
    if (root.empty()) return path;
    // A zero byte would cut the path short in the system calls, so that the
    // file used differs from the one checked.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::optional<std::string> r = rootDirectory(root);
    if (!r) return std::nullopt;
    // An absolute path is taken relative to the root.
    std::string_view rel(path);
    while (rel.starts_with('/')) rel.remove_prefix(1);
    std::optional<std::string> c = resolveAll(*r, rel);
    if (!c || !isWithin(*r, *c)) return std::nullopt;
    return c;
}

std::optional<std::string> resolveLinks(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    if (path.front() == '/') return resolveAll("/", path);
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return std::nullopt;
    return resolveAll(cwd.native(), path);
}

std::optional<std::string> rootDirectory(const std::string& root) {
    std::error_code ec;
    const fs::path absRoot = fs::absolute(root, ec);
    if (ec) return std::nullopt;
    const fs::path r = fs::weakly_canonical(absRoot, ec);
    if (ec) return std::nullopt;
    std::string s = r.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isWithin(const std::string& root, const std::string& path) {
    if (path == root) return true;
    // A root that ends in "/" (the file-system root) holds every path below it.
    return path.size() > root.size() && path.starts_with(root) &&
           (root.back() == '/' || path[root.size()] == '/');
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
