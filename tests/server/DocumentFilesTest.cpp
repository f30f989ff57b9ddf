// End-to-end tests of how the skelvane-server program treats the files it
// reads and writes: links written through, start-up documents that cannot be
// read, the file-size limit, and the temporary files of interrupted saves.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/DeadProcess.h"
#include "tests/support/Files.h"
#include "tests/support/LogLines.h"
#include "tests/support/Replies.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using skelvane::test::deadProcess;
using skelvane::test::fileBytes;
using skelvane::test::logMessages;
using skelvane::test::runSteps;
using skelvane::test::ServerProcess;
using skelvane::test::Step;
using skelvane::test::TempDir;
using skelvane::test::toolCallRequest;
using skelvane::test::toolErrorReply;
using skelvane::test::toolReply;
using skelvane::test::writeFileBytes;

const std::string kOriginal = "#quelma 4.0\ndef X \"a\" {\n}\n";
const std::string kListening = "skelvane-server 0.1.0 \u2014 listening on stdio (JSON-RPC; logs on stderr)";

// The names in `dir`, sorted: nothing else may be left behind.
std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// A report of `verb` ("saved N bytes to", "exported as quelma to") naming
// `shown`, with the size of `file` once the request has written it.
std::function<std::string()> wroteReply(int id, const std::string& text, const fs::path& file) {
    return [id, text, file] {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        std::string t = text;
        t.replace(t.find("$N"), 2, std::to_string(ec ? 0 : size));
        return toolReply(id, t);
    };
}

// A save, or an export, whose path is a symbolic link writes the file the
// link leads to (creating it when the link dangles) and leaves the link; a
// pipe behind a link is refused as a pipe named directly is. The same with
// and without a launch root, for the document loaded through a link too.
TEST(serverDocumentFiles, SavesWriteThroughSymbolicLinks) {
    for (bool withRoot : {false, true}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        TempDir dir;
        const fs::path d = dir.path();
        const std::string root = dir.str();
        writeFileBytes(d / "real.quelma", kOriginal);
        fs::create_symlink("real.quelma", d / "link.quelma");
        fs::create_directory(d / "sub");
        fs::create_symlink("sub/made.quelma", d / "dangling.quelma");
        fs::create_symlink("sub/made.json", d / "dangling.json");
        ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
        fs::create_symlink("pipe", d / "topipe.quelma");

        std::vector<std::string> args{"new.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", root});
        ServerProcess server(args, d);
        // Below a root every path is reported resolved; without one, as given.
        const auto shown = [&](const std::string& given, const std::string& resolved) {
            return withRoot ? root + "/" + resolved : given;
        };
        int id = 0;
        const auto saved = [&](const std::string& tool, const std::string& name, const std::string& resolved) {
            ++id;
            const std::string text = tool == "save" ? "saved $N bytes to " + shown(name, resolved)
                                                    : "exported as " + fs::path(name).extension().string().substr(1) +
                                                          " to " + shown(name, resolved) + " ($N bytes)";
            return Step{toolCallRequest(id, tool, R"({"path":")" + name + "\"}"), "",
                        wroteReply(id, text, d / resolved)};
        };
        const auto refused = [&](const std::string& tool, const std::string& name, const std::string& resolved) {
            ++id;
            return Step{toolCallRequest(id, tool, R"({"path":")" + name + "\"}"),
                        toolErrorReply(id, "cannot write " + shown(name, resolved))};
        };
        runSteps(server, {
            {toolCallRequest(++id, "load", R"({"path":"link.quelma"})"),
             toolReply(id, "loaded " + shown("link.quelma", "real.quelma") + " (1 elements)")},
            {toolCallRequest(++id, "define_element", R"({"path":"/b","type":"Y"})"), toolReply(id, "defined /b [Y]")},
            {toolCallRequest(++id, "save"), "",
             wroteReply(id, "saved $N bytes to " + shown("link.quelma", "real.quelma"), d / "real.quelma")},
            saved("save", "dangling.quelma", "sub/made.quelma"),
            saved("export", "dangling.json", "sub/made.json"),
            refused("save", "topipe.quelma", "pipe"),
            refused("export", "topipe.quelma", "pipe"),
        });
        EXPECT_EQ(server.finish(), 0);

        const std::string edited = kOriginal + "\ndef Y \"b\" {\n}\n";
        EXPECT_EQ(fileBytes(d / "real.quelma"), edited);
        EXPECT_EQ(fileBytes(d / "sub" / "made.quelma"), edited);
        EXPECT_NE(fileBytes(d / "sub" / "made.json").find("\"b\""), std::string::npos);
        for (const auto& [link, to] : std::vector<std::pair<std::string, std::string>>{
                 {"link.quelma", "real.quelma"},
                 {"dangling.quelma", "sub/made.quelma"},
                 {"dangling.json", "sub/made.json"},
                 {"topipe.quelma", "pipe"}}) {
            EXPECT_TRUE(fs::is_symlink(d / link)) << link;
            EXPECT_EQ(fs::read_symlink(d / link), to) << link;
        }
        EXPECT_TRUE(fs::is_fifo(d / "pipe"));
        // No temporary file left anywhere, and no new file beside the links.
        EXPECT_EQ(names(d), (std::set<std::string>{"dangling.json", "dangling.quelma", "link.quelma", "pipe",
                                                   "real.quelma", "sub", "topipe.quelma"}));
        EXPECT_EQ(names(d / "sub"), (std::set<std::string>{"made.json", "made.quelma"}));
    }
}

// A start-up document that is there but cannot be read ends the start with
// the reason and status 1, before anything is served; it is left as it was.
// Only a missing file (a dangling link's target included) starts a new one.
TEST(serverDocumentFiles, StartUpDocumentThatCannotBeReadIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // makes "doc.quelma" in the directory
        std::string reason;                          // "" when the server starts
        bool needsUnprivileged = false;
    };
    const std::vector<Case> cases = {
        {"directory", [](const fs::path& d) { fs::create_directory(d / "doc.quelma"); }, "not a regular file"},
        {"pipe", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "doc.quelma").c_str(), 0600), 0); },
         "not a regular file"},
        {"link to a pipe",
         [](const fs::path& d) {
             ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
             fs::create_symlink("pipe", d / "doc.quelma");
         },
         "not a regular file"},
        {"link to a directory",
         [](const fs::path& d) {
             fs::create_directory(d / "dir");
             fs::create_symlink("dir", d / "doc.quelma");
         },
         "not a regular file"},
        {"write-only file",
         [](const fs::path& d) {
             writeFileBytes(d / "doc.quelma", kOriginal);
             fs::permissions(d / "doc.quelma", fs::perms::owner_write);
         },
         "permission denied", true},
        {"link to a missing file", [](const fs::path& d) { fs::create_symlink("new.quelma", d / "doc.quelma"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && geteuid() == 0) continue;  // root reads any file
        TempDir dir;
        const fs::path d = dir.path();
        c.make(d);
        const std::set<std::string> before = names(d);
        ServerProcess server({"doc.quelma"}, d);
        if (c.reason.empty()) {
            // A new document under the name the link gives; the save creates it.
            runSteps(server, {
                {toolCallRequest(1, "define_element", R"({"path":"/a","type":"X"})"), toolReply(1, "defined /a [X]")},
                {toolCallRequest(2, "save"), "", wroteReply(2, "saved $N bytes to " + dir.str() + "/new.quelma",
                                                            d / "new.quelma")},
            });
            EXPECT_EQ(server.finish(10s), 0);
            const std::vector<std::string> log = logMessages(server.errorOutput());
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[0], "document: " + dir.str() + "/new.quelma  (0 elements)");
            EXPECT_EQ(log[1], kListening);
            EXPECT_EQ(fileBytes(d / "new.quelma"), kOriginal);
            continue;
        }
        EXPECT_EQ(server.finish(10s), 1);  // a pipe must not block the start
        EXPECT_EQ(server.unreadOutput(), "");
        EXPECT_EQ(server.errorOutput(), "skelvane-server: cannot open doc.quelma: " + c.reason + "\n");
        EXPECT_EQ(names(d), before);
        if (fs::is_regular_file(d / "doc.quelma")) {
            fs::permissions(d / "doc.quelma", fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(fileBytes(d / "doc.quelma"), kOriginal);
        }
    }
}

// A text document of `count` elements under "/g", each on its own lines.
std::string wideDocument(int count) {
    std::string text = "#quelma 4.0\ndef \"g\" {\n";
    for (int i = 0; i < count; ++i) text += "    def \"e" + std::to_string(i) + "\" {\n    }\n";
    return text + "}\n";
}

// Past the file-size limit (ulimit -f) a save fails as a write: the server
// reports it, keeps the old file, leaves no temporary file and serves on.
TEST(serverDocumentFiles, SavePastTheFileSizeLimitFailsAsAWrite) {
    TempDir dir;
    const fs::path d = dir.path();
    const std::string doc = dir.str() + "/doc.quelma";
    const std::string big = wideDocument(8000);
    constexpr rlim_t kLimit = 64 * 1024;
    ASSERT_GT(big.size(), 2 * kLimit);
    writeFileBytes(doc, big);
    ServerProcess server({doc}, d, SKELVANE_SERVER_BIN, kLimit);
    runSteps(server, {
        {toolCallRequest(1, "save"), toolErrorReply(1, "cannot write " + doc)},
        {toolCallRequest(2, "export", R"({"path":"big.json"})"), toolErrorReply(2, "cannot write big.json")},
        {toolCallRequest(3, "remove_element", R"({"path":"/g"})"), toolReply(3, "removed 8001 element(s) under /g")},
        {toolCallRequest(4, "save", R"({"path":"small.quelma"})"), "",
         wroteReply(4, "saved $N bytes to small.quelma", d / "small.quelma")},
    });
    EXPECT_EQ(server.finish(), 0);  // not ended by SIGXFSZ
    EXPECT_EQ(fileBytes(doc), big);
    EXPECT_EQ(fileBytes(d / "small.quelma"), "#quelma 4.0\n");
    EXPECT_EQ(names(d), (std::set<std::string>{"doc.quelma", "small.quelma"}));
}

// A save removes the temporary files that saves of the same file left when
// they were cut short, once the process that wrote them is gone; those of a
// live process, of other files and other names stay.
TEST(serverDocumentFiles, SaveRemovesTemporaryFilesOfInterruptedSaves) {
    TempDir dir;
    const fs::path d = dir.path();
    writeFileBytes(d / "doc.quelma", kOriginal);
    const std::string dead = std::to_string(deadProcess());
    const std::string live = std::to_string(getpid());
    const std::vector<std::string> removed = {"doc.quelma.tmp." + dead + ".0.18f3c2a1b",
                                              "doc.quelma.tmp." + dead + ".1f.18f3c2a1c"};
    const std::set<std::string> kept = {"doc.quelma.tmp." + live + ".0.18f3c2a1d",
                                        "other.quelma.tmp." + dead + ".0.18f3c2a1e",
                                        "doc.quelma.tmp." + dead + ".0.18f3c2a1f.part",
                                        "doc.quelma.tmp." + dead + ".0"};
    for (const std::string& name : removed) writeFileBytes(d / name, std::string(1000, 'x'));
    for (const std::string& name : kept) writeFileBytes(d / name, "keep");

    ServerProcess server({"doc.quelma"}, d);
    runSteps(server, {
        {toolCallRequest(1, "save"), "", wroteReply(1, "saved $N bytes to " + dir.str() + "/doc.quelma", d / "doc.quelma")},
    });
    EXPECT_EQ(server.finish(), 0);
    std::set<std::string> want = kept;
    want.insert("doc.quelma");
    EXPECT_EQ(names(d), want);
    for (const std::string& name : kept) EXPECT_EQ(fileBytes(d / name), "keep") << name;
}

}  // namespace
