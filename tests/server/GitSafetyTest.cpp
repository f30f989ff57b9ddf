// End-to-end tests of what tool calls must not reach through git and the
// file system: git's own files are never written, a commit runs no program
// that the repository or the working tree names and stages the document's
// file alone, and search never lists a folder swapped for a link out of the
// root. The built server runs as a child process
// (tests/support/ServerProcess.h).

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/DeepFolders.h"
#include "tests/support/Files.h"
#include "tests/support/Replies.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using skelvane::test::fileBytes;
using skelvane::test::roundTrip;
using skelvane::test::runSteps;
using skelvane::test::ServerProcess;
using skelvane::test::Step;
using skelvane::test::TempDir;
using skelvane::test::toolCallRequest;
using skelvane::test::toolErrorReply;
using skelvane::test::toolReply;
using skelvane::test::writeFileBytes;

// Runs a shell command line; its exit status.
int sh(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a shell command line.
std::string shOut(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A git command run in `repo`, with an author of its own.
std::string gitIn(const fs::path& repo, const std::string& args) {
    return "git -C " + quoted(repo) + " -c user.name=t -c user.email=t@t " + args;
}

// Every file below `dir` (links as their targets' text) and its bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) out[rel] = fileBytes(e.path());
        else out[rel] = "(folder)";
    }
    return out;
}

// An executable script at `path` that leaves the file `marker` when it runs.
void markerScript(const fs::path& path, const fs::path& marker) {
    writeFileBytes(path, "#!/bin/sh\ntouch " + quoted(marker) + "\ncat \"$1\" 2>/dev/null\nexit 0\n");
    fs::permissions(path, fs::perms::owner_all);
}

const std::string kGitRefused = ": git's own files (a .git folder or file) are not written";

// Save and export refuse every path that leads into ".git" or names a
// ".git" file, directly, in another letter case, through links and as an
// absolute path, with a root and without; nothing under ".git" changes.
TEST(serverGitSafety, WritesIntoGitAreRefused) {
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        TempDir dir;
        const fs::path repo = dir.path();
        const std::string r = repo.string();
        ASSERT_EQ(sh("git init -q " + quoted(repo)), 0);
        fs::create_directory(repo / "sub");
        fs::create_directory_symlink(".git", repo / "gitlink");
        fs::create_symlink(".git/description", repo / "notes.txt");
        // A ".git" link to git's folder kept under another name.
        fs::create_directory(repo / "proj");
        fs::create_directory(repo / "store");
        fs::create_directory_symlink("../store", repo / "proj" / ".git");
        writeFileBytes(repo / "payload.txt", "[core]\n\tfsmonitor = touch marker\n");
        const auto before = tree(repo / ".git");

        std::vector<std::string> args{"doc.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", r});
        ServerProcess server(args, repo);
        struct Row {
            std::string tool, path;
            std::string shownWithRoot;  // the path the refusal names below a root
        };
        const std::vector<Row> rows = {
            {"save", ".git/config", r + "/.git/config"},
            {"export", ".git/config", r + "/.git/config"},
            {"export", ".GIT/hooks/pre-commit", r + "/.GIT/hooks/pre-commit"},
            {"save", "gitlink/config", r + "/.git/config"},
            {"export", "notes.txt", r + "/.git/description"},
            {"save", r + "/.git/hooks/pre-commit", r + "/.git/hooks/pre-commit"},
            {"export", "sub/.git", r + "/sub/.git"},
            {"save", "sub/.Git", r + "/sub/.Git"},
            {"save", "proj/.git/config", r + "/store/config"},
        };
        std::vector<Step> steps = {
            {toolCallRequest(1, "import", R"({"path":"payload.txt"})"),
             toolReply(1, "imported payload.txt as txt (1 elements)")},
        };
        int id = 1;
        for (const Row& row : rows) {
            ++id;
            const std::string args = row.tool == "save"
                                         ? "{\"path\":" + skelvane::test::jsonQuote(row.path) + "}"
                                         : "{\"path\":" + skelvane::test::jsonQuote(row.path) + ",\"format\":\"txt\"}";
            steps.push_back({toolCallRequest(id, row.tool, args),
                             toolErrorReply(id, "cannot write " + (withRoot ? row.shownWithRoot : row.path) +
                                                    kGitRefused)});
        }
        runSteps(server, steps);
        EXPECT_EQ(server.finish(), 0);
        EXPECT_EQ(tree(repo / ".git"), before);
        EXPECT_FALSE(fs::exists(repo / "sub" / ".git"));
        EXPECT_FALSE(fs::exists(repo / "sub" / ".Git"));
        EXPECT_FALSE(fs::exists(repo / "store" / "config"));
    }
}

const std::string kRepositoryRefused =
    ": a folder on the path is, or would become, a git repository folder (HEAD with objects and refs beside "
    "it), whose files git obeys; they are not written";

// A git configuration that runs a program, and the attributes that apply it
// to documents: what a client would write to have the next commit run it.
std::string filterConfig(const fs::path& marker) {
    return "[filter \"x\"]\n\tclean = touch " + quoted(marker) + "; cat\n";
}
const std::string kFilterAttributes = "*.quelma filter=x\n";

// A working tree at `root` with doc.quelma committed, whose git folder (or
// a bare clone of it) `setup` keeps inside the root under another name.
struct Layout {
    const char* name;
    const char* folder;  // the repository folder, relative to the root
    std::string (*setup)(const fs::path& root);
};

const Layout kLayouts[] = {
    {"a bare clone in the root", "mirror.git",
     [](const fs::path& root) {
         return "git init -q " + quoted(root) + " && " + gitIn(root, "add doc.quelma") + " && " +
                gitIn(root, "commit -q -m first") + " && git clone -q --bare " + quoted(root) + " " +
                quoted(root / "mirror.git");
     }},
    {".git as a file naming a folder in the root", ".repo",
     [](const fs::path& root) {
         return "git init -q --separate-git-dir " + quoted(root / ".repo") + " " + quoted(root) + " && " +
                gitIn(root, "add doc.quelma") + " && " + gitIn(root, "commit -q -m first");
     }},
    {".git as a link to a folder in the root", "gitmeta",
     [](const fs::path& root) {
         return "git init -q " + quoted(root) + " && mv " + quoted(root / ".git") + " " + quoted(root / "gitmeta") +
                " && ln -s gitmeta " + quoted(root / ".git") + " && " + gitIn(root, "add doc.quelma") + " && " +
                gitIn(root, "commit -q -m first");
     }},
};

// git's folder kept under another name is not written, whichever way git
// finds it, and the attack that writing it made possible (a configuration
// with a filter that the working tree's attributes apply at the next
// commit) runs nothing: the commit lands and the marker stays absent.
TEST(serverGitSafety, RepositoryFoldersUnderAnyNameAreNotWritten) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        TempDir dir;
        const fs::path root = dir.path() / "root";
        const fs::path marker = dir.path() / "marker";
        const fs::path folder = root / layout.folder;
        writeFileBytes(root / "doc.quelma", "#quelma 4.0\n");
        ASSERT_EQ(sh(layout.setup(root)), 0);
        writeFileBytes(root / "payload.txt", filterConfig(marker));
        writeFileBytes(root / ".gitattributes", kFilterAttributes);
        const std::string config = fileBytes(folder / "config");
        ASSERT_NE(config, "");

        ServerProcess server({"--root", root.string(), (root / "doc.quelma").string()}, root);
        std::vector<Step> steps = {
            {toolCallRequest(1, "import", R"({"path":"payload.txt"})"),
             toolReply(1, "imported payload.txt as txt (1 elements)")},
        };
        int id = 1;
        for (const std::string written : {"config", "hooks/pre-commit", "x.quelma"}) {
            const std::string shown = (folder / written).string();
            ++id;
            steps.push_back({toolCallRequest(id, "export", "{\"path\":" + skelvane::test::jsonQuote(shown) +
                                                               ",\"format\":\"txt\"}"),
                             toolErrorReply(id, "cannot write " + shown + kRepositoryRefused)});
            ++id;
            steps.push_back({toolCallRequest(id, "save", "{\"path\":" + skelvane::test::jsonQuote(shown) + "}"),
                             toolErrorReply(id, "cannot write " + shown + kRepositoryRefused)});
        }
        steps.push_back({toolCallRequest(++id, "save"), "", skelvane::test::savedReply(id, root / "doc.quelma")});
        steps.push_back({toolCallRequest(++id, "commit", R"({"message":"m"})"),
                         toolReply(id, "committed doc.quelma (\"m\")")});
        runSteps(server, steps);
        EXPECT_EQ(server.finish(), 0);
        EXPECT_EQ(fileBytes(folder / "config"), config);
        EXPECT_FALSE(fs::exists(folder / "hooks" / "pre-commit"));
        EXPECT_FALSE(fs::exists(folder / "x.quelma"));
        EXPECT_FALSE(fs::exists(marker));
    }
}

// git finds no bare repository by itself: a document kept in a bare clone
// whose configuration runs a program (written there before, or by hand) is
// not committed, and the program does not run; git told of it plainly runs
// it.
TEST(serverGitSafety, CommitFindsNoBareRepositoryByItself) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path mirror = root / "mirror.git";
    const fs::path marker = dir.path() / "marker";
    writeFileBytes(root / "doc.quelma", "#quelma 4.0\n");
    ASSERT_EQ(sh(kLayouts[0].setup(root)), 0);
    // Made a working tree of itself, with a filter that documents take.
    writeFileBytes(mirror / "config", fileBytes(mirror / "config") + "[core]\n\tbare = false\n\tworktree = " +
                                          mirror.string() + "\n" + filterConfig(marker));
    writeFileBytes(mirror / ".gitattributes", kFilterAttributes);
    writeFileBytes(mirror / "scene.quelma", "#quelma 4.0\n");

    ServerProcess server({"--root", root.string()}, root);
    runSteps(server, {
        {toolCallRequest(1, "load", R"({"path":"mirror.git/scene.quelma"})"),
         toolReply(1, "loaded " + (mirror / "scene.quelma").string() + " (0 elements)")},
        {toolCallRequest(2, "commit"),
         toolErrorReply(2, "git add failed (is " + mirror.string() + " a git repository?)")},
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(sh("cd " + quoted(mirror) + " && git add scene.quelma"), 0);
    EXPECT_TRUE(fs::exists(marker));
}

// Folders that only look like git's stay ordinary: they are written, and
// what is saved in them commits. A write that would give a folder git's
// layout is refused.
TEST(serverGitSafety, OrdinaryFoldersStayWritable) {
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(sh("git init -q " + quoted(root)), 0);
    writeFileBytes(root / "notes.git" / "description", "notes\n");
    fs::create_directories(root / ".github");
    fs::create_directories(root / "git");
    writeFileBytes(root / "withhead" / "HEAD", "ref: refs/heads/main\n");
    fs::create_directories(root / "objrefs" / "objects");
    fs::create_directories(root / "objrefs" / "refs");

    ServerProcess server({"--root", root.string()}, root);
    struct Row {
        std::string path;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"notes.git/doc.quelma", false}, {".github/doc.quelma", false}, {"git/doc.quelma", false},
        {"withhead/doc.quelma", false},  {"withhead/HEAD", false},      {"objrefs/doc.quelma", false},
        {"objrefs/HEAD", true},
    };
    int id = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const fs::path file = root / row.path;
        if (row.refused) {
            ++id;
            runSteps(server, {{toolCallRequest(id, "save", "{\"path\":" + skelvane::test::jsonQuote(row.path) + "}"),
                               toolErrorReply(id, "cannot write " + file.string() + kRepositoryRefused)}});
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        ++id;
        runSteps(server, {
            {toolCallRequest(id, "save", "{\"path\":" + skelvane::test::jsonQuote(row.path) + "}"), "",
             skelvane::test::savedReply(id, file)},
            {toolCallRequest(id + 1, "commit", R"({"message":"m"})"),
             toolReply(id + 1, "committed " + file.filename().string() + " (\"m\")")},
        });
        ++id;
    }
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(shOut(gitIn(root, "ls-tree -r --name-only HEAD")),
              ".github/doc.quelma\ngit/doc.quelma\nnotes.git/doc.quelma\nobjrefs/doc.quelma\nwithhead/HEAD\n"
              "withhead/doc.quelma\n");
}

// A folder swapped for a link to a repository outside the root after the
// document was loaded: save and commit both refuse, saying why, and
// nothing is staged or committed outside.
TEST(serverGitSafety, CommitRefusesAFolderSwappedForALink) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    ASSERT_EQ(sh("git init -q " + quoted(root)), 0);
    ASSERT_EQ(sh("git init -q " + quoted(outside)), 0);
    writeFileBytes(root / "sub" / "x.quelma", "#quelma 4.0\n");
    writeFileBytes(outside / "x.quelma", "#quelma 4.0\ndef X \"outside\" {\n}\n");
    const fs::path sub = root / "sub";

    ServerProcess server({"--root", root.string()}, root);
    runSteps(server, {{toolCallRequest(1, "load", R"({"path":"sub/x.quelma"})"),
                       toolReply(1, "loaded " + (sub / "x.quelma").string() + " (0 elements)")}});
    fs::rename(sub, root / "sub_old");
    fs::create_directory_symlink("../outside", sub);
    runSteps(server, {
        {toolCallRequest(2, "save"),
         toolErrorReply(2, "cannot write " + (sub / "x.quelma").string() + ": path escapes the document root")},
        {toolCallRequest(3, "commit"),
         toolErrorReply(3, "cannot commit x.quelma: " + sub.string() +
                               ": path escapes the document root (a folder on the path is a symbolic link now)")},
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_NE(sh(gitIn(outside, "rev-parse -q --verify HEAD >/dev/null")), 0);
    EXPECT_EQ(shOut(gitIn(outside, "ls-files")), "");
}

// Past the system's limit on path names, where neither the path nor the
// folder opened can be read back whole, a save or an export through a link
// into ".git" is refused with the reason, with a root and without, and
// ".git" is unchanged; a save beside the deep folder still lands.
TEST(serverGitSafety, WritesIntoGitPastThePathLimitAreRefused) {
    TempDir dir;
    const skelvane::test::DeepFolders deep(dir.str());
    const auto before = deep.gitListing();
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        std::vector<std::string> args{"doc.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", deep.near});
        ServerProcess server(args, deep.near);
        struct Row {
            std::string tool, path;
        };
        const std::vector<Row> rows = {
            {"save", deep.far + "/gitlink/config"},
            {"export", deep.far + "/gitlink/new.quelma"},
            {"save", deep.near + "/" + deep.far + "/gitlink/new.quelma"},
        };
        std::vector<Step> steps;
        int id = 0;
        for (const Row& row : rows) {
            ++id;
            const std::string refused = row.path + ": name too long";
            steps.push_back({toolCallRequest(id, row.tool, "{\"path\":" + skelvane::test::jsonQuote(row.path) + "}"),
                             toolErrorReply(id, withRoot ? refused : "cannot write " + refused)});
        }
        const std::string beside = deep.near + "/ok.quelma";
        steps.push_back({toolCallRequest(++id, "save", "{\"path\":" + skelvane::test::jsonQuote(beside) + "}"), "",
                         skelvane::test::savedReply(id, beside)});
        runSteps(server, steps);
        EXPECT_EQ(server.finish(), 0);
        EXPECT_EQ(deep.gitListing(), before);
    }
}

// Commits land and push without running any hook (in ".git/hooks", or in
// a working-tree folder that the configuration names, as hook frameworks
// set up), the file-system monitor, an external diff or a text
// conversion. Each program would leave a marker; git run plainly in the
// same repository afterwards shows that they were set up to run.
TEST(serverGitSafety, CommitRunsNoProgramOfTheRepository) {
    struct Setup {
        const char* name;
        bool hooksInWorkingTree;  // core.hooksPath=.husky, as husky sets it
    };
    for (const Setup& setup : {Setup{".git/hooks", false}, Setup{".husky", true}}) {
        SCOPED_TRACE(setup.name);
        TempDir dir;
        const fs::path repo = dir.path() / "repo";
        const fs::path markers = dir.path() / "markers";
        fs::create_directories(markers);
        ASSERT_EQ(sh("git init -q " + quoted(repo)), 0);
        ASSERT_EQ(sh("git init -q --bare " + quoted(dir.path() / "remote.git")), 0);
        ASSERT_EQ(sh(gitIn(repo, "remote add origin " + quoted(dir.path() / "remote.git"))), 0);
        ASSERT_EQ(sh(gitIn(repo, "config push.default current")), 0);

        const fs::path hooks = setup.hooksInWorkingTree ? repo / ".husky" : repo / ".git" / "hooks";
        if (setup.hooksInWorkingTree) {
            ASSERT_EQ(sh(gitIn(repo, "config core.hooksPath .husky")), 0);
        }
        for (const char* hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit", "pre-push",
                                 "reference-transaction", "post-index-change"})
            markerScript(hooks / hook, markers / hook);
        markerScript(dir.path() / "fsmonitor.sh", markers / "fsmonitor");
        markerScript(dir.path() / "extdiff.sh", markers / "extdiff");
        markerScript(dir.path() / "textconv.sh", markers / "textconv");
        ASSERT_EQ(sh(gitIn(repo, "config core.fsmonitor " + quoted(dir.path() / "fsmonitor.sh"))), 0);
        ASSERT_EQ(sh(gitIn(repo, "config diff.external " + quoted(dir.path() / "extdiff.sh"))), 0);
        ASSERT_EQ(sh(gitIn(repo, "config diff.conv.textconv " + quoted(dir.path() / "textconv.sh"))), 0);
        writeFileBytes(repo / ".gitattributes", "*.quelma diff=conv\n");
        // A first version committed, so that the tool's commit has a change
        // to diff against.
        writeFileBytes(repo / "doc.quelma", "#quelma 4.0\n");
        ASSERT_EQ(sh(gitIn(repo, "-c core.hooksPath=/dev/null -c core.fsmonitor=false add doc.quelma")), 0);
        ASSERT_EQ(sh(gitIn(repo, "-c core.hooksPath=/dev/null -c core.fsmonitor=false commit -q -m first")), 0);

        ServerProcess server({"--root", repo.string(), (repo / "doc.quelma").string()}, repo);
        runSteps(server, {
            {toolCallRequest(1, "define_element", R"({"path":"/a","type":"X"})"), toolReply(1, "defined /a [X]")},
            {toolCallRequest(2, "save"), "", skelvane::test::savedReply(2, repo / "doc.quelma")},
            {toolCallRequest(3, "commit", R"({"message":"second","push":true})"),
             toolReply(3, "committed doc.quelma (\"second\"); pushed")},
        });
        EXPECT_EQ(server.finish(), 0);
        EXPECT_EQ(tree(markers), (std::map<std::string, std::string>{}));
        EXPECT_EQ(shOut(gitIn(repo, "-c core.fsmonitor=false log --format=%s")), "second\nfirst\n");
        EXPECT_EQ(shOut(gitIn(repo, "-c core.fsmonitor=false rev-parse HEAD")),
                  shOut("git --git-dir=" + quoted(dir.path() / "remote.git") + " rev-parse HEAD"));

        // The same repository used plainly runs them.
        EXPECT_EQ(sh(gitIn(repo, "commit -q --allow-empty -m plain >/dev/null 2>&1")), 0);
        EXPECT_TRUE(fs::exists(markers / "pre-commit"));
        EXPECT_TRUE(fs::exists(markers / "fsmonitor"));
    }
}

// A document's file name reaches git as a literal path: names that read as
// pathspec magic or patterns commit that file alone, never the untracked
// files of the repository around the root.
TEST(serverGitSafety, FileNamesAreNoPathspecs) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    ASSERT_EQ(sh("git init -q " + quoted(dir.path())), 0);
    writeFileBytes(dir.path() / "secret.env", "TOKEN=1\n");
    writeFileBytes(root / "other.quelma", "#quelma 4.0\n");
    ServerProcess server({"--root", root.string()}, root);
    std::vector<std::string> committed;
    int id = 0;
    for (const std::string name : {":(top)", "*", ":!nothing", ":(glob)**"}) {
        SCOPED_TRACE(name);
        // Each commit has a change to record.
        const std::string element = "/e" + std::to_string(++id);
        runSteps(server, {
            {toolCallRequest(id, "define_element", "{\"path\":\"" + element + "\",\"type\":\"X\"}"),
             toolReply(id, "defined " + element + " [X]")},
        });
        const std::vector<std::string> saved =
            roundTrip(server, toolCallRequest(++id, "save", "{\"path\":" + skelvane::test::jsonQuote(name) + "}"));
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_NE(saved[0].find("saved "), std::string::npos) << saved[0];
        runSteps(server, {
            {toolCallRequest(++id, "commit", R"({"message":"m"})"), toolReply(id, "committed " + name + " (\"m\")")},
        });
        committed.push_back("root/" + name);
        std::sort(committed.begin(), committed.end());
        std::string listed;
        for (const std::string& c : committed) listed += c + "\n";
        EXPECT_EQ(shOut(gitIn(dir.path(), "ls-tree -r --name-only HEAD")), listed);
    }
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(shOut(gitIn(dir.path(), "status --porcelain --untracked-files=all")),
              "?? root/other.quelma\n?? secret.env\n");
}

// While other threads swap a searched folder, and a folder below it, with
// links out of the root (an atomic exchange of the two names), search lists
// only what lies inside: no reply names anything outside.
TEST(serverGitSafety, SearchListsNothingOutsideWhileFoldersAreSwapped) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path outside = dir.path() / "outside";
    writeFileBytes(outside / "outside-secret.quelma", "#quelma 4.0\n");
    writeFileBytes(outside / "deeper" / "outside-deep.quelma", "#quelma 4.0\n");
    writeFileBytes(root / "dir" / "inside-a.quelma", "#quelma 4.0\n");
    writeFileBytes(root / "dir" / "sub" / "inside-b.quelma", "#quelma 4.0\n");
    writeFileBytes(root / "keep" / "sub" / "inside-c.quelma", "#quelma 4.0\n");
    fs::create_directory_symlink(outside, root / "swap");
    fs::create_directory_symlink(outside, root / "keep" / "swap");

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    const auto swapper = [&](fs::path a, fs::path b) {
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    };
    std::thread top(swapper, root / "dir", root / "swap");
    std::thread below(swapper, root / "keep" / "sub", root / "keep" / "swap");

    ServerProcess server({"--root", root.string()}, root);
    const std::vector<std::string> calls = {R"({"dir":"dir"})", "{}", R"({"dir":"keep/sub"})", R"({"dir":"keep"})"};
    const auto until = std::chrono::steady_clock::now() + 4s;
    int id = 0;
    int listedInside = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string& args = calls[static_cast<size_t>(id) % calls.size()];
        const std::vector<std::string> replies = roundTrip(server, toolCallRequest(++id, "search", args));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].find("outside"), std::string::npos) << replies[0];
        if (replies[0].find("inside-") != std::string::npos) ++listedInside;
    }
    stop = true;
    top.join();
    below.join();
    EXPECT_EQ(server.finish(), 0);
    // The race ran: folders were swapped and searches found the files inside.
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(listedInside, 0);
    EXPECT_EQ(fileBytes(outside / "outside-secret.quelma"), "#quelma 4.0\n");
}

}  // namespace
