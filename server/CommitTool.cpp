#include "server/CommitTool.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/ConfinedFiles.h"
#include "server/FilePaths.h"
#include "server/FileTools.h"
#include "server/RunCommand.h"

namespace qserver {

namespace {

namespace fs = std::filesystem;

// The time limit as the reports give it: whole seconds as "N s", else "N ms".
std::string limitText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The index lock of the repository that holds `dir`, found as git finds its
// directory: the nearest ".git" from `dir` upwards, a directory or a file
// that names one after "gitdir: " (worktrees, submodules). "" when none.
std::string indexLockOf(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir, ec);
    if (ec) return {};
    p = p.lexically_normal();
    for (;;) {
        const fs::path dotGit = p / ".git";
        if (fs::is_directory(dotGit, ec)) return (dotGit / "index.lock").string();
        if (fs::is_regular_file(dotGit, ec)) {
            std::optional<std::string> text = readFile(dotGit.string());
            if (!text || !text->starts_with("gitdir: ")) return {};
            std::string named = text->substr(8);
            while (!named.empty() && (named.back() == '\n' || named.back() == '\r')) named.pop_back();
            const fs::path gitDir = fs::path(named).is_absolute() ? fs::path(named) : p / named;
            return (gitDir / "index.lock").string();
        }
        if (!p.has_relative_path()) return {};
        p = p.parent_path();
    }
}

// One git command with the session's time limit. After a time-out, `lockLeft`
// tells whether the index lock, absent before the command, is there now: the
// ended git left it behind.
struct GitRun {
    CommandStatus status;
    bool lockLeft = false;
};

// How a failed git command ended, for the report: " (status N)", " (timed
// out after N s)" or " (ended by a signal)"; a lock left behind is named.
std::string howItEnded(const GitRun& run, const Session& s, const std::string& lock) {
    const CommandStatus& st = run.status;
    if (st.timedOut) {
        std::string text = " (timed out after " + limitText(s.gitTimeLimit);
        if (run.lockLeft) text += "; it left " + lock + " behind: remove it once no git is running";
        return text + ")";
    }
    if (st.code < 0) return " (ended by a signal)";
    return " (status " + std::to_string(st.code) + ")";
}

bool pushRequested(const Args& a) {
    const Value* v = a.reader.prop(a.at, "push");
    return v && v->dtype == skelvane::DType::Bool && v->shape.empty() && !v->data.empty() && v->data[0] == 1;
}

}  // namespace

ToolResult commitDocument(Session& s, const Args& a) {
    if (s.path.empty()) return fail("no document path to commit; save or load a file first");
    const std::string message = a.str("message").value_or("update via skelvane-server");
    const bool push = pushRequested(a);

    const size_t slash = s.path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : s.path.substr(0, slash);
    const std::string file = slash == std::string::npos ? s.path : s.path.substr(slash + 1);
    if (s.git.empty()) return fail("git add failed (git was not found on the search path at start-up)");

    const std::string lock = indexLockOf(dir);
    // git starts in the document's folder as it is when git starts: opened
    // beneath the root without following a link (the stored path has none),
    // so a folder swapped for a link since, which might lead to a repository
    // outside, is refused; the child changes to it by its descriptor.
    int openError = 0;
    auto openFolder = [&] {
        const int fd = openConfinedWithoutLinks(s.root, dir, O_RDONLY | O_DIRECTORY);
        openError = fd < 0 ? errno : 0;
        return fd;
    };
    // No program that the repository or the working tree names runs: hooks
    // (and the hook frameworks that read scripts and settings from the
    // working tree) are looked for where there are none, and no file-system
    // monitor is started. A bare repository is used only when named, never
    // found: one kept in the working tree obeys a configuration that a
    // client may have written. Settings given here come before the
    // repository's.
    auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-c", std::string("core.hooksPath=") + kNoHooksFolder, "-c",
                                   "core.fsmonitor=false", "-c", "safe.bareRepository=explicit"});
        GitRun run;
        const int folder = openFolder();
        if (folder < 0) return run;
        const bool lockedBefore = exists(lock);
        run.status = runCmd(s.git, args, folder, s.gitTimeLimit);
        ::close(folder);
        run.lockLeft = run.status.timedOut && !lockedBefore && exists(lock);
        return run;
    };
    // Why the folder could not be opened.
    const auto folderGone = [&] {
        if (!s.root.empty() && (openError == ELOOP || openError == EXDEV))
            return dir + ": path escapes the document root (a folder on the path is a symbolic link now)";
        return dir + ": " + reasonText(openError);
    };
    const auto notCommitted = [&] { return fail("cannot commit " + file + ": " + folderGone()); };

    const GitRun add = git({"add", "--", file});
    if (openError) return notCommitted();
    if (add.status.code != 0) {
        if (add.status.timedOut) return fail("git add failed" + howItEnded(add, s, lock));
        // A lock left by an earlier git fails every add; the repository is
        // not to blame.
        if (exists(lock))
            return fail("git add failed (" + lock + " exists: another git is running, or one ended without "
                        "removing it; remove it once no git is running)");
        return fail("git add failed (is " + dir + " a git repository?)");
    }
    // Nothing staged for the file: the commit would have nothing to record.
    const GitRun diff = git({"diff", "--cached", "--quiet", "--no-ext-diff", "--no-textconv", "--", file});
    if (openError) return notCommitted();
    if (diff.status.code == 0) return success("nothing to commit (no changes since the last commit)");
    if (diff.status.code != 1) return fail("git diff failed" + howItEnded(diff, s, lock));

    const std::string name = kCommitAuthorName;
    const std::string email = kCommitAuthorEmail;
    const GitRun commit = git({"-c", "user.name=" + name, "-c", "user.email=" + email, "commit", "-m", message,
                               "--author=" + name + " <" + email + ">", "--", file});
    if (openError) return notCommitted();
    if (commit.status.code != 0) return fail("git commit failed" + howItEnded(commit, s, lock));

    const std::string report = "committed " + file + " (\"" + message + "\")";
    if (!push) return success(report);
    const GitRun pushed = git({"push"});
    if (openError) return fail(report + "; not pushed: " + folderGone());
    if (pushed.status.code == 0) return success(report + "; pushed");
    return fail(report + "; push failed (no remote or auth?) \u2014 the commit is local; push it manually");
}

}  // namespace qserver
