#include "server/ConfinedFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "server/FilePaths.h"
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
    EXPECT_EQ(qserver::confine(root, "abs_in/x/../f"), root + "/sub/f");

    // A loop of links resolves to nothing.
    fs::create_symlink("loop_b", root + "/loop_a");
    fs::create_symlink("loop_a", root + "/loop_b");
    EXPECT_EQ(qserver::confine(root, "loop_a"), std::nullopt);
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

}  // namespace
