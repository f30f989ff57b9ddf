#include "server/Dispatch.h"

#include <exception>
#include <utility>

#include "core/codecs/Json.h"
#include "server/Log.h"
#include "server/Message.h"
#include "server/ReplyText.h"
#include "server/RequestFilter.h"
#include "server/Tools.h"
#include "server/ValidUtf8.h"

namespace qserver {

using skelvane::ParseError;
namespace codecs = skelvane::codecs;

namespace dispatch_detail {
void (*beforeTool)(const std::string& name) = nullptr;
void (*afterRead)(std::string_view message) = nullptr;
}

namespace {

constexpr std::string_view kNotificationPrefix = "notifications/";

const std::string& instructions() {
    static const std::string text =
        "This server edits Quelm documents \u2014 an ordered tree of typed elements (each element's PATH is its "
        "identity), their typed properties, and the connections between element slots. One document is open "
        "at a time, within a launch root directory.\n\n"
        "Typical flow: `search` to find .quelma/.quelm files under the root, `load` one (this REPLACES the "
        "open document), inspect with `describe` (cheap whole-document overview) and `get_element`, mutate by "
        "path with `define_element` / `set_property` / `remove_element` / `rename_element` / `connect`, then "
        "`save` and `commit` (commit is the versioning + publish step).\n\n"
        "Conventions: paths are absolute from root, e.g. `/world/sphere`; a slot is `/element.property`. "
        "Element names use [A-Za-z0-9_] only \u2014 no hyphens or spaces. Every file path is confined to the "
        "launch root.";
    return text;
}

// The id member of a parsed message, or nothing when the message has no
// usable id (none, or an object or array).
const codecs::Json* idOf(const codecs::Json& message) {
    if (message.kind != codecs::Json::Object) return nullptr;
    for (const codecs::Json::Member& m : message.object) {
        if (m.first == "id") return m.second.kind == codecs::Json::Array || m.second.kind == codecs::Json::Object
                                        ? nullptr
                                        : &m.second;
    }
    return nullptr;
}

bool isNotification(const codecs::Json& message) {
    if (message.kind != codecs::Json::Object) return false;
    for (const codecs::Json::Member& m : message.object) {
        if (m.first == "method") {
            return m.second.kind == codecs::Json::String && m.second.string.starts_with(kNotificationPrefix);
        }
    }
    return false;
}

// An error reply read straight from the JSON text, for messages that never
// became a request document. Nothing when the message has no id or is a
// notification.
std::optional<std::string> errorForJson(const codecs::Json& message, int code, std::string text) {
    if (isNotification(message)) return std::nullopt;
    const codecs::Json* id = idOf(message);
    if (!id) return std::nullopt;
    return errorReply(id->dump(), code, std::move(text));
}

std::string initializeResult(const Reader& request) {
    Log::instance().write("initialize");
    std::optional<std::string> version = request.str(messagePaths().params, "protocolVersion");
    return "\"result\":{\"instructions\":" + quoted(instructions()) +
           ",\"protocolVersion\":" + quoted(version ? std::move(*version) : std::string("2024-11-05")) +
           ",\"capabilities\":{\"tools\":{}},\"serverInfo\":{\"name\":\"skelvane-server\",\"version\":\"0.1.0\"}}}";
}

std::string toolCall(Session& session, const Reader& request) {
    const MessagePaths& p = messagePaths();
    std::optional<std::string> name = request.str(p.params, "name");
    Log& log = Log::instance();
    log.write("tool/call  " + (name ? *name : std::string("(none)")));
    if (!name) return "\"result\":{\"isError\":true,\"content\":[{\"text\":\"missing tool name\",\"type\":\"text\"}]}}";

    if (dispatch_detail::beforeTool) dispatch_detail::beforeTool(*name);
    ToolResult r = callTool(session, *name, request, p.arguments);
    std::string line(r.ok ? "  ok   " : "  ERR  ");
    line.append(r.text, 0, r.text.find('\n'));
    if (r.text.empty()) r.text = r.ok ? "ok" : "error";
    std::string out(r.ok ? "\"result\":{\"content\":[{\"text\":" : "\"result\":{\"isError\":true,\"content\":[{\"text\":");
    out.append(quoted(std::move(r.text)));
    out.append(",\"type\":\"text\"}]}}");
    log.write(line);
    return out;
}

// The reply to a decoded request.
std::optional<std::string> answer(Session& session, const Document& decoded,
                                  const std::vector<double>* valueNumbers) {
    const MessagePaths& p = messagePaths();
    const Reader request{decoded, valueNumbers};
    const std::optional<std::string> method = request.str(p.root, "method");
    const Value* id = request.prop(p.root, "id");
    const std::string idJson = id ? valueJson(*id) : std::string();

    if (!method) {
        if (!id) return std::nullopt;
        return errorReply(idJson, -32600, "invalid request: no method");
    }
    const std::string& m = *method;
    std::string result;
    if (m == "initialize") {
        result = initializeResult(request);
    } else if (m == "ping") {
        result = "\"result\":{}}";
    } else if (m == "tools/list") {
        if (!id) return std::nullopt;
        result = "\"result\":{\"tools\":" + toolCatalogJson() + "}}";
    } else if (m == "tools/call") {
        result = toolCall(session, request);
    } else if (m.starts_with(kNotificationPrefix)) {
        return std::nullopt;
    } else {
        if (!id) return std::nullopt;
        return errorReply(idJson, -32601, "method not found: " + m);
    }
    if (!id) return std::nullopt;
    return replyHead(idJson) + result;
}

// The reply to a message whose handling raised `what`: -32603 with the
// message's id, read again from its text. Nothing when that fails too.
std::optional<std::string> internalError(std::string_view message, const char* what) noexcept {
    try {
        Log::instance().write(std::string("internal error: ") + what);
        std::optional<codecs::Json> json = codecs::Json::parse(message);
        if (!json) return std::nullopt;
        return errorForJson(*json, -32603, "internal error");
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

const std::string& parseErrorReply() {
    static const std::string text = errorReply("null", -32700, "parse error");
    return text;
}

const std::string& batchErrorReply() {
    static const std::string text = errorReply("null", -32600, "invalid request: batches are not served");
    return text;
}

ReadMessage::ReadMessage(std::string_view message) noexcept : message_(message) {
    try {
        read(message);
        if (dispatch_detail::afterRead) dispatch_detail::afterRead(message);
    } catch (const std::exception& e) {
        state_ = State::Failed;
        failure_ = e.what();
    } catch (...) {
        state_ = State::Failed;
        failure_ = "unknown exception";
    }
}

void ReadMessage::read(std::string_view message) {
    // Text that is not JSON gets the parse error; a batch (an array) gets
    // one error that says batches are not served, so that its sender does
    // not wait for replies that never come; a lone scalar has neither id nor
    // method and gets no reply.
    if (!codecs::Json::valid(message)) {
        reply_ = parseErrorReply();
        return;
    }
    if (const std::size_t start = message.find_first_not_of(" \t\r\n");
        start != std::string_view::npos && message[start] == '[') {
        reply_ = batchErrorReply();
        return;
    }
    std::optional<ReadMembers> read = keepReadMembers(message);
    if (!read) return;
    ParseError why;
    std::optional<Document> decoded = wireCodec().decode(read->text, &why);
    if (!decoded) {
        // A member that dispatch reads cannot be mapped: -32600 with the
        // message's id, read from the members kept (the same id).
        std::optional<codecs::Json> json = codecs::Json::parse(read->text);
        if (json) reply_ = errorForJson(*json, -32600, "invalid request: " + why.message);
        return;
    }
    request_ = std::move(decoded);
    valueNumbers_ = std::move(read->valueNumbers);
    state_ = State::Request;
}

std::optional<std::string> dispatch(Session& session, ReadMessage&& read) {
    std::optional<std::string> reply;
    switch (read.state_) {
        case ReadMessage::State::Answered:
            reply = std::move(read.reply_);
            break;
        case ReadMessage::State::Failed:
            reply = internalError(read.message_, read.failure_.c_str());
            break;
        case ReadMessage::State::Request:
            try {
                reply = answer(session, *read.request_, read.valueNumbers_ ? &*read.valueNumbers_ : nullptr);
            } catch (const std::exception& e) {
                reply = internalError(read.message_, e.what());
            } catch (...) {
                reply = internalError(read.message_, "unknown exception");
            }
            break;
    }
    // File names and document texts may hold bytes that are no UTF-8; the
    // reply shows them as U+FFFD, so that a client that reads JSON strictly
    // as UTF-8 can read it. The JSON around them is ASCII.
    if (reply) *reply = validUtf8(std::move(*reply));
    return reply;
}

std::optional<std::string> dispatch(Session& session, std::string_view message) {
    return dispatch(session, ReadMessage(message));
}

}  // namespace qserver
