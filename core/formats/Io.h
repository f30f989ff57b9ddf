#pragma once
// File input and output: whole-file reads and durable replacement of files.

#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace skelvane {

// Replaces the file at `path` with exactly `bytes` so that a crash leaves the
// old or the complete new content: writes a uniquely named temporary file in
// the target's directory, flushes it to the disk, renames it over the target
// and flushes the directory. An existing target keeps its permission bits; a
// new file gets 0644 less the umask. A target that is a symbolic link is
// replaced by a regular file (the link's destination is not touched). On
// failure returns false, leaves the target exactly as it was and removes the
// temporary file.
bool writeFileDurably(const std::string& path, std::string_view bytes);

// The whole content of the file at `path`, read in binary mode, or nothing
// when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path);

namespace io_detail {

// The system calls that writeFileDurably makes, replaceable by tests to
// inject failures. Each follows the POSIX contract of its namesake.
struct Syscalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*lstat)(const char* path, struct stat* st);
    int (*fchmod)(int fd, mode_t mode);
};

// The table in use; starts out as the real system calls.
Syscalls& syscalls() noexcept;
// The real system calls.
const Syscalls& realSyscalls() noexcept;

}  // namespace io_detail

}  // namespace skelvane
