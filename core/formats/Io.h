#pragma once
// File input and output: whole-file reads and durable replacement of files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace skelvane {

// The largest file the document loaders read (Document::load, the server's
// load): 1 GiB. A file past it is refused before anything is allocated for
// it, so writeFileDurably refuses to write one: a save never reports success
// for a file that no load reads back.
inline constexpr uint64_t kMaxLoadFileBytes = uint64_t{1} << 30;

// Replaces the file at `path` with exactly `bytes` so that a crash leaves the
// old or the complete new content: writes a uniquely named temporary file in
// the target's directory, flushes it to the disk, renames it over the target
// and flushes the directory. An existing target keeps its permission bits; a
// new file gets 0644 less the umask. A target that is a symbolic link is
// replaced by a regular file (the link's destination is not touched); one
// that is neither a regular file nor a link (a directory, device, pipe or
// socket) is refused before anything is written (errno EISDIR for a
// directory, ENXIO for the others), and so are more than kMaxLoadFileBytes
// bytes (errno EFBIG). Before writing, the temporary files
// that earlier writes of the same target left beside it are removed when the
// process that made them no longer runs (a write ended by a crash or a kill
// leaves one). On failure returns false with errno telling why, leaves the
// target exactly as it was and removes the temporary file.
bool writeFileDurably(const std::string& path, std::string_view bytes);
// The same for the file `name` relative to the open directory `dirFd` (a
// name without "/" in the directory itself, or AT_FDCWD for the working
// directory): the temporary file, the rename and the directory flush all go
// through the descriptor, so a directory that was checked once and opened
// stays the one written into, whatever is renamed or linked meanwhile.
bool writeFileDurablyAt(int dirFd, const std::string& name, std::string_view bytes);

// The whole content of the file at `path`, read in binary mode, or nothing
// when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path);

// Why readRegularFile gave nothing.
enum class ReadFailure : uint8_t {
    CannotOpen,  // missing, not permitted, or a final link where links are refused
    NotRegular,  // a directory, device, pipe or socket
    TooLarge,    // more bytes than the limit, also when it grew while read
    ReadError,   // the system refused a read
};
// A short text for a failure ("file not found or not readable", ...).
std::string_view readFailureText(ReadFailure why) noexcept;

// The whole content of the regular file at `path` when it holds at most
// `maxBytes` bytes; otherwise nothing, with the reason in `why` when given
// and, for CannotOpen, the system's reason in errno (ENOENT: nothing there).
// The file is opened without waiting (a pipe or device opened for reading
// would otherwise block until a writer comes) and judged by the opened
// descriptor, so what is checked is what is read. With `followFinalLink`
// false a final symbolic link is refused.
std::optional<std::string> readRegularFile(const std::string& path, uint64_t maxBytes,
                                           bool followFinalLink = true,
                                           ReadFailure* why = nullptr);
// The same for a file already open for reading (not closed here).
std::optional<std::string> readRegularFd(int fd, uint64_t maxBytes, ReadFailure* why = nullptr);

namespace io_detail {

// The system calls that writeFileDurably makes, replaceable by tests to
// inject failures. Each follows the POSIX contract of its namesake.
// Paths are taken relative to a directory descriptor (openat, renameat with
// one directory for both names, unlinkat without flags, fstatat without
// following a final link).
struct Syscalls {
    int (*open)(int dirFd, const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(int dirFd, const char* from, const char* to);
    int (*unlink)(int dirFd, const char* path);
    int (*lstat)(int dirFd, const char* path, struct stat* st);
    int (*fchmod)(int fd, mode_t mode);
};

// The table in use; starts out as the real system calls.
Syscalls& syscalls() noexcept;
// The real system calls.
const Syscalls& realSyscalls() noexcept;

}  // namespace io_detail

}  // namespace skelvane
