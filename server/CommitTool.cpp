#include "server/CommitTool.h"

#include <string>
#include <vector>

#include "server/RunCommand.h"

namespace qserver {

namespace {

// How a failed git command ended, for the report: " (status N)", " (timed
// out after N s)" or " (ended by a signal)".
std::string howItEnded(const CommandStatus& st) {
    if (st.timedOut) return " (timed out after " + std::to_string(kGitTimeLimit.count()) + " s)";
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

    auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "git");
        return runCmd(s.git, args, dir, kGitTimeLimit);
    };

    const CommandStatus add = git({"add", "--", file});
    if (add.code != 0) {
        if (add.timedOut) return fail("git add failed" + howItEnded(add));
        return fail("git add failed (is " + dir + " a git repository?)");
    }
    // Nothing staged for the file: the commit would have nothing to record.
    const CommandStatus diff = git({"diff", "--cached", "--quiet", "--", file});
    if (diff.code == 0) return success("nothing to commit (no changes since the last commit)");
    if (diff.code != 1) return fail("git diff failed" + howItEnded(diff));

    const std::string name = kCommitAuthorName;
    const std::string email = kCommitAuthorEmail;
    const CommandStatus commit = git({"-c", "user.name=" + name, "-c", "user.email=" + email, "commit", "-m",
                                      message, "--author=" + name + " <" + email + ">", "--", file});
    if (commit.code != 0) return fail("git commit failed" + howItEnded(commit));

    const std::string report = "committed " + file + " (\"" + message + "\")";
    if (!push) return success(report);
    if (git({"push"}).code == 0) return success(report + "; pushed");
    return fail(report + "; push failed (no remote or auth?) \u2014 the commit is local; push it manually");
}

}  // namespace qserver
