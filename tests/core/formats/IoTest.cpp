#include "core/formats/Io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/DeadProcess.h"
#include "tests/support/TempDir.h"

namespace skelvane {
namespace {

using skelvane::test::deadProcess;
namespace fs = std::filesystem;
using io_detail::Syscalls;

// ---- a replaceable system-call table that records and fails calls ----

struct Seam {
    std::vector<std::string> calls;  // names of the calls made, in order
    std::vector<std::string> openPaths;
    size_t failAt = 0;               // 1-based index of the call to fail; 0 = none
    int failErrno = EIO;
    int eintrWrites = 0;             // leading writes that report EINTR
    int eintrOpens = 0;              // leading opens that report EINTR
    size_t maxWrite = 0;             // cap on the bytes one write takes; 0 = none
    bool writeZero = false;          // every write reports 0 bytes
    std::string plantLinkTo;         // before the first open, plant a link there
    bool pretendWrites = false;      // writes report all bytes written, write nothing
    uint64_t bytesWritten = 0;       // what the writes reported
};
Seam seam;

const Syscalls& real() { return io_detail::realSyscalls(); }

bool failNow(const char* name) {
    seam.calls.push_back(name);
    if (seam.calls.size() == seam.failAt) {
        errno = seam.failErrno;
        return true;
    }
    return false;
}

int tOpen(int dirFd, const char* path, int flags, mode_t mode) {
    seam.openPaths.push_back(path);
    if (failNow("open")) return -1;
    if (seam.eintrOpens > 0) {
        --seam.eintrOpens;
        errno = EINTR;
        return -1;
    }
    if (!seam.plantLinkTo.empty()) {
        EXPECT_EQ(symlinkat(seam.plantLinkTo.c_str(), dirFd, path), 0);
        seam.plantLinkTo.clear();
    }
    return real().open(dirFd, path, flags, mode);
}
ssize_t tWrite(int fd, const void* buf, size_t count) {
    if (failNow("write")) return -1;
    if (seam.eintrWrites > 0) {
        --seam.eintrWrites;
        errno = EINTR;
        return -1;
    }
    if (seam.writeZero) return 0;
    if (seam.maxWrite && count > seam.maxWrite) count = seam.maxWrite;
    if (seam.pretendWrites) {
        seam.bytesWritten += count;
        return static_cast<ssize_t>(count);
    }
    const ssize_t n = real().write(fd, buf, count);
    if (n > 0) seam.bytesWritten += static_cast<uint64_t>(n);
    return n;
}
int tFsync(int fd) { return failNow("fsync") ? -1 : real().fsync(fd); }
int tClose(int fd) {
    // The descriptor is released even when close reports an error.
    const int r = real().close(fd);
    return failNow("close") ? -1 : r;
}
int tRename(int d, const char* a, const char* b) { return failNow("rename") ? -1 : real().rename(d, a, b); }
int tUnlink(int d, const char* p) { return failNow("unlink") ? -1 : real().unlink(d, p); }
int tLstat(int d, const char* p, struct stat* st) { return failNow("lstat") ? -1 : real().lstat(d, p, st); }
int tFchmod(int fd, mode_t m) { return failNow("fchmod") ? -1 : real().fchmod(fd, m); }

class Io : public ::testing::Test {
protected:
    void SetUp() override {
        seam = Seam();
        io_detail::syscalls() = Syscalls{tOpen, tWrite, tFsync, tClose, tRename, tUnlink, tLstat,
                                         tFchmod};
    }
    void TearDown() override {
        io_detail::syscalls() = io_detail::realSyscalls();
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    static void put(const std::string& p, const std::string& bytes, mode_t mode = 0644) {
        std::ofstream(p, std::ios::binary) << bytes;
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
    }
    static std::string get(const std::string& p) {
        auto bytes = readFile(p);
        return bytes ? *bytes : "<missing>";
    }
    static mode_t modeOf(const std::string& p) {
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // Names in the directory: nothing else may be left behind.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }

    test::TempDir tempDir{"skelvane-io"};
    const fs::path dir = tempDir.path();
};

mode_t umaskNow() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

TEST_F(Io, WritesNewAndReplacesExistingFiles) {
    const std::string target = path("doc.quelma");
    const std::string bytes("a\0b\r\nc", 6);
    ASSERT_TRUE(writeFileDurably(target, bytes));
    EXPECT_EQ(get(target), bytes);
    EXPECT_EQ(modeOf(target), 0644 & ~umaskNow());

    ASSERT_TRUE(writeFileDurably(target, "second"));
    EXPECT_EQ(get(target), "second");

    // Empty data gives an empty file without any write call.
    seam.calls.clear();
    ASSERT_TRUE(writeFileDurably(target, ""));
    EXPECT_EQ(get(target), "");
    EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "write"), 0);
    EXPECT_EQ(names(), std::set<std::string>{"doc.quelma"});
}

TEST_F(Io, ExistingTargetKeepsItsPermissions) {
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        const std::string target = path("keep");
        put(target, "old", mode);
        ASSERT_TRUE(writeFileDurably(target, "new"));
        EXPECT_EQ(get(target), "new");
        EXPECT_EQ(modeOf(target), mode);
    }
}

TEST_F(Io, ShortWritesAndInterruptionsAreRetried) {
    const std::string target = path("t");
    const std::string bytes(10000, 'q');
    seam.maxWrite = 7;
    seam.eintrWrites = 3;
    seam.eintrOpens = 2;
    ASSERT_TRUE(writeFileDurably(target, bytes));
    EXPECT_EQ(get(target), bytes);
    EXPECT_EQ(names(), std::set<std::string>{"t"});
}

TEST_F(Io, WriteWithoutProgressFails) {
    const std::string target = path("t");
    put(target, "old");
    seam.writeZero = true;
    EXPECT_FALSE(writeFileDurably(target, "new"));
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(names(), std::set<std::string>{"t"});
}

TEST_F(Io, FailedFsyncIsNotRetried) {
    const std::string target = path("t");
    put(target, "old", 0600);
    // Calls: lstat, open, fchmod, write, fsync.
    seam.failAt = 5;
    EXPECT_FALSE(writeFileDurably(target, "new"));
    ASSERT_GE(seam.calls.size(), 5u);
    EXPECT_EQ(seam.calls[4], "fsync");
    EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "fsync"), 1);
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(names(), std::set<std::string>{"t"});
}

// Fail each system call in turn: up to the rename the save fails and leaves
// the old file exactly as it was; after it (syncing the directory) the new
// content is in place. Never a temporary file left over.
TEST_F(Io, InjectedFailureAtEachCall) {
    const std::string target = path("t");
    for (bool exists : {true, false}) {
        std::error_code ec;
        fs::remove(target, ec);
        if (exists) put(target, "old", 0640);
        seam = Seam();
        ASSERT_TRUE(writeFileDurably(target, "new"));
        const std::vector<std::string> clean = seam.calls;
        const size_t renameAt =
            std::find(clean.begin(), clean.end(), "rename") - clean.begin() + 1;
        ASSERT_LE(renameAt, clean.size());

        for (size_t n = 1; n <= clean.size(); ++n) {
            fs::remove(target, ec);
            if (exists) put(target, "old", 0640);
            seam = Seam();
            seam.failAt = n;
            const bool ok = writeFileDurably(target, "new");
            const std::string what = "call " + std::to_string(n) + " " + clean[n - 1];
            if (n <= renameAt) {
                EXPECT_FALSE(ok) << what;
                EXPECT_EQ(get(target), exists ? "old" : "<missing>") << what;
                if (exists) {
                    EXPECT_EQ(modeOf(target), 0640u) << what;
                }
            } else {
                EXPECT_TRUE(ok) << what;
                EXPECT_EQ(get(target), "new") << what;
            }
            const std::set<std::string> want =
                (exists || n > renameAt) ? std::set<std::string>{"t"} : std::set<std::string>{};
            EXPECT_EQ(names(), want) << what;
        }
    }
}

TEST_F(Io, MissingDirectoryCreatesNothing) {
    EXPECT_FALSE(writeFileDurably(path("no/such/dir/file"), "x"));
    EXPECT_TRUE(names().empty());
}

// Permission bits do not stop root, so an unwritable directory is simulated
// by refusing the creation of the temporary file.
TEST_F(Io, UnwritableDirectory) {
    const std::string target = path("t");
    put(target, "old");
    seam.failAt = 2;  // lstat, then the open of the temporary file
    seam.failErrno = EACCES;
    EXPECT_FALSE(writeFileDurably(target, "new"));
    EXPECT_EQ(seam.calls[1], "open");
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(names(), std::set<std::string>{"t"});

    if (geteuid() != 0) {
        seam = Seam();
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        EXPECT_FALSE(writeFileDurably(target, "new"));
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        EXPECT_EQ(get(target), "old");
        EXPECT_EQ(names(), std::set<std::string>{"t"});
    }
}

TEST_F(Io, TargetIsADirectory) {
    const std::string target = path("d");
    ASSERT_TRUE(fs::create_directory(target));
    put(path("d/inside"), "keep");
    EXPECT_FALSE(writeFileDurably(target, "new"));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(get(path("d/inside")), "keep");
    EXPECT_EQ(names(), std::set<std::string>{"d"});
}

// A pipe or a socket at the target is no document: refused after the look
// at the name, before any file is opened, and left in place.
TEST_F(Io, TargetIsAPipeOrASocket) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = path("sock");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
    for (const char* name : {"fifo", "sock"}) {
        SCOPED_TRACE(name);
        seam = Seam();
        EXPECT_FALSE(writeFileDurably(path(name), "new"));
        EXPECT_EQ(seam.calls, std::vector<std::string>{"lstat"});
    }
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    EXPECT_TRUE(fs::is_socket(sockPath));
    EXPECT_EQ(names(), (std::set<std::string>{"fifo", "sock"}));
}

// A symbolic link at the target is replaced by the new file; whatever it
// pointed to stays untouched.
TEST_F(Io, TargetIsASymbolicLink) {
    const std::string victim = path("victim");
    put(victim, "precious", 0600);
    const std::string target = path("link");
    ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
    ASSERT_TRUE(writeFileDurably(target, "new"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(get(victim), "precious");
    EXPECT_EQ(modeOf(victim), 0600u);
    EXPECT_EQ(names(), (std::set<std::string>{"link", "victim"}));
}

// A link planted where a temporary file would go is neither followed nor
// truncated: at the old fixed name, and at the very name the writer picks.
TEST_F(Io, PlantedLinkAtTemporaryName) {
    const std::string victim = path("victim");
    put(victim, "precious");
    const std::string target = path("t");
    put(target, "old");
    ASSERT_EQ(symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
    seam.plantLinkTo = victim;
    ASSERT_TRUE(writeFileDurably(target, "new"));
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(get(victim), "precious");
    ASSERT_GE(seam.openPaths.size(), 2u);
    const std::string planted = seam.openPaths[0];
    EXPECT_NE(planted, seam.openPaths[1]);  // a fresh name after the clash
    EXPECT_EQ(fs::path(planted).parent_path(), dir);
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(names(), (std::set<std::string>{"t", "t.tmp", "victim",
                                              fs::path(planted).filename().string()}));
}

TEST_F(Io, SyncsTheContainingDirectory) {
    ASSERT_TRUE(writeFileDurably(path("t"), "x"));
    EXPECT_EQ(seam.openPaths.back(), dir.string());

    // A bare file name lives in, and syncs, the current directory.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    seam = Seam();
    const bool ok = writeFileDurably("bare", "y");
    fs::current_path(cwd);
    ASSERT_TRUE(ok);
    EXPECT_EQ(seam.openPaths.back(), ".");
    EXPECT_EQ(get(path("bare")), "y");
}

TEST_F(Io, ReadFile) {
    const std::string big(100000, '\0');
    put(path("big"), big);
    EXPECT_EQ(readFile(path("big")), big);
    put(path("empty"), "");
    EXPECT_EQ(readFile(path("empty")), "");
    EXPECT_EQ(readFile(path("missing")), std::nullopt);
    EXPECT_EQ(readFile(dir.string()), std::nullopt);
    // A file without a size of its own still reads whole.
    auto proc = readFile("/proc/self/status");
    ASSERT_TRUE(proc);
    EXPECT_NE(proc->find("Pid:"), std::string::npos);
}

// Each way a whole-file read of a regular file is refused, and the bounds.
TEST_F(Io, ReadRegularFile) {
    put(path("f"), "12345");
    EXPECT_EQ(readRegularFile(path("f"), 5), "12345");
    put(path("empty"), "");
    EXPECT_EQ(readRegularFile(path("empty"), 0), "");
    ASSERT_EQ(symlink(path("f").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(readRegularFile(path("link"), 5), "12345");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // A sparse file larger than the limit is refused without being read.
    {
        const int fd = ::open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 32), 0);
        ::close(fd);
    }

    struct Case {
        std::string path;
        uint64_t limit;
        bool follow;
        ReadFailure why;
    };
    const Case cases[] = {
        {path("f"), 4, true, ReadFailure::TooLarge},
        {path("sparse"), uint64_t{1} << 31, true, ReadFailure::TooLarge},
        {path("missing"), 100, true, ReadFailure::CannotOpen},
        {path("link"), 100, false, ReadFailure::CannotOpen},
        {dir.string(), 100, true, ReadFailure::NotRegular},
        // Opened without waiting for a writer, then refused.
        {path("fifo"), 100, true, ReadFailure::NotRegular},
        {"/dev/zero", 100, true, ReadFailure::NotRegular},
        {path("f") + std::string(1, '\0') + "x", 100, true, ReadFailure::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReadFailure why = ReadFailure::ReadError;
        EXPECT_EQ(readRegularFile(c.path, c.limit, c.follow, &why), std::nullopt);
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(readFailureText(why).empty());
    }

    // A file that cannot be opened tells whether it is there at all.
    struct OpenCase {
        std::string path;
        bool follow;
        int err;
    };
    const OpenCase opens[] = {
        {path("missing"), true, ENOENT},
        {path("f") + "/below", true, ENOTDIR},
        {path("link"), false, ELOOP},
        {path("f") + std::string(1, '\0'), true, EINVAL},
    };
    for (const OpenCase& c : opens) {
        SCOPED_TRACE(c.path);
        ReadFailure why = ReadFailure::ReadError;
        errno = 0;
        EXPECT_EQ(readRegularFile(c.path, 100, c.follow, &why), std::nullopt);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(why, ReadFailure::CannotOpen);
    }
}

// A write removes the temporary files that earlier writes of the same target
// left when the process that made them is gone: exactly the names the writer
// makes, regular files only. Those of a live process (this one; the first
// process, which another user may own) and every other name stay.
TEST_F(Io, StaleTemporaryFilesOfTheTargetAreRemoved) {
    const std::string dead = std::to_string(deadProcess());
    const std::string own = std::to_string(getpid());
    const std::vector<std::string> stale = {"t.tmp." + dead + ".0.1", "t.tmp." + dead + ".ff.18f3c2a1b2c3d4e5"};
    const std::vector<std::string> kept = {
        "t.tmp." + own + ".0.1",                // a live process
        "t.tmp.1.0.1",                          // the first process
        "u.tmp." + dead + ".0.1",               // another target
        "xt.tmp." + dead + ".0.1",              // another target ending in the same name
        "t.tmp." + dead + ".0.1.x",             // more after the name
        "t.tmp." + dead + ".0",                 // a part missing
        "t.tmp." + dead + ".0.1F",              // upper case is not what the writer prints
        "t.tmp." + dead + ".0.12345678901234567",  // longer than the clock prints
        "t.tmp.0" + dead + ".0.1",              // a leading zero
        "t.tmp.99999999999.0.1",                // no process id
        "t.tmp",
    };
    for (const std::string& name : stale) put(path(name.c_str()), "stale");
    for (const std::string& name : kept) put(path(name.c_str()), "kept");
    ASSERT_TRUE(fs::create_directory(dir / ("t.tmp." + dead + ".0.2")));  // no regular file
    ASSERT_EQ(symlink("t", path(("t.tmp." + dead + ".0.3").c_str()).c_str()), 0);
    put(path("t"), "old");

    ASSERT_TRUE(writeFileDurably(path("t"), "new"));
    EXPECT_EQ(get(path("t")), "new");
    std::set<std::string> want(kept.begin(), kept.end());
    want.insert({"t", "t.tmp." + dead + ".0.2", "t.tmp." + dead + ".0.3"});
    EXPECT_EQ(names(), want);
    for (const std::string& name : kept) EXPECT_EQ(get(path(name.c_str())), "kept") << name;
    EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "unlink"), 2);

    // A stale file that cannot be removed stays; the write goes on.
    fs::remove(dir / ("t.tmp." + dead + ".0.2"));
    fs::remove(dir / ("t.tmp." + dead + ".0.3"));
    put(path(stale[0].c_str()), "stale");
    seam = Seam();
    seam.failAt = 3;  // lstat of the target, lstat of the stale file, its unlink
    ASSERT_TRUE(writeFileDurably(path("t"), "newer"));
    EXPECT_EQ(seam.calls[2], "unlink");
    EXPECT_EQ(get(path("t")), "newer");
    EXPECT_EQ(get(path(stale[0].c_str())), "stale");
}

// A write past what a load reads is refused before anything is done; the
// largest one that a load reads goes through. Both with the real limit: the
// bytes are an untouched mapping (never read when refused) and the writes
// are only counted.
TEST_F(Io, WritesNoMoreThanALoadReads) {
    const size_t size = static_cast<size_t>(kMaxLoadFileBytes) + 1;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const std::string_view huge(static_cast<const char*>(map), size);
    const std::string target = path("t");
    put(target, "old", 0600);

    errno = 0;
    EXPECT_FALSE(writeFileDurably(target, huge));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(seam.calls.empty());
    EXPECT_FALSE(writeFileDurablyAt(AT_FDCWD, target, huge));
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(names(), std::set<std::string>{"t"});

    seam = Seam();
    seam.pretendWrites = true;
    EXPECT_TRUE(writeFileDurably(target, huge.substr(0, kMaxLoadFileBytes)));
    EXPECT_EQ(seam.bytesWritten, kMaxLoadFileBytes);
    EXPECT_EQ(names(), std::set<std::string>{"t"});
    munmap(map, size);
}

// Writing through a directory descriptor keeps to the directory that was
// opened, even when its name is taken over by a link meanwhile.
TEST_F(Io, WriteThroughADirectoryDescriptor) {
    fs::create_directory(dir / "d");
    fs::create_directory(dir / "elsewhere");
    const int d = ::open(path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(d, 0);
    fs::rename(dir / "d", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "d");
    EXPECT_TRUE(writeFileDurablyAt(d, "f", "new"));
    ::close(d);
    EXPECT_EQ(get(path("moved") + "/f"), "new");
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "f"));
    EXPECT_EQ(fs::directory_iterator(dir / "moved")->path().filename(), "f");  // no temporary left
}

}  // namespace
}  // namespace skelvane
