// The file tools under a launch root: composition with confined references,
// targets that are no files, and the read limit of import.

#include "server/FileTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/util/PathBudget.h"
#include "server/ExchangeTools.h"
#include "tests/support/DeepPathDocuments.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadTime.h"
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

// The file names of a search report, each below `root`, sorted (the walk
// lists in the order the file system gives).
std::vector<std::string> listed(const qserver::ToolResult& r, const std::string& root) {
    std::vector<std::string> out;
    size_t i = r.text.find('\n');
    while (i != std::string::npos && i + 1 < r.text.size()) {
        const size_t end = r.text.find('\n', i + 1);
        const std::string line = r.text.substr(i + 1, end - i - 1);
        out.push_back(line.starts_with("  " + root + "/") ? line.substr(root.size() + 3) : line);
        i = end;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Search descends into no folder link and lists a link to a file only when
// it leads to one inside the root (however it gets there); a query matches
// anywhere in the full path text, across folder names and the file name.
TEST_F(FileTools, SearchFollowsNoFolderLinkAndListsLinksToFilesInside) {
    writeFileBytes(root + "/sub/real.quelma", kHeader);
    writeFileBytes(base / "away" / "far.quelma", kHeader);
    fs::create_symlink("sub/real.quelma", root + "/in.quelma");
    fs::create_symlink(root + "/sub/real.quelma", root + "/abs.quelma");
    fs::create_symlink("../../root/sub/real.quelma", root + "/sub/up.quelma");
    fs::create_symlink("../outside.quelma", root + "/out.quelma");
    fs::create_symlink("nothing.quelma", root + "/dangling.quelma");
    fs::create_symlink("sub", root + "/sub/loop.quelma");
    fs::create_directory_symlink("sub", root + "/dirlink");
    fs::create_directory_symlink(base / "away", root + "/sub/outdir");
    struct Row {
        std::string query;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows = {
        {"", {"abs.quelma", "in.quelma", "part.quelma", "sub/real.quelma", "sub/up.quelma"}},
        {"sub/", {"sub/real.quelma", "sub/up.quelma"}},
        {"b/re", {"sub/real.quelma"}},
        {"root/s", {"sub/real.quelma", "sub/up.quelma"}},
        {"far", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        const qserver::ToolResult r = runTool(s, "search", R"({"query":")" + row.query + "\"}");
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(listed(r, root), row.names) << r.text;
    }
}

// The cost of a search grows with the tree as the tree does: a chain of
// folders (each with a file and a link that leads up and out) and a wide
// folder of files and links, at N and 4N. The query matches the links
// alone, none of which counts, so the cap does not end the walk.
TEST_F(FileTools, SearchCostIsLinearInTheTree) {
    const auto build = [&](const fs::path& top, int n, bool deep) {
        fs::path at = top;
        for (int i = 0; i < n; ++i) {
            if (deep) at /= "d";
            const std::string tag = deep ? std::string() : std::to_string(i);
            writeFileBytes(at / ("f" + tag + ".quelma"), "");
            fs::create_symlink("../../../../../../../../../../x.quelma", at / ("l_k" + tag + ".quelma"));
        }
    };
    // One search of `dir`, in seconds of this thread's processor time (the
    // search runs on it, system calls included).
    const auto once = [&](const std::string& dir) {
        const double start = skelvane::test::threadCpuSeconds();
        const qserver::ToolResult r = runTool(s, "search", R"({"dir":")" + dir + R"(","query":"l_k"})");
        EXPECT_TRUE(r.ok);
        return skelvane::test::threadCpuSeconds() - start;
    };
    for (bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "deep" : "wide");
        const int n = deep ? 250 : 2000;
        const std::string small = deep ? "deep1" : "wide1";
        const std::string large = deep ? "deep4" : "wide4";
        build(root + "/" + small, n, deep);
        build(root + "/" + large, 4 * n, deep);
        // The best of runs taken in turn, so that a burst of load on a busy
        // machine falls on runs of both sizes rather than on one of them.
        double t1 = 1e9, t4 = 1e9;
        for (int run = 0; run < 7; ++run) {
            t1 = std::min(t1, once(small));
            t4 = std::min(t4, once(large));
        }
        std::printf("search %s: %d entries %.4f s, %d entries %.4f s, ratio %.2f\n", deep ? "deep" : "wide", n,
                    t1, 4 * n, t4, t4 / t1);
        EXPECT_LT(t4 / t1, 8.0);
    }
}

}  // namespace
