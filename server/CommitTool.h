#pragma once
// The "commit" tool: stages the open document's file and commits it with git,
// optionally pushing. git is the program found on the search path at start-up
// (Session::git); each run has standard input and outputs on /dev/null, no
// terminal prompts and a time limit.

#include <chrono>

#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// The longest one git command may run before it is killed and the tool fails.
inline constexpr std::chrono::seconds kGitTimeLimit{60};

// The author of every commit, for the user settings and --author.
inline constexpr const char* kCommitAuthorName = "skelvane-server";
inline constexpr const char* kCommitAuthorEmail = "skelvane-server@localhost";

ToolResult commitDocument(Session& s, const Args& a);

}  // namespace qserver
