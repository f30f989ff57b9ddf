#include "core/formats/Io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace skelvane {

namespace io_detail {

namespace {

int sysOpen(int dirFd, const char* path, int flags, mode_t mode) { return ::openat(dirFd, path, flags, mode); }
ssize_t sysWrite(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
int sysFsync(int fd) { return ::fsync(fd); }
int sysClose(int fd) { return ::close(fd); }
int sysRename(int dirFd, const char* from, const char* to) { return ::renameat(dirFd, from, dirFd, to); }
int sysUnlink(int dirFd, const char* path) { return ::unlinkat(dirFd, path, 0); }
int sysLstat(int dirFd, const char* path, struct stat* st) {
    return ::fstatat(dirFd, path, st, AT_SYMLINK_NOFOLLOW);
}
int sysFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

constexpr Syscalls kReal{sysOpen, sysWrite, sysFsync, sysClose, sysRename, sysUnlink, sysLstat,
                         sysFchmod};

Syscalls gSyscalls = kReal;

}  // namespace

Syscalls& syscalls() noexcept { return gSyscalls; }
const Syscalls& realSyscalls() noexcept { return kReal; }

}  // namespace io_detail

namespace {

using io_detail::Syscalls;

// Tries before giving up on finding a free temporary name.
constexpr int kNameAttempts = 64;

int openRetrying(const Syscalls& sys, int dirFd, const char* path, int flags, mode_t mode) {
    int fd;
    do fd = sys.open(dirFd, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A temporary name beside `path` that no other writer in any process picks at
// the same moment: the target's name, ".tmp.", the process id, a per-process
// counter and the clock.
std::string temporaryName(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t stamp = static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
                           static_cast<uint64_t>(ts.tv_nsec);
    const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char suffix[80];
    const int len = snprintf(suffix, sizeof suffix, ".tmp.%ld.%llx.%llx",
                             static_cast<long>(getpid()), static_cast<unsigned long long>(n),
                             static_cast<unsigned long long>(stamp));
    std::string name;
    name.reserve(path.size() + static_cast<size_t>(len));
    name += path;
    name.append(suffix, static_cast<size_t>(len));
    return name;
}

// Whether `entry` is a temporary name that temporaryName gave for the file
// named `base` ("<base>.tmp.<pid>.<hex>.<hex>", exactly as printed there),
// made by a process that no longer runs. A live process, or one whose state
// cannot be told (another user's), keeps its file.
bool isStaleTemporaryOf(std::string_view base, std::string_view entry) {
    constexpr std::string_view kTag = ".tmp.";
    if (!entry.starts_with(base) || entry.substr(base.size()).substr(0, kTag.size()) != kTag) return false;
    std::string_view rest = entry.substr(base.size() + kTag.size());
    // The process id: decimal, no leading zero, within pid_t.
    size_t digits = 0;
    long long pid = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 10) {
        pid = pid * 10 + (rest[digits] - '0');
        ++digits;
    }
    if (digits == 0 || rest[0] == '0' || pid > INT_MAX) return false;
    rest.remove_prefix(digits);
    // The counter and the clock: lower-case hexadecimal, as printed.
    for (int field = 0; field < 2; ++field) {
        if (rest.empty() || rest.front() != '.') return false;
        rest.remove_prefix(1);
        size_t n = 0;
        while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || (rest[n] >= 'a' && rest[n] <= 'f'))) ++n;
        if (n == 0 || n > 16) return false;
        rest.remove_prefix(n);
    }
    if (!rest.empty()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The file-name part of `path`.
std::string_view baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// The directory holding `path`: its parent part, "." when it has none.
std::string parentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(const Syscalls& sys, int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const size_t chunk = left < static_cast<size_t>(SSIZE_MAX) ? left : SSIZE_MAX;
        const ssize_t n = sys.write(fd, p, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;   // no progress that could end
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Removes the regular files that interrupted writes of `path` left beside
// it (see isStaleTemporaryOf). Best effort: a directory that cannot be read
// or a file that cannot be removed is left as it is, and the write goes on.
void removeStaleTemporaries(const Syscalls& sys, int dirFd, const std::string& path) {
    const std::string_view base = baseName(path);
    if (base.empty()) return;
    const int fd = openRetrying(io_detail::realSyscalls(), dirFd, parentDirectory(path).c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir))
        if (isStaleTemporaryOf(base, e->d_name)) stale.emplace_back(e->d_name);
    for (const std::string& name : stale) {
        struct stat st {};
        if (sys.lstat(fd, name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sys.unlink(fd, name.c_str());
    }
    ::closedir(dir);
}

}  // namespace

bool writeFileDurably(const std::string& path, std::string_view bytes) {
    return writeFileDurablyAt(AT_FDCWD, path, bytes);
}

bool writeFileDurablyAt(int dirFd, const std::string& path, std::string_view bytes) {
    const Syscalls& sys = io_detail::syscalls();
    if (bytes.size() > kMaxLoadFileBytes) {
        errno = EFBIG;
        return false;
    }

    // An existing regular file keeps its permission bits, and a symbolic
    // link is replaced itself (not its destination). Anything else that
    // stands at the path (a directory, a device, a pipe, a socket) is no
    // document: it is refused before anything is written, so that a save
    // never puts a file in place of /dev/null or a pipe someone reads.
    struct stat st {};
    bool keepMode = false;
    if (sys.lstat(dirFd, path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
            return false;
        }
        keepMode = S_ISREG(st.st_mode);
    } else if (errno != ENOENT) {
        return false;
    }
    removeStaleTemporaries(sys, dirFd, path);

    // O_EXCL and O_NOFOLLOW: never reuse or follow whatever sits at the name.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        tmp = temporaryName(path);
        fd = openRetrying(sys, dirFd, tmp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    // A failed fsync is never retried: the kernel may have dropped the dirty
    // pages, so a second call could report success for lost data.
    bool ok = (!keepMode || sys.fchmod(fd, st.st_mode & 07777) == 0) &&
              writeAll(sys, fd, bytes) && sys.fsync(fd) == 0;
    // After EINTR the descriptor is released all the same; the data is on the
    // disk already, so only another error fails the save.
    if (sys.close(fd) != 0 && errno != EINTR) ok = false;
    if (!ok || sys.rename(dirFd, tmp.c_str(), path.c_str()) != 0) {
        const int why = errno;
        sys.unlink(dirFd, tmp.c_str());
        errno = why;
        return false;
    }

    // Make the rename itself durable. The file already holds the new bytes,
    // so a failure here cannot be undone and is not reported.
    const std::string dir = parentDirectory(path);
    const int parentFd = openRetrying(sys, dirFd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (parentFd >= 0) {
        sys.fsync(parentFd);
        sys.close(parentFd);
    }
    return true;
}

std::optional<std::string> readFile(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;

    // Read straight into the result, sized by the file when it has a size; one
    // spare byte lets the final read see the end without growing.
    struct stat st {};
    size_t capacity = 4096;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity = static_cast<size_t>(st.st_size) + 1;
    std::string out(capacity, '\0');
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace skelvane

namespace skelvane {

namespace {

// Reads `fd` whole when it is a regular file of at most `maxBytes` bytes; a
// file that grows past the limit while being read is refused too.
std::optional<std::string> readOpened(int fd, uint64_t maxBytes, ReadFailure& why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = ReadFailure::ReadError;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = ReadFailure::NotRegular;
        return std::nullopt;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        why = ReadFailure::TooLarge;
        return std::nullopt;
    }
    // Sized by the file, with one spare byte so that reaching the end needs
    // no growth; a file that grew meanwhile grows the buffer.
    std::string out(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > maxBytes) {
                why = ReadFailure::TooLarge;
                return std::nullopt;
            }
            out.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{2} * used, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ReadFailure::ReadError;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    if (used > maxBytes) {
        why = ReadFailure::TooLarge;
        return std::nullopt;
    }
    out.resize(used);
    return out;
}

}  // namespace

std::string_view readFailureText(ReadFailure why) noexcept {
    switch (why) {
        case ReadFailure::CannotOpen: return "file not found or not readable";
        case ReadFailure::NotRegular: return "not a regular file";
        case ReadFailure::TooLarge: return "file too large";
        case ReadFailure::ReadError: return "file could not be read";
    }
    return "file could not be read";
}

std::optional<std::string> readRegularFd(int fd, uint64_t maxBytes, ReadFailure* why) {
    ReadFailure failure = ReadFailure::ReadError;
    std::optional<std::string> out = readOpened(fd, maxBytes, failure);
    if (!out && why) *why = failure;
    return out;
}

std::optional<std::string> readRegularFile(const std::string& path, uint64_t maxBytes,
                                           bool followFinalLink, ReadFailure* why) {
    ReadFailure failure = ReadFailure::CannotOpen;
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!followFinalLink) flags |= O_NOFOLLOW;
    int fd = -1;
    // A name with a zero byte would be seen by the system only up to it.
    if (path.find('\0') == std::string::npos) {
        do fd = ::open(path.c_str(), flags);
        while (fd < 0 && errno == EINTR);
    } else {
        errno = EINVAL;
    }
    if (fd < 0) {
        if (why) *why = failure;
        return std::nullopt;  // errno is the open's
    }
    std::optional<std::string> out = readOpened(fd, maxBytes, failure);
    ::close(fd);
    if (!out && why) *why = failure;
    return out;
}

}  // namespace skelvane
