#include "server/FileTools.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/layering/Compose.h"
#include "core/util/ErrorText.h"
#include "core/util/PathBudget.h"
#include "server/ConfinedFiles.h"
#include "server/FilePaths.h"

namespace qserver {

using skelvane::ParseError;

ToolResult escapes(const std::string& path) { return fail(path + ": path escapes the document root"); }

std::string reasonText(int error) {
    switch (error) {
        case ENOENT: return "a folder on the path does not exist";
        case ENOTDIR: return "a part of the path is not a folder";
        case EACCES: return "permission denied";
        case EPERM: return "operation not permitted";
        case EFBIG: return "file too large";
        case ENAMETOOLONG: return "name too long";
        case EISDIR:
        case ENXIO: return "not a regular file";
        case ELOOP: return "too many symbolic links";
        case ENOSPC: return "no space left on the device";
        case EDQUOT: return "disk quota exceeded";
        case EROFS: return "read-only file system";
        case EXDEV: return "path escapes the document root";
        case kGitFilesRefused: return "git's own files (a .git folder or file) are not written";
        case kGitRepositoryRefused:
            return "a folder on the path is, or would become, a git repository folder (HEAD with objects and "
                   "refs beside it), whose files git obeys; they are not written";
        case kGitFilesUnchecked:
            return "whether its folder is part of git's own files (a .git folder or file) cannot be told";
        default: break;
    }
    return skelvane::util::errorText(error);
}

ToolResult refusedPath(const std::string& path, int error) {
    if (error == 0 || error == EXDEV) return escapes(path);
    return fail(path + ": " + reasonText(error));
}

std::optional<std::string> confined(const Session& s, const std::string& path, ToolResult& failure) {
    int error = 0;
    std::optional<std::string> c = confine(s.root, path, &error);
    if (!c) failure = refusedPath(path, error);
    return c;
}

std::optional<std::string> nativeBytes(const Document& doc, bool binary, const std::string& target,
                                       std::string& failure) {
    if (binary) {
        std::string why;
        std::optional<std::string> crate = skelvane::crateForSave(doc, true, &why);
        if (!crate) failure = "cannot save " + target + " as a binary crate: " + why;
        return crate;
    }
    std::string why;
    std::optional<std::string> bytes = skelvane::serialize(doc, 4, &why);
    if (!bytes) {
        // Depth may keep a document out of the text form that a crate still
        // holds; name the crate only then, and only when it would take the
        // document. Paths past the budget cost a crate about as much.
        failure = "cannot save " + target + " as text: " + why;
        if (why != skelvane::util::PathBudget::kMessage && skelvane::crateWritable(doc, nullptr))
            failure += "; a binary crate (.quelm) holds any depth";
        return std::nullopt;
    }
    ParseError error;
    if (!skelvane::deserialize(*bytes, &error)) {
        failure = "cannot save " + target + ": its text form would not load back (" + error.message + ")";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> documentTarget(const Session& s, const std::optional<std::string>& arg,
                                          ToolResult& failure) {
    if (arg ? arg->empty() : s.path.empty()) {
        failure = fail("no path: pass 'path' or load a file first");
        return std::nullopt;
    }
    if (!arg) return s.path;
    return confined(s, *arg, failure);
}

ToolResult saveDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    ToolResult failure;
    // The document's own file was resolved when it was set; resolving it
    // again would move it under the root a second time.
    std::optional<std::string> target = documentTarget(s, arg, failure);
    if (!target) return failure;

    std::string why;
    std::optional<std::string> bytes = nativeBytes(s.doc, endsWith(*target, ".quelm"), *target, why);
    if (!bytes) return fail(why);
    if (std::optional<ToolResult> failed = writeTarget(s, arg.value_or(*target), *target, *bytes)) return *failed;
    if (arg) s.path = *target;
    return success("saved " + std::to_string(bytes->size()) + " bytes to " + *target);
}

ToolResult loadDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    if (!arg) return fail("missing 'path'");
    ToolResult failure;
    std::optional<std::string> target = confined(s, *arg, failure);
    if (!target) return failure;
    skelvane::ReadFailure why{};
    std::optional<std::string> bytes = readConfined(s.root, *target, skelvane::kMaxLoadFileBytes, &why);
    if (!bytes) return cannotRead(*target, why);
    ParseError error;
    std::optional<Document> doc = skelvane::deserialize(*bytes, &error);
    if (!doc) return fail(*target + ": " + (error.message.empty() ? "not a skelvane document" : error.message));
    s.doc = std::move(*doc);
    s.path = std::move(*target);
    return success("loaded " + s.path + " (" + std::to_string(s.doc.r().elements.size()) + " elements)");
}

ToolResult composeDocument(Session& s, const Args& a) {
    std::optional<std::string> arg = a.str("path");
    ToolResult failure;
    std::optional<std::string> target = documentTarget(s, arg, failure);
    if (!target) return failure;
    // Every reference is confined to the launch root as the file itself is,
    // and resolved as every path of the tools is; a reference that leaves
    // the root fails like a missing one, so the reply does not tell what
    // exists outside.
    std::optional<Document> doc = composeConfined(s.root, *target);
    if (!doc) return fail("compose failed for " + *target + " (cyclic or missing reference?)");
    s.doc = std::move(*doc);
    s.path = std::move(*target);
    return success("composed " + s.path + " \u2192 " + std::to_string(s.doc.r().elements.size()) + " elements");
}

ToolResult cannotRead(const std::string& path, skelvane::ReadFailure why) {
    if (why == skelvane::ReadFailure::TooLarge) return fail("cannot read " + path + ": file too large");
    return fail("cannot read " + path);
}

std::optional<ToolResult> writeTarget(const Session& s, const std::string& given, const std::string& target,
                                      std::string_view bytes) {
    if (hasGitComponent(given)) return cannotWrite(target, bytes.size(), kGitFilesRefused);
    if (!writeConfined(s.root, target, bytes)) return cannotWrite(target, bytes.size(), errno);
    return std::nullopt;
}

ToolResult cannotWrite(const std::string& path, size_t size, int error) {
    if (size > skelvane::kMaxLoadFileBytes)
        return fail("cannot write " + path + ": " + std::to_string(size) + " bytes, more than the " +
                    std::to_string(skelvane::kMaxLoadFileBytes) + " bytes a load reads");
    // Every failing write sets errno; should one not, no false reason is given.
    if (error == 0) return fail("cannot write " + path);
    return fail("cannot write " + path + ": " + reasonText(error));
}

std::optional<Document> composeConfined(const std::string& root, const std::string& path) {
    const skelvane::ComposeLimits limits;
    const skelvane::ReferenceResolver resolver = confinedReferences(root, limits.maxFileBytes);
    // The file is read under its canonical name, the name its references
    // resolve against and the one a cycle leads back to.
    std::optional<std::string> base = resolver.name(path, std::string());
    if (!base) return std::nullopt;
    std::optional<std::string> text = resolver.read(*base);
    if (!text) return std::nullopt;
    std::optional<Document> doc = skelvane::deserialize(*text);
    if (!doc) return std::nullopt;
    text.reset();
    return skelvane::compose(*doc, *base, resolver, limits);
}

namespace {

// A folder open in a search walk: its descriptor (closed when the walk
// leaves it), the length of its path text, whether the query occurs in that
// text, and where its names begin in the walk's name store.
struct Folder {
    int fd;
    size_t pathLength;
    bool matches;
    size_t namesStart;
};

// An entry waiting in the walk: the offset of its name (zero-terminated) in
// the name store and its kind (DT_*), or the mark of the end of a folder.
struct Pending {
    size_t name;
    unsigned char type;
    bool leave;
};

// The state of one walk: the folders from the searched one down to the one
// at hand, the entries still to visit (the next one last), and their names.
// The folders' descriptors are closed however the walk ends.
struct Walk {
    std::vector<Folder> folders;
    std::vector<Pending> pending;
    std::string names;
    std::vector<char> buffer = std::vector<char>(32768);
    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (const Folder& f : folders) ::close(f.fd);
    }

    // Enters the folder open on `fd`: reads all its entries, in the order
    // the file system lists them, to be visited before what follows it.
    // False when reading fails.
    bool enter(int fd, size_t pathLength, bool matches) {
        folders.push_back({fd, pathLength, matches, names.size()});
        pending.push_back({0, DT_UNKNOWN, true});
        const size_t first = pending.size();
        for (;;) {
            const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
            if (n < 0) return false;
            if (n == 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += e->d_reclen;
                const std::string_view name(e->d_name);
                if (name == "." || name == "..") continue;
                pending.push_back({names.size(), e->d_type, false});
                names.append(name);
                names.push_back('\0');
            }
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        return true;
    }

    // Leaves the innermost folder.
    void leave() {
        ::close(folders.back().fd);
        names.resize(folders.back().namesStart);
        folders.pop_back();
    }
};

// Whether `query` occurs in `path` when it does not occur in its first
// `known` bytes: only the occurrences that reach past them are looked for,
// so each name costs its own length and the query's, not its depth.
bool occursAfter(std::string_view path, size_t known, std::string_view query) {
    if (query.empty()) return true;
    const size_t from = known >= query.size() ? known - query.size() + 1 : 0;
    return path.find(query, from) != std::string_view::npos;
}

// Whether the file `fd` (closed here) is a regular file.
bool regularFile(int fd) {
    if (fd < 0) return false;
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return file;
}

// Whether the symbolic link `name` in the innermost of `folders` leads to
// a regular file. Below a root (`root` canonical, `dirPath` the folder's
// path text, whose folders are no links) it counts only when it leads to
// one inside the root, and the answer never tells what lies outside. A link
// that leads down from the folder or from a folder above it in the walk is
// opened by the kernel beneath that folder's descriptor, at the cost of its
// own length whatever the depth; any other one is resolved by name as
// confine() resolves (never looking outside the root), then opened beneath
// the root without following any link, so a link swapped in since fails.
bool linkToFile(const Session& s, const std::string& root, const std::vector<Folder>& folders, const char* name,
                std::string_view dirPath) {
    const int dirFd = folders.back().fd;
    if (s.root.empty()) {
        struct stat st {};
        return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(dirFd, name, buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
    const std::string target(buf, static_cast<size_t>(n));
    if (target.front() != '/') {
        // The leading ".." steps climb to a folder of the walk.
        size_t ups = 0;
        size_t at = 0;
        for (;;) {
            const size_t end = std::min(target.find('/', at), target.size());
            const std::string_view part = std::string_view(target).substr(at, end - at);
            if (part == "..") ++ups;
            else if (!part.empty() && part != ".") break;
            if (end == target.size()) {
                at = end;
                break;
            }
            at = end + 1;
        }
        if (ups < folders.size()) {
            const int from = folders[folders.size() - 1 - ups].fd;
            const std::string rest = at < target.size() ? target.substr(at) : std::string(".");
            const int fd = openBeneathWithLinks(from, rest, O_PATH);
            if (fd >= 0 || (errno != EXDEV && errno != ENOSYS && errno != EPERM)) return regularFile(fd);
        }
    }
    int error = 0;
    std::optional<std::string> resolved =
        resolveFrom(root, target.front() == '/' ? std::string("/") : std::string(dirPath), target, error);
    if (!resolved || !isWithin(root, *resolved)) return false;
    return regularFile(openConfinedWithoutLinks(s.root, *resolved, O_PATH));
}

// Whether a folder that search cannot open is left out and the walk goes
// on: one it may not read, or one that changed since it was listed.
bool skippable(int error) {
    return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// The kind of the entry `name` of the folder `dirFd` as the listing gave
// it (`type`), or as the file system tells when the listing does not;
// DT_UNKNOWN when it cannot be told.
unsigned char entryType(int dirFd, const char* name, unsigned char type) {
    if (type != DT_UNKNOWN) return type;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

}  // namespace

ToolResult searchFiles(Session& s, const Args& a) {
    const std::string dir = a.str("dir").value_or(".");
    const std::string query = a.str("query").value_or(std::string());
    ToolResult failure;
    std::optional<std::string> where = confined(s, dir, failure);
    if (!where) return failure;
    const std::string root = s.root.empty() ? std::string() : rootDirectory(s.root).value_or(std::string());

    // The folder is opened once, beneath the root and through no link
    // (confine() has resolved the links it had), and listed through that
    // descriptor; every folder below it is opened from its parent's
    // descriptor without following a link, never by a path that could have
    // been swapped for a link since. Each folder is read whole when the walk
    // enters it, so the walk holds its names and one descriptor per level.
    constexpr size_t kCap = 500;
    size_t count = 0;
    std::string lines;
    Walk walk;
    const int top = openConfinedWithoutLinks(s.root, *where, O_RDONLY | O_DIRECTORY);
    if (top < 0) {
        if (errno != EACCES) return fail(*where + ": not a directory");
    } else if (!walk.enter(top, where->size(), occursAfter(*where, 0, query))) {
        walk.pending.clear();
    }
    std::string path = *where;  // the full path text of the entry at hand
    const bool slashEnded = !path.empty() && path.back() == '/';
    while (!walk.pending.empty()) {
        const Pending entry = walk.pending.back();
        walk.pending.pop_back();
        if (entry.leave) {
            walk.leave();
            continue;
        }
        const Folder& folder = walk.folders.back();
        const char* name = walk.names.c_str() + entry.name;
        path.resize(folder.pathLength);
        if (!(walk.folders.size() == 1 && slashEnded)) path.push_back('/');
        path.append(name);
        const bool matches = folder.matches || occursAfter(path, folder.pathLength, query);

        const unsigned char type = entryType(folder.fd, name, entry.type);
        if (type == DT_DIR) {
            const int sub = ::openat(folder.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (skippable(errno)) continue;
                break;  // the walk ends at an error, keeping what it found
            }
            if (!walk.enter(sub, path.size(), matches)) break;
            continue;
        }
        if (type != DT_REG && type != DT_LNK) continue;
        if (!matches) continue;
        const std::string ext = lowerExt(name);
        if (ext != "quelma" && ext != "quelm") continue;
        if (type == DT_LNK &&
            !linkToFile(s, root, walk.folders, name, std::string_view(path).substr(0, folder.pathLength)))
            continue;
        lines.append("  ");
        lines.append(path);
        lines.push_back('\n');
        if (++count == kCap) {
            lines.append("  \u2026(capped at 500)\n");
            break;
        }
    }
    std::string out = std::to_string(count) + " skelvane file(s) under " + *where;
    if (!query.empty()) out += " matching \"" + query + "\"";
    out += ":\n";
    out += lines;
    return success(std::move(out));
}

}  // namespace qserver
