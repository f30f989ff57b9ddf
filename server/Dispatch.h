#pragma once
// JSON-RPC dispatch of one message: the MCP methods "initialize", "ping",
// "tools/list" and "tools/call", silence for notifications, and the errors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "server/Session.h"

namespace qserver {

// One message read and decoded, ready to be answered. Reading touches no
// session, so that in HTTP mode it runs outside the lock that every request
// takes before it touches the open document: a large message then delays no
// other client. Refers to the message text, which must outlive it.
class ReadMessage {
public:
    // Reads `message`; never throws (a failure is kept and answered later).
    explicit ReadMessage(std::string_view message) noexcept;

private:
    friend std::optional<std::string> dispatch(Session& session, ReadMessage&& read);

    void read(std::string_view message);

    enum class State { Answered, Request, Failed };
    std::string_view message_;
    State state_ = State::Answered;
    std::optional<std::string> reply_;                  // Answered
    std::optional<skelvane::Document> request_;         // Request
    std::optional<std::vector<double>> valueNumbers_;   // Request (Reader::valueNumbers)
    std::string failure_;                               // Failed: what was raised
};

// The reply to a message read before: runs what the message asks of the
// session. Never throws. The reply is valid UTF-8: bytes that are not (in
// file names or texts) show as U+FFFD.
std::optional<std::string> dispatch(Session& session, ReadMessage&& read);

// The reply to one JSON-RPC message, or nothing when none is due. Never
// throws: a failure inside becomes an "internal error" reply and a log line.
// Members that dispatch never reads do not matter, also when the JSON
// document mapping could not name them, and are never mapped. The same as
// reading the message and answering it at once.
std::optional<std::string> dispatch(Session& session, std::string_view message);

// The parse-error reply sent for text that is not JSON.
const std::string& parseErrorReply();
// The reply to a batch (a JSON array of messages), whatever it holds: one
// -32600 error with a null id saying that batches are not served. None of
// its messages is run.
const std::string& batchErrorReply();

// Test hooks: when set, called with the tool name before each tool runs, and
// with the message once it is read (before it is answered).
namespace dispatch_detail {
extern void (*beforeTool)(const std::string& name);
extern void (*afterRead)(std::string_view message);
}

}  // namespace qserver
