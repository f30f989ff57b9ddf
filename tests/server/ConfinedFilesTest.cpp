#include "server/ConfinedFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/FilePaths.h"
#include "tests/server/DeepFolders.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using skelvane::test::fileBytes;
using skelvane::test::TempDir;
using skelvane::test::writeFileBytes;

class Confined : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root + "/sub");
        writeFileBytes(outside / "secret", "outside");
        writeFileBytes(root + "/sub/f", "inside");
    }
    TempDir base{"skelvane-confined"};
    const std::string root = [this] {
        fs::create_directory(base / "root");
        return (base / "root").string();
    }();
    const fs::path outside = base / "outside";
};

// A link that leads out of the root is refused whether or not its target
// exists, so the answer never tells what is there.
TEST_F(Confined, LinksOutAreRefusedWhateverTheyPointAt) {
    fs::create_symlink(outside / "secret", root + "/live");
    fs::create_symlink(outside / "missing", root + "/dangling");
    fs::create_symlink("../outside/missing", root + "/relative");
    fs::create_directory_symlink(outside, root + "/dir");
    for (const char* p : {"live", "dangling", "relative", "dir/secret", "dir/missing", "dir/new/deeper"})
        EXPECT_EQ(qserver::confine(root, p), std::nullopt) << p;

    // Links that stay inside resolve to their targets, existing or not.
    fs::create_symlink("sub/f", root + "/in");
    fs::create_symlink("sub/new", root + "/in_new");
    fs::create_symlink(root + "/sub", root + "/abs_in");
    EXPECT_EQ(qserver::confine(root, "in"), root + "/sub/f");
    EXPECT_EQ(qserver::confine(root, "in_new"), root + "/sub/new");
    EXPECT_EQ(qserver::confine(root, "abs_in/x/../f"), std::nullopt);

    // A loop of links resolves to nothing.
    fs::create_symlink("loop_b", root + "/loop_a");
    fs::create_symlink("loop_a", root + "/loop_b");
    EXPECT_EQ(qserver::confine(root, "loop_a"), std::nullopt);
}

// ".." and "." apply as the system applies them: after a name that is not
// there, or after a file, they name nothing and the path is refused with
// the reason; the walk never looks beside the root. An absolute path that
// begins with the root names that place; any other is taken below the root.
TEST_F(Confined, ParentStepsResolveAsTheSystemDoes) {
    fs::create_directory_symlink(outside, root + "/dir");
    fs::create_directory(root + "/sub/x");
    const std::string longName(300, 'n');
    const std::string out = outside.string();
    struct Case {
        std::string path;
        std::optional<std::string> result;
        int error;
    };
    const std::vector<Case> cases = {
        {"nodir/../sub/f", std::nullopt, ENOENT},
        {"nodir/./f", std::nullopt, ENOENT},
        {"nodir/a/../../sub/f", std::nullopt, ENOENT},
        {"nodir/../dir/secret", std::nullopt, ENOENT},
        {longName + "/../sub/f", std::nullopt, ENAMETOOLONG},
        {"sub/f/../f", std::nullopt, ENOTDIR},
        {"sub/f/.", std::nullopt, ENOTDIR},
        {"sub/f/g", std::nullopt, ENOTDIR},
        // Above the root whatever lies on the way.
        {"nodir/../../x", std::nullopt, EXDEV},
        {"sub/f/../../../x", std::nullopt, EXDEV},
        {"../outside/secret", std::nullopt, EXDEV},
        {"dir/missing", std::nullopt, EXDEV},
        {"sub/../sub/f", root + "/sub/f", 0},
        {"sub/x/../f", root + "/sub/f", 0},
        {"./sub/./f", root + "/sub/f", 0},
        {"nodir/new", root + "/nodir/new", 0},
        // A name too long to look up could lead anywhere; after a name that
        // is not there nothing is looked up.
        {longName, std::nullopt, ENAMETOOLONG},
        {"nodir/" + longName, root + "/nodir/" + longName, 0},
        {"../root/sub/f", root + "/sub/f", 0},
        // Absolute paths.
        {root + "/sub/f", root + "/sub/f", 0},
        {root + "//sub/./f", root + "/sub/f", 0},
        {root, root, 0},
        {root + "/", root, 0},
        {root + "/../outside/secret", std::nullopt, EXDEV},
        {root + "/nodir/../sub/f", std::nullopt, ENOENT},
        {"/sub/f", root + "/sub/f", 0},
        {out + "/secret", root + out + "/secret", 0},
        {root + "x/f", root + root + "x/f", 0},  // a name that extends the root's is no root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size() > 100 ? c.path.substr(c.path.size() - 60) : c.path);
        int error = -1;
        EXPECT_EQ(qserver::confine(root, c.path, &error), c.result);
        EXPECT_EQ(error, c.error);
    }

    // Without a root the walk is the same, from the working directory or "/".
    for (const std::string& path : {root + "/nodir/../sub/f", root + "/sub/f/../f"}) {
        errno = 0;
        EXPECT_EQ(qserver::resolveLinks(path), std::nullopt) << path;
        EXPECT_NE(errno, 0) << path;
    }
    EXPECT_EQ(qserver::resolveLinks(root + "/sub/x/../f"), root + "/sub/f");
    EXPECT_EQ(qserver::resolveLinks(root + "/dir/secret"), out + "/secret");
    EXPECT_EQ(qserver::confine("", "nodir/../x"), "nodir/../x");  // used as given

    // Many names that are not there cost their length once.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "n/";
    EXPECT_EQ(qserver::confine(root, deep + "x"), root + "/" + deep + "x");
    EXPECT_EQ(qserver::confine(root, deep + ".."), std::nullopt);
}

// Whatever is swapped in between the check and the open, the open stays
// beneath the root.
TEST_F(Confined, TheCheckHoldsAtTheOpen) {
    const std::optional<std::string> target = qserver::confine(root, "sub/f");
    ASSERT_TRUE(target);
    EXPECT_EQ(qserver::readConfined(root, *target, 100), "inside");

    fs::rename(root + "/sub", root + "/old");
    fs::create_directory_symlink(outside, root + "/sub");
    writeFileBytes(outside / "f", "outside f");
    skelvane::ReadFailure why{};
    EXPECT_EQ(qserver::readConfined(root, *target, 100, &why), std::nullopt);
    EXPECT_EQ(why, skelvane::ReadFailure::CannotOpen);
    EXPECT_FALSE(qserver::writeConfined(root, *target, "written"));
    EXPECT_EQ(fileBytes(outside / "f"), "outside f");
}

TEST_F(Confined, WritesLandInTheirDirectoryAndNeverOnTheRootOrADirectory) {
    EXPECT_TRUE(qserver::writeConfined(root, root + "/sub/new", "bytes"));
    EXPECT_EQ(fileBytes(root + "/sub/new"), "bytes");
    EXPECT_TRUE(qserver::writeConfined(root, root + "/top", "t"));
    EXPECT_EQ(fileBytes(root + "/top"), "t");

    EXPECT_FALSE(qserver::writeConfined(root, root, "x"));
    EXPECT_FALSE(qserver::writeConfined(root, root + "/sub", "x"));
    EXPECT_TRUE(fs::is_directory(root + "/sub"));
    // Nothing was left beside the root.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(base.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(Confined, WithoutARootPathsAreUsedAsGiven) {
    EXPECT_EQ(qserver::readConfined("", (outside / "secret").string(), 100), "outside");
    EXPECT_TRUE(qserver::writeConfined("", (outside / "w").string(), "w"));
    EXPECT_EQ(fileBytes(outside / "w"), "w");
    // Limits and file kinds hold all the same.
    skelvane::ReadFailure why{};
    EXPECT_EQ(qserver::readConfined("", (outside / "secret").string(), 3, &why), std::nullopt);
    EXPECT_EQ(why, skelvane::ReadFailure::TooLarge);
    EXPECT_EQ(qserver::readConfined("", outside.string(), 100, &why), std::nullopt);
    EXPECT_EQ(why, skelvane::ReadFailure::NotRegular);
}

// git's own files are never written: a path with a component ".git" in any
// letter case, as resolved, and a folder that turns into one between the
// check and the open (swapped for a link into ".git" inside the root).
TEST_F(Confined, GitsOwnFilesAreNeverWritten) {
    struct Row {
        const char* path;
        bool git;
    };
    for (const Row& row : std::vector<Row>{{".git", true}, {"a/.git/config", true}, {"/r/.GIT", true},
                                           {".Git/x", true}, {".gitignore", false}, {"x.git", false},
                                           {"git/.gi", false}, {".git_/x", false}, {"", false}})
        EXPECT_EQ(qserver::hasGitComponent(row.path), row.git) << row.path;

    fs::create_directory(root + "/.git");
    writeFileBytes(root + "/.git/config", "kept");
    fs::create_directory_symlink(".git", root + "/cfg");
    for (const std::string& path : {root + "/.git/config", root + "/.git/new", root + "/sub/.git", root + "/.GIT"}) {
        errno = 0;
        EXPECT_FALSE(qserver::writeConfined(root, path, "written")) << path;
        EXPECT_EQ(errno, qserver::kGitFilesRefused) << path;
    }
    // Without a root the links are resolved first.
    errno = 0;
    EXPECT_FALSE(qserver::writeConfined("", root + "/cfg/config", "written"));
    EXPECT_EQ(errno, qserver::kGitFilesRefused);

    const std::optional<std::string> target = qserver::confine(root, "sub/config");
    ASSERT_TRUE(target);
    fs::rename(root + "/sub", root + "/old");
    fs::create_directory_symlink(".git", root + "/sub");
    errno = 0;
    EXPECT_FALSE(qserver::writeConfined(root, *target, "written"));
    EXPECT_EQ(errno, qserver::kGitFilesRefused);
    EXPECT_EQ(fileBytes(root + "/.git/config"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/.git"), fs::directory_iterator()), 1);
}

// An opened folder is told to be git's own, or to lie in it, from its
// descriptor: a ".git" folder, or a folder with git's repository layout
// under any name (or one that the file about to be written would give it);
// one whose place cannot be told (its parent may not be searched) is
// refused too.
TEST_F(Confined, OpenedFoldersAreToldFromTheirDescriptor) {
    for (const char* dir : {".git/hooks", "other", "locked/in", "bare/objects", "bare/refs", "bare/hooks",
                            "wt/x", "half/objects", "half/refs", "head"})
        fs::create_directories(root + "/" + dir);
    writeFileBytes(root + "/bare/HEAD", "ref: refs/heads/main\n");
    writeFileBytes(root + "/wt/HEAD", "ref: refs/heads/main\n");
    writeFileBytes(root + "/wt/commondir", "../..\n");
    writeFileBytes(root + "/head/HEAD", "");
    struct stat rootStat {}, otherStat {};
    ASSERT_EQ(::stat(root.c_str(), &rootStat), 0);
    ASSERT_EQ(::stat((root + "/other").c_str(), &otherStat), 0);
    struct Row {
        const char* dir;
        const struct stat* stop;
        int verdict;
        const char* adding = "";
    };
    const std::vector<Row> rows = {
        {"", &rootStat, 0},
        {"sub", &rootStat, 0},
        {"sub", nullptr, 0},
        {".git", &rootStat, qserver::kGitFilesRefused},
        {".git/hooks", &rootStat, qserver::kGitFilesRefused},
        {".git/hooks", nullptr, qserver::kGitFilesRefused},
        {"sub", &otherStat, EXDEV},  // not below the folder the walk ends at
        {"bare", &rootStat, qserver::kGitRepositoryRefused},
        {"bare/hooks", &rootStat, qserver::kGitRepositoryRefused},
        {"bare/hooks", nullptr, qserver::kGitRepositoryRefused},
        {"wt/x", &rootStat, qserver::kGitRepositoryRefused},
        {"half", &rootStat, 0},
        {"half", &rootStat, qserver::kGitRepositoryRefused, "HEAD"},
        {"half", &rootStat, qserver::kGitRepositoryRefused, "head"},
        {"half/refs", &rootStat, 0, "HEAD"},  // only the folder written into takes the name
        {"head", &rootStat, 0, "HEAD"},
        {"head", &rootStat, 0, "objects"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.dir) + " + " + row.adding);
        const int fd = ::open((root + "/" + row.dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(qserver::gitFolderCheck(fd, row.stop, row.adding), row.verdict);
        ::close(fd);
    }

    // Checked as a user without the right to search "locked" (the
    // superuser has it always).
    const int in = ::open((root + "/locked/in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    fs::permissions(root + "/locked", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EXIT(
        {
            if (::getuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
            std::_Exit(qserver::gitFolderCheck(in, &rootStat) == qserver::kGitFilesUnchecked ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    fs::permissions(root + "/locked", fs::perms::owner_all);
    ::close(in);
}

// Past the system's limit on path names the checks decide from descriptors
// or refuse: a path whose look-ups reach that far is refused, since its links
// could lead anywhere; a folder opened there through a link into ".git" (one
// swapped in after the check) is told by its descriptor; an ordinary write
// there lands.
TEST_F(Confined, PathsPastTheLimitAreDecidedOrRefused) {
    const skelvane::test::DeepFolders deep(root);
    const std::string far = deep.near + "/" + deep.far;
    for (const std::string& base : {root, deep.near}) {
        int error = 0;
        EXPECT_EQ(qserver::confine(base, far.substr(base.size() + 1) + "/gitlink/config", &error), std::nullopt);
        EXPECT_EQ(error, ENAMETOOLONG);
    }
    struct Row {
        std::string root;
        int error;
    };
    for (const Row& row : {Row{"", ENAMETOOLONG}, Row{root, ENAMETOOLONG}, Row{deep.near, qserver::kGitFilesRefused}}) {
        SCOPED_TRACE(row.root.size());
        errno = 0;
        EXPECT_FALSE(qserver::writeConfined(row.root, far + "/gitlink/config", "written"));
        EXPECT_EQ(errno, row.error);
    }
    EXPECT_EQ(deep.gitListing(), (std::map<std::string, std::string>{{"config", "kept"}}));
    EXPECT_TRUE(qserver::writeConfined(deep.near, far + "/plain", "bytes"));
    struct stat st {};
    EXPECT_EQ(::fstatat(deep.farFd, "plain", &st, 0), 0);
    EXPECT_EQ(st.st_size, 5);
}

}  // namespace
