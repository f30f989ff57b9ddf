#include "server/Dispatch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

#include "core/codecs/Json.h"
#include "core/codecs/JsonCodec.h"
#include "core/formats/Serialize.h"
#include "server/Tools.h"

namespace qserver {

using skelvane::DType;
using skelvane::Element;
using skelvane::ParseError;
using skelvane::Property;
namespace codecs = skelvane::codecs;

namespace dispatch_detail {
void (*beforeTool)(const std::string& name) = nullptr;
}

namespace {

const codecs::JsonCodec& jsonCodec() {
    static const codecs::JsonCodec codec;
    return codec;
}

// Request paths read on every message, parsed once.
struct Paths {
    Path root = P("/root");
    Path params = P("/root/params");
    Path arguments = P("/root/params/arguments");
};

const Paths& paths() {
    static const Paths p;
    return p;
}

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

// Replies are written straight in the form that the JSON document mapping
// gives a reply document (members of an object: scalars by name, then
// containers in the order added), without building the document: "id",
// "jsonrpc", then "result" or "error".

std::string quoted(std::string text) {
    codecs::Json j;
    j.kind = codecs::Json::String;
    j.string = std::move(text);
    return j.dump();
}

// A property value as the mapping writes it.
std::string valueJson(const Value& v) {
    codecs::Json j;
    if (v.shape.empty() && v.dtype == DType::Float64 && v.data.size() == sizeof(double)) {
        j.kind = codecs::Json::Number;
        std::memcpy(&j.number, v.data.data(), sizeof(double));
    } else if (v.shape.empty() && v.dtype == DType::Bool && v.data.size() == 1) {
        j.kind = codecs::Json::Bool;
        j.boolean = v.data[0] != 0;
    } else if (v.shape.empty() && v.dtype == DType::Str && !v.strings.empty()) {
        j.kind = codecs::Json::String;
        j.string = v.strings.front();
    } else if (!(v.dtype == DType::Str && v.shape.size() == 1 && v.shape[0] == 0)) {
        // Any other value: through the mapping itself.
        Builder b;
        b.put(paths().root, "v", v);
        std::string text = b.toJson();  // {"v":...}
        return text.substr(5, text.size() - 6);
    }
    return j.dump();
}

// The opening of a reply up to its "result" or "error" member.
std::string head(const std::string& idJson) {
    std::string out;
    out.reserve(64);
    out.append("{\"id\":");
    out.append(idJson);
    out.append(",\"jsonrpc\":\"2.0\",");
    return out;
}

std::string errorReply(const std::string& idJson, int code, std::string message) {
    return head(idJson) + "\"error\":{\"code\":" + std::to_string(code) + ",\"message\":" +
           quoted(std::move(message)) + "}}";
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

// A message that the document mapping could not decode: valid JSON that it
// cannot represent gets -32600 with its id, anything else the parse error.
std::optional<std::string> unreadable(std::string_view message, const ParseError& why) {
    std::optional<codecs::Json> json = codecs::Json::parse(message);
    if (!json) return parseErrorReply();
    return errorForJson(*json, -32600, "invalid request: " + why.message);
}

std::string initializeResult(const Reader& request) {
    Log::instance().write("initialize");
    std::optional<std::string> version = request.str(paths().params, "protocolVersion");
    return "\"result\":{\"instructions\":" + quoted(instructions()) +
           ",\"protocolVersion\":" + quoted(version ? std::move(*version) : std::string("2024-11-05")) +
           ",\"capabilities\":{\"tools\":{}},\"serverInfo\":{\"name\":\"skelvane-server\",\"version\":\"0.1.0\"}}}";
}

std::string toolCall(Session& session, const Reader& request) {
    const Paths& p = paths();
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

std::optional<std::string> dispatchMessage(Session& session, std::string_view message) {
    ParseError why;
    std::optional<Document> decoded = jsonCodec().decode(message, &why);
    if (!decoded) return unreadable(message, why);

    const Paths& p = paths();
    const Reader request{*decoded};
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
    return head(idJson) + result;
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

// Writes `text` and a line feed in one call (continued when the output takes
// only part); false when the output is gone.
bool writeLine(int fd, const std::string& text) {
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&newline, 1}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t k = ::writev(fd, part, count);
        if (k < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Output in non-blocking mode: wait until it takes more.
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, -1);
                continue;
            }
            return false;
        }
        size_t done = static_cast<size_t>(k);
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Log

Log& Log::instance() {
    static Log log;
    return log;
}

void Log::write(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    if (!out) return;
    // The stamp changes once a second; it is formatted only then.
    if (now != stampTime_) {
        std::tm local{};
        if (!localtime_r(&now, &local) || std::strftime(stamp_, sizeof stamp_, "%H:%M:%S", &local) == 0) {
            std::strcpy(stamp_, "00:00:00");
        }
        stampTime_ = now;
    }
    pending_.push_back('[');
    pending_.append(stamp_);
    pending_.append("] ");
    pending_.append(message);
    pending_.push_back('\n');
    if (!held_ || pending_.size() >= (64u << 10)) flushLocked();
}

void Log::hold(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    held_ = on;
    if (!on) flushLocked();
}

void Log::flushLocked() {
    if (pending_.empty()) return;
    if (out) {
        std::fwrite(pending_.data(), 1, pending_.size(), out);
        std::fflush(out);
    }
    pending_.clear();
    if (pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Reader and Builder

Path P(std::string_view text) {
    std::optional<Path> p = Path::parse(text);
    if (!p) throw std::invalid_argument("malformed fixed path: " + std::string(text));
    return std::move(*p);
}

std::optional<std::string> Reader::str(const Path& path, const std::string& key) const {
    const Value* v = prop(path, key);
    if (!v || v->dtype != DType::Str || !v->shape.empty()) return std::nullopt;
    return v->strings.empty() ? std::string() : v->strings.front();
}

const Value* Reader::prop(const Path& path, const std::string& key) const {
    const Element* e = doc.element(path);
    if (!e) return nullptr;
    auto it = e->properties.find(key);
    return it == e->properties.end() ? nullptr : &it->second.value;
}

Builder::Builder() { doc.append(paths().root, "object"); }

Path Builder::object(const Path& parent, const std::string& name) {
    Path p = parent.child(name);
    doc.append(p, "object");
    return p;
}

Path Builder::array(const Path& parent, const std::string& name) {
    Path p = parent.child(name);
    doc.append(p, "array");
    return p;
}

void Builder::set(const Path& path, const std::string& key, std::string text) {
    put(path, key, Value(std::move(text)));
}

void Builder::put(const Path& path, const std::string& key, Value value) {
    Element* e = doc.element(path);
    if (!e) return;
    e->properties.insert_or_assign(key, Property{std::move(value), std::nullopt, std::string()});
}

std::string Builder::toJson() const { return *jsonCodec().encode(doc); }

// ---------------------------------------------------------------------------
// Dispatch

const std::string& parseErrorReply() {
    static const std::string text = errorReply("null", -32700, "parse error");
    return text;
}

std::optional<std::string> dispatch(Session& session, std::string_view message) {
    try {
        return dispatchMessage(session, message);
    } catch (const std::exception& e) {
        return internalError(message, e.what());
    } catch (...) {
        return internalError(message, "unknown exception");
    }
}

// ---------------------------------------------------------------------------
// Standard-input mode

int serveStdio(Session& session, int inFd, int outFd) {
    Log& log = Log::instance();
    log.write("skelvane-server 0.1.0 \u2014 listening on stdio (JSON-RPC; logs on stderr)");

    std::string line;
    bool oversized = false;  // the current line passed the cap; its bytes are dropped
    bool outputOpen = true;

    // Answers one complete line; false when the output is gone. `more` tells
    // that the next line is already at hand, so log lines may wait for it.
    auto answer = [&](bool more) -> bool {
        log.hold(more);
        std::optional<std::string> reply;
        const std::string* text = nullptr;
        if (oversized) {
            text = &parseErrorReply();
        } else if (!line.empty()) {
            reply = dispatch(session, line);
            if (reply) text = &*reply;
        }
        line.clear();
        oversized = false;
        return !text || writeLine(outFd, *text);
    };

    char buf[1 << 16];
    while (outputOpen) {
        log.hold(false);  // nothing is held while waiting for input
        const ssize_t n = ::read(inFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Input handed over in non-blocking mode: wait until it is readable.
            pollfd wait{inFd, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        if (n <= 0) break;
        const char* p = buf;
        const char* const end = buf + n;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        while (p < end) {
            const char* stop = nl ? nl : end;
            const size_t len = static_cast<size_t>(stop - p);
            if (!oversized) {
                if (line.size() + len > kMaxMessageBytes) {
                    oversized = true;
                    line.clear();
                    line.shrink_to_fit();
                } else {
                    try {
                        line.append(p, len);
                    } catch (const std::bad_alloc&) {
                        // No room for the line: it is answered as unreadable.
                        oversized = true;
                        line.clear();
                        line.shrink_to_fit();
                    }
                }
            }
            p = stop;
            if (!nl) break;
            ++p;
            nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!answer(nl != nullptr)) {
                outputOpen = false;
                break;
            }
        }
    }
    if (outputOpen && (!line.empty() || oversized)) outputOpen = answer(false);
    if (!outputOpen) log.write("standard output closed; stopping");
    log.hold(false);
    return 0;
}

// ---------------------------------------------------------------------------
// Command line and start-up

int readCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& message) {
    static const char* const kUsage =
        "usage: skelvane-server [--root <dir>] [--http <port> (--token <tok> | --token-file <path>)] "
        "[<document.quelma|.quelm>]";
    out = CommandLine{};
    if (args.empty()) {
        message = kUsage;
        return 2;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool hasValue = i + 1 < args.size();
        if (hasValue && word == "--root") {
            out.root = args[++i];
        } else if (hasValue && word == "--http") {
            const long v = std::strtol(args[++i].c_str(), nullptr, 10);
            out.port = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(v)));
        } else if (hasValue && word == "--token") {
            out.token = args[++i];
        } else if (hasValue && word == "--token-file") {
            const std::string& file = args[++i];
            std::optional<std::string> content = readFile(file);
            if (!content) {
                message = "skelvane-server: cannot read token file " + file;
                return 2;
            }
            while (!content->empty()) {
                const char c = content->back();
                if (c != '\n' && c != '\r' && c != '\t' && c != ' ') break;
                content->pop_back();
            }
            out.token = std::move(*content);
        } else if (out.document.empty()) {
            out.document = word;
        }
    }
    if (out.document.empty() && out.root.empty()) {
        message = kUsage;
        return 2;
    }
    return 0;
}

int openSession(Session& session, const CommandLine& cl, std::string& message) {
    session = Session{};
    session.root = cl.root;
    if (cl.document.empty()) return 0;

    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(cl.document, ec);
    session.path = ec ? cl.document : absolute.string();

    std::optional<std::string> bytes = readFile(session.path);
    if (!bytes) return 0;  // a new document under that path
    ParseError why;
    std::optional<Document> doc = skelvane::deserialize(*bytes, &why);
    if (!doc) {
        message = "skelvane-server: cannot open " + cl.document + ": " + why.message;
        return 1;
    }
    session.doc = std::move(*doc);
    return 0;
}

}  // namespace qserver
