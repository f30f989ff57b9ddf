/*
 * Writes pieces of reply text in the form the JSON document mapping would give. valueJson writes
 * scalar numbers, booleans and strings straight through a Json value, and sends any other value
 * through a one-member Builder reply, cutting out the member's text. replyHead opens a reply with
 * its id and version, so a caller appends "result" or "error" and the closing brace; errorReply
 * does that for an error.
 */
#include "server/ReplyText.h"

#include <cstring>
#include <utility>

#include "core/codecs/Json.h"
#include "server/Message.h"

namespace qserver {

using skelvane::DType;
namespace codecs = skelvane::codecs;

std::string quoted(std::string text) {
    codecs::Json j;
    j.kind = codecs::Json::String;
    j.string = std::move(text);
    return j.dump();
}

std::string valueJson(const Value& v) {
    codecs::Json j;
    // A plain Float64 scalar of exactly eight bytes; memcpy reads it without relying on the
    // buffer's alignment.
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
        b.put(messagePaths().root, "v", v);
        std::string text = b.toJson();  // {"v":...}, or null when nested too deep to write
        // Cuts the 5-byte prefix {"v": and the closing brace, e.g. {"v":[1,2]} (11 bytes) gives
        // substr(5, 5) = [1,2]; the text "null" is 4 bytes and so gives null.
        return text.size() > 6 ? text.substr(5, text.size() - 6) : std::string("null");
    }
    return j.dump();
}

std::string replyHead(const std::string& idJson) {
    std::string out;
    out.reserve(64);
    out.append("{\"id\":");
    out.append(idJson);
    out.append(",\"jsonrpc\":\"2.0\",");
    return out;
}

std::string errorReply(const std::string& idJson, int code, std::string message) {
    return replyHead(idJson) + "\"error\":{\"code\":" + std::to_string(code) + ",\"message\":" +
           quoted(std::move(message)) + "}}";
}

}  // namespace qserver
