#include "server/FileTools.h"

#include <cctype>
#include <cerrno>
#include <cstring>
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
        default: break;
    }
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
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
    if (!writeConfined(s.root, *target, *bytes)) return cannotWrite(*target, bytes->size(), errno);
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

// A directory being listed by search and the length of its path text.
struct Listing {
    DIR* dir;
    size_t pathLength;
};

// Closes the directories of a walk, also when it ends early.
struct OpenListings {
    std::vector<Listing> levels;
    OpenListings() = default;
    OpenListings(const OpenListings&) = delete;
    OpenListings& operator=(const OpenListings&) = delete;
    ~OpenListings() {
        for (const Listing& l : levels) ::closedir(l.dir);
    }
};

// Whether the symbolic link `name` in the directory `dirFd`, whose full
// path text is `full`, leads to a regular file. Below a root it counts only
// when it leads to one inside the root: resolved by name without looking
// outside (confine()), then opened beneath the root without following any
// link, so a link swapped in since fails. Every listed name loads, and none
// tells what lies outside.
bool linkToFile(const Session& s, int dirFd, const char* name, const std::string& full) {
    struct stat st {};
    if (s.root.empty()) return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
    std::optional<std::string> target = confine(s.root, full);
    if (!target) return false;
    const int fd = openConfinedWithoutLinks(s.root, *target, O_PATH);
    if (fd < 0) return false;
    const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return file;
}

// Whether a directory that search cannot open is left out and the walk
// goes on: one it may not read, or one that changed since it was listed.
bool skippable(int error) {
    return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR || error == ELOOP;
}

}  // namespace

ToolResult searchFiles(Session& s, const Args& a) {
    const std::string dir = a.str("dir").value_or(".");
    const std::string query = a.str("query").value_or(std::string());
    ToolResult failure;
    std::optional<std::string> where = confined(s, dir, failure);
    if (!where) return failure;

    // The folder is opened once, beneath the root and through no link
    // (confine() has resolved the links it had), and listed through that
    // descriptor; every folder below it is opened from its parent's
    // descriptor, never by a name that could have been swapped for a link.
    constexpr size_t kCap = 500;
    size_t count = 0;
    std::string lines;
    OpenListings walk;
    const int top = openConfinedWithoutLinks(s.root, *where, O_RDONLY | O_DIRECTORY);
    if (top < 0) {
        if (errno != EACCES) return fail(*where + ": not a directory");
    } else if (DIR* d = ::fdopendir(top)) {
        walk.levels.push_back({d, where->size()});
    } else {
        ::close(top);
    }
    std::string path = *where;  // the full path text of the entry at hand
    const bool slashEnded = !path.empty() && path.back() == '/';
    while (!walk.levels.empty()) {
        const Listing level = walk.levels.back();
        errno = 0;
        const dirent* e = ::readdir(level.dir);
        if (!e) {
            if (errno != 0) break;  // the walk ends at an error, keeping what it found
            ::closedir(level.dir);
            walk.levels.pop_back();
            continue;
        }
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        path.resize(level.pathLength);
        if (!(walk.levels.size() == 1 && slashEnded)) path.push_back('/');
        path.append(name);

        const int dirFd = ::dirfd(level.dir);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            const int sub = ::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (skippable(errno)) continue;
                break;
            }
            DIR* d = ::fdopendir(sub);
            if (!d) {
                ::close(sub);
                break;
            }
            walk.levels.push_back({d, path.size()});
            continue;
        }
        if (type != DT_REG && type != DT_LNK) continue;
        const std::string ext = lowerExt(name);
        if (ext != "quelma" && ext != "quelm") continue;
        if (!query.empty() && path.find(query) == std::string::npos) continue;
        if (type == DT_LNK && !linkToFile(s, dirFd, e->d_name, path)) continue;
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
