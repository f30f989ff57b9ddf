#pragma once
// The command line of the program and the session it starts with.

#include <cstdint>
#include <string>
#include <vector>

#include "server/Session.h"

namespace qserver {

struct CommandLine {
    std::string document;  // the document word; empty when none
    std::string root;
    std::string token;
    std::int32_t port = -1;  // negative: standard-input mode
};

// Reads the arguments (program name excluded). Returns 0 to go on, or the
// exit status with `message` set to the text for standard error: 2 for a
// usage error (a port that is not 0 to 65535 among them), for a token file
// that is not a regular file of at most 4096 bytes or holds nothing but
// white space (both end the reading at once), and for a `--root` that names
// no directory.
int readCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& message);

// Fills the session from the command line and loads the start-up document.
// The document path is made absolute and its symbolic links are resolved, so
// that every tool names the file that was opened. A file that does not exist
// starts a new document under its path. Returns 0, or 1 with `message` set
// when the file is there but cannot be read (the message says why: no
// permission, not a regular file, too large), holds no loadable document,
// or, lying in a directory below the launch root, leads out of it.
int openSession(Session& session, const CommandLine& cl, std::string& message);

}  // namespace qserver
