// The file tools under a launch root: composition with confined references,
// targets that are no files, and the read limit of import.

#include "server/FileTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/util/PathBudget.h"
#include "server/ExchangeTools.h"
#include "tests/support/DeepPathDocuments.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRuns.h"

namespace {

namespace fs = std::filesystem;
using skelvane::Path;
using skelvane::test::expectFail;
using skelvane::test::expectOk;
using skelvane::test::fileBytes;
using skelvane::test::runTool;
using skelvane::test::TempDir;
using skelvane::test::writeFileBytes;

const std::string kHeader = "#quelma 4.0\n";

// A file whose one element "top" refers to `reference`.
std::string referring(const std::string& reference) {
    return kHeader + "def \"top\" {\n    reference \"" + reference + "\"\n}\n";
}

class FileTools : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root);
        s.root = root;
        writeFileBytes(base / "outside.quelma", kHeader + "def \"secret\" {\n}\n");
        writeFileBytes(root + "/part.quelma", kHeader + "def \"p\" {\n    def \"q\" {\n    }\n}\n");
    }
    TempDir base{"skelvane-filetools"};
    const std::string root = (base / "root").string();
    qserver::Session s;
};

TEST_F(FileTools, ComposeConfinesEveryReference) {
    writeFileBytes(root + "/main.quelma", referring("part.quelma"));
    expectOk(runTool(s, "compose", R"({"path":"main.quelma"})"),
             "composed " + root + "/main.quelma \u2192 2 elements");
    EXPECT_TRUE(s.doc.has(Path("/top/q")));
    EXPECT_EQ(s.path, root + "/main.quelma");

    // Without "path" the open document's file is composed as stored, not
    // moved under the root a second time.
    expectOk(runTool(s, "compose"), "composed " + root + "/main.quelma \u2192 2 elements");

    // A reference out of the root fails exactly like a missing one, so the
    // reply tells nothing about what exists outside.
    writeFileBytes(root + "/escape.quelma", referring("../outside.quelma"));
    writeFileBytes(root + "/missing.quelma", referring("../nothing.quelma"));
    fs::create_symlink(base / "outside.quelma", root + "/link.quelma");
    writeFileBytes(root + "/via_link.quelma", referring("link.quelma"));
    for (const char* file : {"escape.quelma", "missing.quelma", "via_link.quelma"}) {
        expectFail(runTool(s, "compose", std::string(R"({"path":")") + file + "\"}"),
                   "compose failed for " + root + "/" + file + " (cyclic or missing reference?)");
    }
    EXPECT_EQ(s.path, root + "/main.quelma");
    EXPECT_TRUE(s.doc.has(Path("/top/q")));

    expectFail(runTool(s, "compose", R"({"path":"../outside.quelma"})"),
               "../outside.quelma: path escapes the document root");
    qserver::Session fresh;
    expectFail(runTool(fresh, "compose"), "no path: pass 'path' or load a file first");
}

// A save whose file its reader would refuse for the path budget fails with
// the budget named and leaves the file as it was; one child or connection
// less saves.
TEST_F(FileTools, SaveRefusesWhatTheReaderWouldRefuseForItsPathBudget) {
    struct Case {
        const char* file;
        const char* as;
        skelvane::Document (*shape)(size_t);
        size_t refused;
    };
    for (const Case& c : {Case{"w.quelma", "text", skelvane::test::deepThenWide, skelvane::test::kDeepThenWideRefused},
                          Case{"w.quelm", "a binary crate", skelvane::test::deepSourceWide,
                               skelvane::test::kDeepSourceWideRefused}}) {
        SCOPED_TRACE(c.file);
        const std::string file = root + "/" + c.file;
        writeFileBytes(file, "kept");
        const std::string args = std::string(R"({"path":")") + c.file + "\"}";
        s.doc = c.shape(c.refused);
        expectFail(runTool(s, "save", args), std::string("cannot save ") + file + " as " + c.as + ": " +
                                                 skelvane::util::PathBudget::kMessage);
        EXPECT_EQ(fileBytes(file), "kept");
        s.doc = c.shape(c.refused - 1);
        const qserver::ToolResult saved = runTool(s, "save", args);
        EXPECT_TRUE(saved.ok) << saved.text;
        EXPECT_NE(fileBytes(file), "kept");
    }
}

TEST_F(FileTools, TheRootItselfAndDirectoriesAreNoTargets) {
    for (const char* target : {".", "", "/"}) {
        expectFail(runTool(s, "save", std::string(R"({"path":")") + target + "\"}"),
                   std::string(*target ? "cannot write " + root + ": not a regular file"
                                       : "no path: pass 'path' or load a file first"));
        expectFail(runTool(s, "export", std::string(R"({"path":")") + target + "\"}"),
                   "cannot write " + root + ": not a regular file");
    }
    fs::create_directory(root + "/dir.quelma");
    expectFail(runTool(s, "save", R"({"path":"dir.quelma"})"),
               "cannot write " + root + "/dir.quelma: not a regular file");
    // Nothing landed beside the root.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(base.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(FileTools, ImportReadsAtMostTheRequestLimit) {
    const int fd = ::open((root + "/big.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(qserver::kMaxImportBytes + 1)), 0);
    ::close(fd);
    expectFail(runTool(s, "import", R"({"path":"big.txt"})"), "cannot read " + root + "/big.txt: file too large");
    ASSERT_EQ(mkfifo((root + "/pipe.txt").c_str(), 0600), 0);
    expectFail(runTool(s, "import", R"({"path":"pipe.txt"})"), "cannot read " + root + "/pipe.txt");
}

}  // namespace
