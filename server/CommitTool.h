#pragma once
// The "commit" tool: stages the open document's file and commits it with git,
// optionally pushing. git is the program found on the search path at start-up
// (Session::git); each run has standard input and outputs on /dev/null, no
// terminal prompts and a time limit (Session::gitTimeLimit). A git that runs
// past it is ended so that it removes its lock; a lock it leaves all the
// same is named in the failure text. git runs no hook, no file-system
// monitor and no external diff or text conversion, and takes the file name
// as a literal path, never as a pattern or pathspec magic. git finds no
// bare repository by itself (safe.bareRepository=explicit), and each git
// command starts in the document's folder as it is at that moment, opened
// beneath the launch root through no symbolic link: a folder swapped for a
// link since the document was loaded fails the commit, saying so, and
// nothing is committed where the link leads.

#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// The author of every commit, for the user settings and --author.
inline constexpr const char* kCommitAuthorName = "skelvane-server";
inline constexpr const char* kCommitAuthorEmail = "skelvane-server@localhost";
// Where git looks for hooks: a name below which nothing can be created.
inline constexpr const char* kNoHooksFolder = "/dev/null";

ToolResult commitDocument(Session& s, const Args& a);

}  // namespace qserver
