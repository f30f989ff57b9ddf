#include "server/ConfinedFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "server/FilePaths.h"

namespace qserver {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Keeps errno: a failure is reported after the descriptor is closed.
    ~Fd() {
        if (fd < 0) return;
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
};

int openRetrying(int dirFd, const char* name, int flags, unsigned mode) {
    int fd;
    do fd = ::openat(dirFd, name, flags, static_cast<mode_t>(mode));
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens `rel` beneath `rootFd` by a walk: each directory on the way opened
// without following links, then the last name likewise.
int openByWalk(int rootFd, const std::string& rel, int flags, unsigned mode) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rel.size()) {
        const size_t j = std::min(rel.find('/', i), rel.size());
        if (j > i) parts.emplace_back(rel.substr(i, j - i));
        i = j + 1;
    }
    for (const std::string& p : parts) {
        if (p == "..") {
            errno = EXDEV;
            return -1;
        }
    }
    if (parts.empty()) return openRetrying(rootFd, ".", flags, mode);
    int dir = rootFd;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        const int next = openRetrying(dir, parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        const int saved = errno;
        if (dir != rootFd) ::close(dir);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        dir = next;
    }
    const int fd = openRetrying(dir, parts.back().c_str(), flags | O_NOFOLLOW, mode);
    const int saved = errno;
    if (dir != rootFd) ::close(dir);
    errno = saved;
    return fd;
}

// openat2() of `rel` from `dirFd` with the resolution flags `resolve`.
int openat2Beneath(int dirFd, const std::string& rel, int flags, unsigned mode, uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve;
    const char* name = rel.empty() ? "." : rel.c_str();
    long fd;
    do fd = ::syscall(SYS_openat2, dirFd, name, &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// Resolution that stays beneath the directory it starts from and follows
// no /proc-style magic link.
constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// Opens `rel` beneath `rootFd`; never leaves the directory tree of the root.
// With `followLinks` false no symbolic link on the way is followed.
int openBeneath(int rootFd, const std::string& rel, int flags, unsigned mode, bool followLinks) {
    const int fd = openat2Beneath(rootFd, rel, flags, mode,
                                  kBeneath | (followLinks ? 0 : RESOLVE_NO_SYMLINKS));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    // No beneath-resolution in this kernel (or refused by a sandbox).
    return openByWalk(rootFd, rel, flags, mode);
}

// Whether the last component of `path` names a file: not empty (a path
// that ends in "/"), "." or "..".
bool hasFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                             : std::string_view(path).substr(slash + 1);
    return !name.empty() && name != "." && name != "..";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// openConfined(), following symbolic links below the root or not. When
// `rootStat` is given and the path is opened beneath the root, it receives
// the root's status.
int openUnderRoot(const std::string& root, const std::string& path, int flags, unsigned mode, bool followLinks,
                  std::optional<struct stat>* rootStat = nullptr) {
    flags |= O_CLOEXEC;
    std::optional<std::string> r = root.empty() ? std::nullopt : rootDirectory(root);
    if (!r || !isWithin(*r, path)) {
        if (!root.empty() && !r) {
            errno = ENOENT;
            return -1;
        }
        return openRetrying(AT_FDCWD, path.c_str(), flags, mode);
    }
    const Fd rootFd(openRetrying(AT_FDCWD, r->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (rootFd.fd < 0) return -1;
    if (rootStat && ::fstat(rootFd.fd, &rootStat->emplace()) != 0) return -1;
    std::string rel = path.substr(r->size());
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return openBeneath(rootFd.fd, rel, flags, mode, followLinks);
}

// A three-valued answer: no, yes, or cannot be told.
enum class Tri { No, Yes, Unknown };

Tri both(Tri a, Tri b) {
    if (a == Tri::No || b == Tri::No) return Tri::No;
    return a == Tri::Yes && b == Tri::Yes ? Tri::Yes : Tri::Unknown;
}

Tri either(Tri a, Tri b) {
    if (a == Tri::Yes || b == Tri::Yes) return Tri::Yes;
    return a == Tri::No && b == Tri::No ? Tri::No : Tri::Unknown;
}

// Whether the folder open on `dirFd` holds an entry `name` of any kind, or
// is about to (`adding`).
Tri holds(int dirFd, const char* name, bool adding) {
    if (adding) return Tri::Yes;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return Tri::Yes;
    return errno == ENOENT ? Tri::No : Tri::Unknown;
}

bool sameNameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Whether the folder open on `dirFd`, with a file `adding` written into it
// when that is not empty, has git's repository layout as git recognises
// one: "HEAD" with "objects" and "refs" beside it, or with "commondir" (a
// linked worktree's folder, whose objects and refs lie in the folder it
// names). Every kind of entry counts, links included, so that nothing
// outside is looked at: git follows them. Names are compared as a file
// system that folds letter case compares them.
Tri repositoryLayout(int dirFd, std::string_view adding) {
    const Tri head = holds(dirFd, "HEAD", sameNameFolded(adding, "HEAD"));
    if (head == Tri::No) return Tri::No;  // the usual folder: one look
    const Tri objects = holds(dirFd, "objects", sameNameFolded(adding, "objects"));
    const Tri refs = holds(dirFd, "refs", sameNameFolded(adding, "refs"));
    const Tri common = holds(dirFd, "commondir", sameNameFolded(adding, "commondir"));
    return both(head, either(both(objects, refs), common));
}

}  // namespace

int gitFolderCheck(int dirFd, const struct stat* stop, std::string_view adding) {
    struct stat here {};
    if (::fstat(dirFd, &here) != 0) return kGitFilesUnchecked;
    Fd held(-1);  // the folder `here` describes, once the walk is above `dirFd`
    for (;;) {
        const int at = held.fd >= 0 ? held.fd : dirFd;
        switch (repositoryLayout(at, held.fd >= 0 ? std::string_view() : adding)) {
            case Tri::No: break;
            case Tri::Yes: return kGitRepositoryRefused;
            case Tri::Unknown: return kGitFilesUnchecked;
        }
        if (stop && sameFile(here, *stop)) return 0;
        Fd parent(openRetrying(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        struct stat up {};
        if (parent.fd < 0 || ::fstat(parent.fd, &up) != 0) return kGitFilesUnchecked;
        if (sameFile(up, here)) return stop ? EXDEV : 0;  // the top: ".." leads to itself
        // The name is looked up as git looks it up: a file system that folds
        // letter case finds a ".GIT" folder under it too.
        struct stat entry {};
        if (::fstatat(parent.fd, ".git", &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            if (sameFile(entry, here)) return kGitFilesRefused;
        } else if (errno != ENOENT) {
            return kGitFilesUnchecked;
        }
        here = up;
        std::swap(held.fd, parent.fd);
    }
}

int openConfined(const std::string& root, const std::string& path, int flags, unsigned mode) {
    return openUnderRoot(root, path, flags, mode, true);
}

int openConfinedWithoutLinks(const std::string& root, const std::string& path, int flags) {
    return openUnderRoot(root, path, flags, 0, false);
}

int openBeneathWithLinks(int dirFd, const std::string& rel, int flags) {
    return openat2Beneath(dirFd, rel, flags | O_CLOEXEC, 0, kBeneath);
}

std::optional<std::string> readConfined(const std::string& root, const std::string& path, uint64_t maxBytes,
                                        skelvane::ReadFailure* why) {
    const Fd fd(openConfined(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0) {
        if (why) *why = skelvane::ReadFailure::CannotOpen;
        return std::nullopt;
    }
    return skelvane::readRegularFd(fd.fd, maxBytes, why);
}

bool writeConfined(const std::string& root, const std::string& path, std::string_view bytes) {
    // A name without a file part, and the root itself, name directories.
    if (!hasFileName(path)) {
        errno = EISDIR;
        return false;
    }
    std::optional<std::string> r = root.empty() ? std::nullopt : rootDirectory(root);
    if (r && path == *r) {
        errno = EISDIR;
        return false;
    }
    // Below a root, confine() has followed every link to the file it leads
    // to. Elsewhere the path is as given: its links are followed here the
    // same way, so a save through a link writes the file it names (created
    // when it does not exist yet) and never replaces the link itself; what
    // the link leads to is checked as a direct target is.
    std::string target;
    if (!r || !isWithin(*r, path)) {
        std::optional<std::string> resolved = resolveLinks(path);
        if (!resolved) return false;
        if (!hasFileName(*resolved)) {
            errno = EISDIR;
            return false;
        }
        target = std::move(*resolved);
    } else {
        target = path;
    }
    // git runs what its own files name: a configuration or a hook written
    // into a repository's ".git" folder, or a ".git" file that points git at
    // another folder, would make the next git command run a program of the
    // writer's choosing. The path is refused as given and as resolved: a
    // ".git" link may lead to git's folder under another name.
    if (hasGitComponent(path) || hasGitComponent(target)) {
        errno = kGitFilesRefused;
        return false;
    }
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::optional<struct stat> rootStat;
    const Fd dirFd(openUnderRoot(root, dir, O_RDONLY | O_DIRECTORY, 0, true, &rootStat));
    if (dirFd.fd < 0) return false;
    // The same for the directory as it was opened: a folder on the way
    // swapped for a link into ".git" since the path was resolved. Below the
    // root the check ends at the root, whose names the path holds.
    if (const int verdict = gitFolderCheck(dirFd.fd, rootStat ? &*rootStat : nullptr, name); verdict != 0) {
        errno = verdict;
        return false;
    }
    return skelvane::writeFileDurablyAt(dirFd.fd, name, bytes);
}

skelvane::ReferenceResolver confinedReferences(const std::string& root, uint64_t maxBytes) {
    std::optional<std::string> r = root.empty() ? std::nullopt : rootDirectory(root);
    skelvane::ReferenceResolver resolver;
    // A root that cannot be made canonical confines to nothing.
    if (!root.empty() && !r) {
        resolver.name = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
        resolver.read = [](const std::string&) { return std::optional<std::string>(); };
        return resolver;
    }
    const std::string bound = r.value_or(std::string());
    resolver.name = [bound](const std::string& reference,
                            const std::string& referringFile) -> std::optional<std::string> {
        if (reference.empty() || reference.find('\0') != std::string::npos) return std::nullopt;
        std::string start;
        if (reference.front() == '/') {
            start = "/";
        } else if (!referringFile.empty()) {
            const size_t slash = referringFile.rfind('/');
            start = slash == std::string::npos ? "." : slash == 0 ? "/" : referringFile.substr(0, slash);
        } else {
            start = ".";
        }
        if (start.front() != '/') {
            std::optional<std::string> abs = resolveLinks(start);
            if (!abs) return std::nullopt;
            start = std::move(*abs);
        }
        int error = 0;
        std::optional<std::string> name = resolveFrom(bound, start, reference, error);
        if (!name || (!bound.empty() && !isWithin(bound, *name))) return std::nullopt;
        return name;
    };
    resolver.read = [root, maxBytes](const std::string& name) { return readConfined(root, name, maxBytes); };
    return resolver;
}

}  // namespace qserver
