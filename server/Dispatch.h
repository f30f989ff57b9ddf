#pragma once
// The server process around the tools: the session, the log, the command
// line, the standard-input loop and JSON-RPC dispatch of one message.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/Value.h"

namespace qserver {

using skelvane::Document;
using skelvane::Path;
using skelvane::Value;

// The one open document of the process, its file and the launch root.
struct Session {
    Document doc;      // the open document; empty until a file is loaded
    std::string path;  // the file the document belongs to; empty when none
    std::string root;  // launch root as given with --root; empty = no confinement
};

// The process log: one stamped line per event on standard error.
class Log {
public:
    static Log& instance();
    // Writes "[HH:MM:SS] " and the message as one line, then flushes; while
    // lines are held, keeps it for the next flush instead.
    void write(std::string_view message);
    // While on, lines gather in memory (written out once 64 KiB have
    // gathered); turning it off writes them out. The standard-input loop
    // holds lines while more requests are already waiting, so that a burst
    // of requests does not cost two writes each.
    void hold(bool on);

    std::mutex mutex;
    // Where lines go; null drops them (tests and the fuzz target redirect it).
    std::FILE* out = stderr;

private:
    Log() = default;
    void flushLocked();

    std::int64_t stampTime_ = -1;  // the second that stamp_ shows
    char stamp_[16] = {};
    bool held_ = false;
    std::string pending_;  // held lines
};

// A path from a fixed text; throws std::invalid_argument when it is malformed.
Path P(std::string_view text);

// Read-only view on a decoded request.
struct Reader {
    const Document& doc;

    // The text of a scalar string property `key` of the element at `path`.
    std::optional<std::string> str(const Path& path, const std::string& key) const;
    // The value of property `key` of the element at `path`, or null.
    const Value* prop(const Path& path, const std::string& key) const;
};

// A reply under construction: a document whose "/root" is the JSON object.
struct Builder {
    Document doc;

    Builder();
    Path object(const Path& parent, const std::string& name);
    Path array(const Path& parent, const std::string& name);
    void set(const Path& path, const std::string& key, std::string text);
    void put(const Path& path, const std::string& key, Value value);
    std::string toJson() const;
};

// The reply to one JSON-RPC message, or nothing when none is due. Never
// throws: a failure inside becomes an "internal error" reply and a log line.
std::optional<std::string> dispatch(Session& session, std::string_view message);

// Longest line (and HTTP body) that dispatch is given; longer ones get the
// parse-error reply.
inline constexpr std::size_t kMaxMessageBytes = 16u * 1024u * 1024u;

// The parse-error reply sent for text that is not JSON.
const std::string& parseErrorReply();

// Standard-input mode: reads lines from `inFd` until end of input, answers
// each through dispatch on `outFd` (one line per reply, written at once) and
// returns the exit status.
int serveStdio(Session& session, int inFd, int outFd);

// The command line of the program.
struct CommandLine {
    std::string document;  // the document word; empty when none
    std::string root;
    std::string token;
    std::int32_t port = -1;  // negative: standard-input mode
};

// Reads the arguments (program name excluded). Returns 0 to go on, or the
// exit status with `message` set to the line for standard error.
int readCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& message);

// Fills the session from the command line and loads the start-up document.
// The document path is made absolute, so that every tool names the file that
// was opened. Returns 0, or 1 with `message` set when the file holds no
// loadable document.
int openSession(Session& session, const CommandLine& cl, std::string& message);

// Test hook: when set, called with the tool name before each tool runs.
namespace dispatch_detail {
extern void (*beforeTool)(const std::string& name);
}

}  // namespace qserver
