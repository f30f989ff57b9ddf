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

// Whether the walk may stand at `path` when it is bounded by the directory
// `bound`: inside it, or on the way down to it (an ancestor of it). Nothing
// beside the bound is ever looked at, so a refusal never tells what exists
// outside it.
bool mayVisit(const std::string& bound, const std::string& path) {
    return bound.empty() || isWithin(bound, path) || isWithin(path, bound);
}

// The part of the absolute `path` below the absolute directory `r` when the
// leading components of `path`, leaving out empty ones and ".", are exactly
// those of `r`, left out likewise; nothing otherwise.
std::optional<std::string_view> belowRoot(std::string_view r, std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    size_t i = 0;  // in path
    size_t j = 0;  // in r
    for (;;) {
        while (j < r.size() && r[j] == '/') ++j;
        if (r.substr(j).starts_with("./") || r.substr(j) == ".") {
            ++j;
            continue;
        }
        if (j == r.size()) return path.substr(i);
        const size_t rEnd = std::min(r.find('/', j), r.size());
        std::string_view comp;
        do {
            while (i < path.size() && path[i] == '/') ++i;
            if (i == path.size()) return std::nullopt;
            const size_t end = std::min(path.find('/', i), path.size());
            comp = path.substr(i, end - i);
            i = end;
        } while (comp == ".");
        if (comp != r.substr(j, rEnd - j)) return std::nullopt;
        j = rEnd;
    }
}

}  // namespace

std::optional<std::string> resolveFrom(const std::string& bound, const std::string& start, std::string_view rel,
                                       int& error) {
    error = 0;
    std::string current = start;
    std::vector<std::string> pending;
    pushFront(pending, rel);
    int links = 0;
    bool missing = false;  // a component is missing: nothing below it exists
    bool isDir = true;     // whether `current` is a directory (when it exists)
    const auto refuse = [&](int why) -> std::optional<std::string> {
        error = why;
        errno = why;
        return std::nullopt;
    };
    while (!pending.empty()) {
        const std::string comp = std::move(pending.back());
        pending.pop_back();
        if (comp == "." || comp == "..") {
            // The system steps back out of a directory only: a name that is
            // not there has no "..", and a file has neither "." nor "..".
            if (missing) return refuse(ENOENT);
            if (!isDir) return refuse(ENOTDIR);
            if (comp == "..") {
                const size_t slash = current.rfind('/');
                current.resize(slash == 0 ? 1 : slash);
            }
            continue;
        }
        // The component is appended in place: a long path of names that are
        // not there costs its length once, not once per name.
        const size_t before = current.size();
        if (current != "/") current.push_back('/');
        current.append(comp);
        if (!mayVisit(bound, current)) return refuse(EXDEV);
        if (missing) continue;
        if (!isDir) return refuse(ENOTDIR);
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // Only a name that is not there ends the look-ups. Any other
            // failure leaves open what the name is, a link out of the root or
            // into ".git" among them: a path too long for the system to look
            // up (ENAMETOOLONG) may well exist and be reached by an open from
            // a folder below, so the path is refused.
            if (errno != ENOENT) return refuse(errno);
            missing = true;
        } else if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return refuse(ELOOP);
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0) return refuse(errno);
            if (static_cast<size_t>(n) >= target.size()) return refuse(ENAMETOOLONG);
            target.resize(static_cast<size_t>(n));
            // The link's target is read from the directory that holds it.
            if (target.starts_with('/'))
                current.assign(1, '/');
            else
                current.resize(before);
            pushFront(pending, target);
        } else {
            isDir = S_ISDIR(st.st_mode);
        }
    }
    return current;
}

std::optional<std::string> confine(const std::string& root, const std::string& path, int* error) {
    int ignored = 0;
    int& why = error ? *error : ignored;
    why = 0;
    if (root.empty()) return path;
    // A zero byte would cut the path short in the system calls, so that the
    // file used differs from the one checked.
    if (path.find('\0') != std::string::npos) {
        why = EXDEV;
        return std::nullopt;
    }
    std::optional<std::string> r = rootDirectory(root);
    if (!r) {
        why = EXDEV;
        return std::nullopt;
    }
    // An absolute path names the place below the root that it spells out
    // when it begins with the root, canonical (as the tools report paths) or
    // as the user gave it (through a link); any other one is taken relative
    // to the root.
    std::string_view rel(path);
    if (std::optional<std::string_view> below = belowRoot(*r, rel)) {
        rel = *below;
    } else if (rel.starts_with('/')) {
        std::error_code ec;
        const fs::path given = fs::absolute(root, ec);
        if (!ec) {
            if (std::optional<std::string_view> spelled = belowRoot(given.native(), rel)) rel = *spelled;
        }
    }
    while (rel.starts_with('/')) rel.remove_prefix(1);
    std::optional<std::string> c = resolveFrom(*r, *r, rel, why);
    if (!c) {
        // A path whose ".." steps lead above the root whatever lies on the
        // way is reported as leaving it (judged from its text alone).
        if (why == ENOENT || why == ENOTDIR) {
            const std::string lexical = (fs::path(*r) / fs::path(rel)).lexically_normal().native();
            std::string_view l(lexical);
            while (l.size() > 1 && l.back() == '/') l.remove_suffix(1);
            if (!isWithin(*r, std::string(l))) why = EXDEV;
        }
        return std::nullopt;
    }
    if (!isWithin(*r, *c)) {
        why = EXDEV;
        return std::nullopt;
    }
    return c;
}

std::optional<std::string> resolveLinks(const std::string& path) {
    int error = 0;
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return std::nullopt;
    }
    if (path.front() == '/') return resolveFrom({}, "/", path, error);
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) {
        errno = ec.value();
        return std::nullopt;
    }
    return resolveFrom({}, cwd.native(), path, error);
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

bool hasGitComponent(std::string_view path) {
    size_t i = 0;
    while (i <= path.size()) {
        const size_t j = std::min(path.find('/', i), path.size());
        const std::string_view name = path.substr(i, j - i);
        // Letter case is compared loosely: on a file system that folds case,
        // ".GIT" is the same folder.
        if (name.size() == 4 && name[0] == '.' && (name[1] | 0x20) == 'g' && (name[2] | 0x20) == 'i' &&
            (name[3] | 0x20) == 't')
            return true;
        i = j + 1;
    }
    return false;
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
