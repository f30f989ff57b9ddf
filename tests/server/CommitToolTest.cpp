#include "server/CommitTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/RunCommand.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRuns.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qserver::runCmd;
using skelvane::test::expectFail;
using skelvane::test::expectOk;
using skelvane::test::runTool;
using skelvane::test::TempDir;
using skelvane::test::writeFileBytes;

TEST(RunCommand, StatusesStreamsAndTheTimeLimit) {
    const std::string sh = qserver::findProgram("sh");
    ASSERT_FALSE(sh.empty());
    EXPECT_EQ(sh.front(), '/');
    EXPECT_EQ(qserver::findProgram("no-such-program-here"), "");

    EXPECT_EQ(runCmd(sh, {"sh", "-c", "exit 3"}, ".", 10s).code, 3);
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "exit 0"}, "/no/such/dir", 10s).code, 127);
    EXPECT_EQ(runCmd("/no/such/program", {"x"}, ".", 10s).code, 127);
    // Standard input is /dev/null, not the protocol stream: a read ends at once.
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "read line; exit $?"}, ".", 10s).code, 1);
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "test \"$GIT_TERMINAL_PROMPT\" = 0"}, ".", 10s).code, 0);
    // Paths are literal for git, whatever the server's own environment says.
    ASSERT_EQ(::setenv("GIT_GLOB_PATHSPECS", "1", 1), 0);
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "test \"$GIT_LITERAL_PATHSPECS\" = 1 && test -z \"$GIT_GLOB_PATHSPECS\""}, ".",
                     10s).code,
              0);
    ::unsetenv("GIT_GLOB_PATHSPECS");
    // The working directory is the one given.
    TempDir dir;
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "touch here"}, dir.str(), 10s).code, 0);
    EXPECT_TRUE(fs::exists(dir / "here"));
    // Given as an open folder, it is that folder, whatever its name has
    // become since; one that is no folder fails the start.
    fs::create_directory(dir / "opened");
    const int opened = ::open((dir / "opened").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    fs::rename(dir / "opened", dir / "moved");
    fs::create_directory(dir / "opened");
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "touch here"}, opened, 10s).code, 0);
    EXPECT_TRUE(fs::exists(dir / "moved" / "here"));
    EXPECT_FALSE(fs::exists(dir / "opened" / "here"));
    ::close(opened);
    EXPECT_EQ(runCmd(sh, {"sh", "-c", "exit 0"}, -1, 10s).code, 127);

    // Past the limit the whole process group is killed.
    const auto start = std::chrono::steady_clock::now();
    const qserver::CommandStatus st = runCmd(sh, {"sh", "-c", "sleep 30 & sleep 30"}, ".", 200ms);
    EXPECT_TRUE(st.timedOut);
    EXPECT_EQ(st.code, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // The group gets a termination signal first, so a program can clean up
    // (as git removes its lock); what ignores it is killed after the grace.
    const qserver::CommandStatus termed =
        runCmd(sh, {"sh", "-c", "trap 'touch termed; exit 0' TERM; sleep 30 & wait"}, dir.str(), 200ms);
    EXPECT_TRUE(termed.timedOut);
    EXPECT_TRUE(fs::exists(dir / "termed"));
    const auto stubborn = std::chrono::steady_clock::now();
    EXPECT_TRUE(runCmd(sh, {"sh", "-c", "trap '' TERM; sleep 30"}, ".", 200ms).timedOut);
    const auto took = std::chrono::steady_clock::now() - stubborn;
    EXPECT_GE(took, qserver::kTermGrace);
    EXPECT_LT(took, 10s);
}

class Commit : public ::testing::Test {
protected:
    void SetUp() override {
        s.git = qserver::findProgram("git");
        ASSERT_FALSE(s.git.empty()) << "git is needed for these tests";
        ASSERT_EQ(git({"init", "-q"}), 0);
        s.path = (repo / "doc.quelma").string();
        writeFileBytes(s.path, "#quelma 4.0\n");
    }
    int git(std::vector<std::string> args) {
        args.insert(args.begin(), "git");
        return runCmd(s.git, args, repo.str(), 30s).code;
    }
    TempDir repo{"skelvane-commit"};
    qserver::Session s;
};

TEST_F(Commit, CommitsThenFindsNothingToCommit) {
    expectOk(runTool(s, "commit", R"({"message":"first"})"), "committed doc.quelma (\"first\")");
    expectOk(runTool(s, "commit"), "nothing to commit (no changes since the last commit)");
    writeFileBytes(s.path, "#quelma 4.0\ndef X \"a\" {\n}\n");
    expectOk(runTool(s, "commit"), "committed doc.quelma (\"update via skelvane-server\")");
    EXPECT_EQ(git({"diff", "--quiet", "HEAD", "--", "doc.quelma"}), 0);
}

// A commit that git refuses (here: signing, set up by the repository's
// owner, fails) is a failure with git's status.
TEST_F(Commit, AFailingCommitIsAFailure) {
    ASSERT_EQ(git({"config", "commit.gpgSign", "true"}), 0);
    ASSERT_EQ(git({"config", "gpg.program", "false"}), 0);
    expectFail(runTool(s, "commit", R"({"message":"m"})"), "git commit failed (status 128)");
}

TEST_F(Commit, PushOnlyForTrueAndItsFailureIsReported) {
    // "push" as a string is no request to push.
    expectOk(runTool(s, "commit", R"({"message":"m","push":"true"})"), "committed doc.quelma (\"m\")");
    writeFileBytes(s.path, "#quelma 4.0\ndef X \"b\" {\n}\n");
    expectFail(runTool(s, "commit", R"({"message":"m2","push":true})"),
               "committed doc.quelma (\"m2\"); push failed (no remote or auth?) \u2014 the commit is local; push "
               "it manually");
}

// A git that leaves its index lock behind when it is ended at the time
// limit (here a stand-in that takes the lock and ignores the termination
// signal) is named in the failure; a later commit that finds the lock says
// so rather than doubting the repository.
TEST_F(Commit, ALockLeftAtTheTimeLimitIsNamed) {
    const std::string realGit = s.git;
    const fs::path stuck = repo / "stuck-git";
    writeFileBytes(stuck, "#!/bin/sh\ntrap '' TERM\n: > .git/index.lock\nsleep 30\n");
    fs::permissions(stuck, fs::perms::owner_all);
    s.git = stuck.string();
    s.gitTimeLimit = 300ms;
    const std::string lock = (repo / ".git" / "index.lock").string();
    expectFail(runTool(s, "commit"), "git add failed (timed out after 300 ms; it left " + lock +
                                         " behind: remove it once no git is running)");
    // The real git gets the ordinary limit: on a loaded machine it may
    // take longer than the stand-in's.
    s.git = realGit;
    s.gitTimeLimit = qserver::kGitTimeLimit;
    expectFail(runTool(s, "commit"), "git add failed (" + lock +
                                         " exists: another git is running, or one ended without removing it; "
                                         "remove it once no git is running)");
    fs::remove(lock);
    expectOk(runTool(s, "commit"), "committed doc.quelma (\"update via skelvane-server\")");
}

TEST(CommitTool, RefusalsBeforeGitRuns) {
    qserver::Session s;
    expectFail(runTool(s, "commit"), "no document path to commit; save or load a file first");
    TempDir notRepo{"skelvane-norepo"};
    s.git = qserver::findProgram("git");
    s.path = (notRepo / "doc.quelma").string();
    writeFileBytes(s.path, "#quelma 4.0\n");
    expectFail(runTool(s, "commit"), "git add failed (is " + notRepo.str() + " a git repository?)");
}

}  // namespace
