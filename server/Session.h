#pragma once
// The state every message works on: the one open document of the process.

#include <chrono>
#include <string>

#include "core/model/Document.h"

namespace qserver {

// The longest one git command of the commit tool may run before it is ended
// and the tool fails.
inline constexpr std::chrono::seconds kGitTimeLimit{60};

// The one open document of the process, its file and the launch root. `main`
// owns one for the whole run; dispatch and the tools work on it by reference.
struct Session {
    skelvane::Document doc;  // the open document; empty until a file is loaded
    std::string path;        // the file the document belongs to; empty when none
    std::string root;        // launch root as given with --root; empty = no confinement
    std::string git;         // the git program found at start-up; empty when none
    std::chrono::milliseconds gitTimeLimit = kGitTimeLimit;  // per git command
};

}  // namespace qserver
