// End-to-end tests of how the skelvane-server program treats the files it
// reads and writes: links written through, start-up documents that cannot be
// read, the file-size limit, the temporary files of interrupted saves, ".."
// after names that are not there, paths that search reports, the reasons of
// failed writes, and token files.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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
using skelvane::test::jsonQuote;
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
                        toolErrorReply(id, "cannot write " + shown(name, resolved) + ": not a regular file")};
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
        {toolCallRequest(1, "save"), toolErrorReply(1, "cannot write " + doc + ": file too large")},
        {toolCallRequest(2, "export", R"({"path":"big.json"})"),
         toolErrorReply(2, "cannot write big.json: file too large")},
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

// The arguments object {"<key>": "<value>"}.
std::string arg(const std::string& key, const std::string& value) {
    return "{" + jsonQuote(key) + ":" + jsonQuote(value) + "}";
}

// A launch root beside a directory outside it, with links that lead out:
//   out/secret.quelma, out/d/hidden.quelma        (outside)
//   root/lo.quelma -> ../out/secret.quelma, root/d -> ../out/d
//   root/file.quelma, root/part.quelma, root/sub/x.quelma
//   root/comp.quelma     refers to "nodir/../d/hidden.quelma"
//   root/part_ref.quelma refers to "part.quelma"
struct RootWithLinksOut {
    TempDir dir;
    const fs::path d = dir.path();
    const fs::path root = d / "root";
    const std::string r = root.string();
    const std::string part = "#quelma 4.0\ndef \"p\" {\n    def \"q\" {\n    }\n}\n";

    static std::string referring(const std::string& reference) {
        return "#quelma 4.0\ndef \"top\" {\n    reference \"" + reference + "\"\n}\n";
    }

    RootWithLinksOut() {
        fs::create_directories(d / "out" / "d");
        fs::create_directories(root / "sub");
        writeFileBytes(d / "out" / "secret.quelma", kOriginal);
        writeFileBytes(d / "out" / "d" / "hidden.quelma", part);
        fs::create_symlink("../out/secret.quelma", root / "lo.quelma");
        fs::create_directory_symlink("../out/d", root / "d");
        writeFileBytes(root / "file.quelma", kOriginal);
        writeFileBytes(root / "part.quelma", part);
        writeFileBytes(root / "sub" / "x.quelma", kOriginal);
        writeFileBytes(root / "comp.quelma", referring("nodir/../d/hidden.quelma"));
        writeFileBytes(root / "part_ref.quelma", referring("part.quelma"));
    }

    // Nothing outside was touched, and the links are still links.
    void expectOutsideUntouched() const {
        EXPECT_TRUE(fs::is_symlink(root / "lo.quelma"));
        EXPECT_EQ(fs::read_symlink(root / "lo.quelma"), "../out/secret.quelma");
        EXPECT_TRUE(fs::is_symlink(root / "d"));
        EXPECT_EQ(fileBytes(d / "out" / "secret.quelma"), kOriginal);
        EXPECT_EQ(names(d / "out"), (std::set<std::string>{"d", "secret.quelma"}));
        EXPECT_EQ(names(d / "out" / "d"), (std::set<std::string>{"hidden.quelma"}));
        EXPECT_EQ(fileBytes(d / "out" / "d" / "hidden.quelma"), part);
    }
};

// ".." after a folder that does not exist names nothing, as the system
// resolves it: every tool that takes a path refuses it, with and without a
// launch root, so no link is replaced and nothing outside the root is listed
// or read. ".." after a file is refused the same way; ".." after a folder
// that exists goes on as before.
TEST(serverDocumentFiles, ParentStepAfterAMissingFolderIsRefused) {
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        RootWithLinksOut t;
        std::vector<std::string> args{"doc.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", t.r});
        ServerProcess server(args, t.root);
        const std::string missing = ": a folder on the path does not exist";
        const std::string notFolder = ": a part of the path is not a folder";
        // With a root the path itself is refused; without one the write fails.
        const auto refusedWrite = [&](const std::string& given, const std::string& why) {
            return withRoot ? given + why : "cannot write " + given + why;
        };
        struct Row {
            std::string tool, args;
            std::string rootReply;    // with a root
            std::string plainReply;   // without one
            bool ok = false;
        };
        const std::vector<Row> rows = {
            {"save", arg("path", "nodir/../lo.quelma"), "nodir/../lo.quelma" + missing,
             refusedWrite("nodir/../lo.quelma", missing)},
            {"export", arg("path", "nodir/../lo.quelma"), "nodir/../lo.quelma" + missing,
             refusedWrite("nodir/../lo.quelma", missing)},
            {"save", arg("path", "nodir/../d/new.quelma"), "nodir/../d/new.quelma" + missing,
             refusedWrite("nodir/../d/new.quelma", missing)},
            {"save", arg("path", "nodir/a/../../lo.quelma"), "nodir/a/../../lo.quelma" + missing,
             refusedWrite("nodir/a/../../lo.quelma", missing)},
            {"load", arg("path", "nodir/../lo.quelma"), "nodir/../lo.quelma" + missing,
             "cannot read nodir/../lo.quelma"},
            {"import", arg("path", "nodir/../lo.quelma"), "nodir/../lo.quelma" + missing,
             "cannot read nodir/../lo.quelma"},
            {"search", arg("dir", "nodir/../d"), "nodir/../d" + missing, "nodir/../d: not a directory"},
            {"compose", arg("path", "nodir/../lo.quelma"), "nodir/../lo.quelma" + missing,
             "compose failed for nodir/../lo.quelma (cyclic or missing reference?)"},
            // A reference walks the same way.
            {"compose", arg("path", "comp.quelma"),
             "compose failed for " + t.r + "/comp.quelma (cyclic or missing reference?)",
             "compose failed for comp.quelma (cyclic or missing reference?)"},
            {"save", arg("path", "file.quelma/../x.quelma"), "file.quelma/../x.quelma" + notFolder,
             refusedWrite("file.quelma/../x.quelma", notFolder)},
            {"export", arg("path", "file.quelma/x.json"), "file.quelma/x.json" + notFolder,
             refusedWrite("file.quelma/x.json", notFolder)},
            // Above the root whatever lies on the way.
            {"save", arg("path", "nodir/../../x.quelma"), "nodir/../../x.quelma: path escapes the document root",
             refusedWrite("nodir/../../x.quelma", missing)},
            // Below a root the links out are not listed: a name that search
            // reports is one that loads. Without one they are files as any.
            {"search", arg("query", "lo.quelma"), "0 skelvane file(s) under " + t.r + " matching \"lo.quelma\":\n",
             "1 skelvane file(s) under . matching \"lo.quelma\":\n  ./lo.quelma\n", true},
        };
        int id = 0;
        std::vector<Step> steps;
        for (const Row& row : rows) {
            ++id;
            const std::string& text = withRoot ? row.rootReply : row.plainReply;
            steps.push_back({toolCallRequest(id, row.tool, row.args),
                             row.ok ? toolReply(id, text) : toolErrorReply(id, text)});
        }
        // ".." after folders that exist, and references that stay inside.
        ++id;
        steps.push_back({toolCallRequest(id, "save", arg("path", "sub/../saved.quelma")), "",
                         wroteReply(id, "saved $N bytes to " + (withRoot ? t.r + "/saved.quelma" : "sub/../saved.quelma"),
                                    t.root / "saved.quelma")});
        ++id;
        steps.push_back({toolCallRequest(id, "compose", arg("path", "sub/../part_ref.quelma")),
                         toolReply(id, "composed " + (withRoot ? t.r + "/part_ref.quelma" : "sub/../part_ref.quelma") +
                                           " \u2192 2 elements")});
        runSteps(server, steps);
        EXPECT_EQ(server.finish(), 0);
        t.expectOutsideUntouched();
        EXPECT_EQ(names(t.root), (std::set<std::string>{"comp.quelma", "d", "file.quelma", "lo.quelma", "part.quelma",
                                                        "part_ref.quelma", "saved.quelma", "sub"}));
        EXPECT_EQ(names(t.root / "sub"), std::set<std::string>{"x.quelma"});
    }
}

// Search reports absolute paths, and every tool takes them back: an
// absolute path that begins with the launch root, made canonical or spelled
// as it was given (through a link), names that file; any other absolute path
// is taken relative to the root.
TEST(serverDocumentFiles, PathsThatSearchReportsLoad) {
    RootWithLinksOut t;
    fs::create_directory_symlink("root", t.d / "rootlink");
    const std::string r = fs::canonical(t.root).string();
    for (const std::string& given : {std::string("root"), (t.d / "rootlink").string(), t.r + "/"}) {
        SCOPED_TRACE("--root " + given);
        fs::remove(t.root / "sub" / "y.quelma");
        fs::remove(t.root / "sub" / "y.json");
        ServerProcess server({"--root", given}, t.d);
        const std::string x = r + "/sub/x.quelma";
        const std::string outside = (t.d / "out" / "secret.quelma").string();
        const std::string spelled = (t.d / given).string();  // the root as given, made absolute
        runSteps(server, {
            {toolCallRequest(1, "search", arg("query", "x.quelma")),
             toolReply(1, "1 skelvane file(s) under " + r + " matching \"x.quelma\":\n  " + x + "\n")},
            {toolCallRequest(2, "load", arg("path", x)), toolReply(2, "loaded " + x + " (1 elements)")},
            {toolCallRequest(3, "import", arg("path", x)), toolReply(3, "imported " + x + " as quelma (1 elements)")},
            {toolCallRequest(4, "compose", arg("path", r + "/part_ref.quelma")),
             toolReply(4, "composed " + r + "/part_ref.quelma \u2192 2 elements")},
            {toolCallRequest(5, "save", arg("path", r + "/sub/y.quelma")), "",
             wroteReply(5, "saved $N bytes to " + r + "/sub/y.quelma", t.root / "sub" / "y.quelma")},
            {toolCallRequest(6, "export", arg("path", r + "/sub/y.json")), "",
             wroteReply(6, "exported as json to " + r + "/sub/y.json ($N bytes)", t.root / "sub" / "y.json")},
            {toolCallRequest(7, "search", "{\"dir\":" + jsonQuote(r + "/sub") + ",\"query\":\"y.quelma\"}"),
             toolReply(7, "1 skelvane file(s) under " + r + "/sub matching \"y.quelma\":\n  " + r + "/sub/y.quelma\n")},
            {toolCallRequest(8, "load", arg("path", r)), toolErrorReply(8, "cannot read " + r)},
            // Other absolute paths stay relative to the root.
            {toolCallRequest(9, "load", arg("path", "/sub/x.quelma")), toolReply(9, "loaded " + x + " (1 elements)")},
            {toolCallRequest(10, "load", arg("path", outside)), toolErrorReply(10, "cannot read " + r + outside)},
            {toolCallRequest(11, "load", arg("path", r + "/../out/secret.quelma")),
             toolErrorReply(11, r + "/../out/secret.quelma: path escapes the document root")},
            // The root as given names the same files.
            {toolCallRequest(12, "load", arg("path", spelled + "/sub/x.quelma")),
             toolReply(12, "loaded " + x + " (1 elements)")},
            {toolCallRequest(13, "import", arg("path", spelled + "/sub/x.quelma")),
             toolReply(13, "imported " + spelled + "/sub/x.quelma as quelma (1 elements)")},
            {toolCallRequest(14, "save", arg("path", spelled + "/sub/y.quelma")), "",
             wroteReply(14, "saved $N bytes to " + r + "/sub/y.quelma", t.root / "sub" / "y.quelma")},
            {toolCallRequest(15, "export", arg("path", spelled + "/sub/y.json")), "",
             wroteReply(15, "exported as json to " + r + "/sub/y.json ($N bytes)", t.root / "sub" / "y.json")},
            {toolCallRequest(16, "search", "{\"dir\":" + jsonQuote(spelled + "/sub") + ",\"query\":\"y.quelma\"}"),
             toolReply(16, "1 skelvane file(s) under " + r + "/sub matching \"y.quelma\":\n  " + r + "/sub/y.quelma\n")},
            {toolCallRequest(17, "load", arg("path", spelled + "/../out/secret.quelma")),
             toolErrorReply(17, spelled + "/../out/secret.quelma: path escapes the document root")},
        });
        EXPECT_EQ(server.finish(), 0);
        EXPECT_EQ(names(t.root / "sub"), (std::set<std::string>{"x.quelma", "y.json", "y.quelma"}));
        t.expectOutsideUntouched();
    }
}

// A write that fails says why, with and without a launch root.
TEST(serverDocumentFiles, FailedWritesSayWhy) {
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        TempDir dir;
        const fs::path d = dir.path();
        fs::create_directory(d / "sub");
        fs::create_directory(d / "ro");
        fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        std::vector<std::string> args{"doc.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", dir.str()});
        ServerProcess server(args, d);
        const std::string longName = std::string(300, 'n') + ".quelma";
        struct Row {
            std::string tool, path, reason;
            bool needsUnprivileged = false;
            bool refusedByTheRoot = false;  // below a root, the path check refuses it as given
        };
        const std::vector<Row> rows = {
            {"save", "nodir/x.quelma", "a folder on the path does not exist"},
            {"export", "nodir/x.json", "a folder on the path does not exist"},
            {"save", "ro/x.quelma", "permission denied", true},
            {"export", "ro/x.json", "permission denied", true},
            {"save", longName, "name too long", false, true},
            {"export", "sub/" + longName, "name too long", false, true},
            {"save", "sub", "not a regular file"},
            {"export", "sub", "not a regular file"},
        };
        std::vector<Step> steps;
        int id = 0;
        for (const Row& row : rows) {
            if (row.needsUnprivileged && geteuid() == 0) continue;  // root writes anywhere
            ++id;
            const bool checked = withRoot && row.refusedByTheRoot;
            const std::string shown = withRoot && !checked ? dir.str() + "/" + row.path : row.path;
            steps.push_back({toolCallRequest(id, row.tool, arg("path", row.path)),
                             toolErrorReply(id, (checked ? "" : "cannot write ") + shown + ": " + row.reason)});
        }
        runSteps(server, steps);
        EXPECT_EQ(server.finish(), 0);
        fs::permissions(d / "ro", fs::perms::owner_all);
        EXPECT_EQ(names(d), (std::set<std::string>{"ro", "sub"}));
        EXPECT_TRUE(names(d / "ro").empty());
        EXPECT_TRUE(names(d / "sub").empty());
    }
}

// A string argument sent as another JSON value is refused, naming the
// argument, before anything is read or written: a path that is not a string
// is never taken as no path (a save would write the document's own file).
// null is an argument not given.
TEST(serverDocumentFiles, ArgumentsThatAreNoStringsAreRefused) {
    TempDir dir;
    const fs::path d = dir.path();
    writeFileBytes(d / "doc.quelma", kOriginal);
    ServerProcess server({"--root", dir.str(), "doc.quelma"}, d);
    struct Row {
        std::string tool, args, message;
    };
    std::vector<Row> rows;
    for (const char* tool : {"save", "export", "load", "import"}) {
        rows.push_back({tool, R"({"path":123})", "'path' must be a string, not a number"});
        rows.push_back({tool, R"({"path":true})", "'path' must be a string, not a boolean"});
        rows.push_back({tool, R"({"path":["x.quelma"]})", "'path' must be a string, not a list"});
        rows.push_back({tool, R"({"path":{"p":"x.quelma"}})", "'path' must be a string, not an object"});
    }
    rows.push_back({"export", R"({"path":"x.json","format":1})", "'format' must be a string, not a number"});
    rows.push_back({"search", R"({"dir":false})", "'dir' must be a string, not a boolean"});
    rows.push_back({"commit", R"({"message":["m"]})", "'message' must be a string, not a list"});
    rows.push_back({"load", R"({"path":null})", "missing 'path'"});
    std::vector<Step> steps;
    int id = 0;
    for (const Row& row : rows) {
        ++id;
        steps.push_back({toolCallRequest(id, row.tool, row.args), toolErrorReply(id, row.message)});
    }
    runSteps(server, steps);
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(names(d), (std::set<std::string>{"doc.quelma"}));
    EXPECT_EQ(fileBytes(d / "doc.quelma"), kOriginal);
}

// Every reply is valid UTF-8: a file name or a text that holds bytes that
// are not shows them as U+FFFD.
TEST(serverDocumentFiles, RepliesAreValidUtf8) {
    TempDir dir;
    const fs::path d = dir.path();
    const std::string name = "caf\xe9.quelma";
    writeFileBytes(d / name, "#quelma 4.0\ndef X \"a\" {\n    string note = \"bad \xff\xfe\xe2\x82 byte\"\n}\n");
    ServerProcess server({"--root", dir.str(), name}, d);
    const std::string shown = dir.str() + "/caf\uFFFD.quelma";
    runSteps(server, {
        {toolCallRequest(1, "search"), toolReply(1, "1 skelvane file(s) under " + dir.str() + ":\n  " + shown + "\n")},
        {toolCallRequest(2, "describe"), toolReply(2, "document: " + shown + "\n  /a  [X]  0 props\n")},
        {toolCallRequest(3, "get_element", R"({"path":"/a"})"),
         toolReply(3, "path: /a\ntype: X\nproperties:\nmetadata:\n  note = bad \uFFFD\uFFFD\uFFFD byte\nchildren:\n")},
    });
    EXPECT_EQ(server.finish(), 0);
}

// A token file that holds no token ends the start with a message naming the
// file and status 2, before anything is served, as one that cannot be read.
TEST(serverDocumentFiles, TokenFileWithoutATokenEndsTheStart) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no such file
        std::string message;
    };
    const std::string none = " is empty or holds only white space\n";
    const std::vector<Case> cases = {
        {"empty", "", none},
        {"blank", " \t\r\n", none},
        {"line feeds", "\n\n\n", none},
        {"form feed and vertical tab", "\f\v \n", none},
        {"missing", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        for (bool http : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (http ? " over HTTP" : " on stdio"));
            TempDir dir;
            if (c.content) writeFileBytes(dir / "token", *c.content);
            std::vector<std::string> args{"--token-file", "token", "doc.quelma"};
            if (http) args.insert(args.begin(), {"--http", "0"});
            ServerProcess server(args, dir.path());
            EXPECT_EQ(server.finish(10s), 2);
            EXPECT_EQ(server.unreadOutput(), "");
            EXPECT_EQ(server.errorOutput(), c.content ? "skelvane-server: token file token" + c.message
                                                      : "skelvane-server: cannot read token file token\n");
            EXPECT_FALSE(fs::exists(dir / "doc.quelma"));
        }
    }
}

}  // namespace
