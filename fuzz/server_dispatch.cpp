// Fuzz target for the server's message handling: each input is a sequence of
// request lines run against one session. Every line gets at most one reply,
// and a reply is one line of valid UTF-8 JSON, an object with "jsonrpc"
// "2.0"; a batch gets the one batch error. File tools are confined to a
// private directory, emptied after every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/Json.h"
#include "server/Dispatch.h"
#include "server/Log.h"
#include "server/Session.h"
#include "server/ValidUtf8.h"
#include "tests/support/TempDir.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

namespace fs = std::filesystem;

// The directory the file tools are confined to, removed at exit.
const std::string& sandbox() {
    // Saves flush to the disk; on a memory file system that costs little.
    static const skelvane::test::TempDir box("qserver-fuzz", [] {
        std::error_code ec;
        return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    }());
    static const std::string dir = box.str();
    return dir;
}

// A small document for the tools to work on: a parent with a child, a few
// properties, a connection and a glob link.
skelvane::Document seed() {
    using skelvane::Path;
    skelvane::Document doc;
    doc.append(Path("/a"), "group").set("x", skelvane::Value(1.5f));
    doc.append(Path("/a/b"), "node").set("s", skelvane::Value(std::string("t")));
    doc.append(Path("/c"), "node").set("v", skelvane::Value(1.f, 2.f, 3.f));
    doc.connect(Path("/a.out"), Path("/c.in"));
    doc.addGlobLink(Path("/a/b.o"), "/*.g");
    return doc;
}

void checkReply(const std::string& reply) {
    check(reply.find('\n') == std::string::npos);
    check(qserver::validUtf8(reply) == reply);
    const std::optional<skelvane::codecs::Json> json = skelvane::codecs::Json::parse(reply);
    check(json && json->kind == skelvane::codecs::Json::Object);
    bool version = false;
    for (const auto& [key, value] : json->object) {
        if (key == "jsonrpc") version = value.kind == skelvane::codecs::Json::String && value.string == "2.0";
    }
    check(version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::Document base = seed();
    qserver::Log::instance().out = nullptr;

    qserver::Session session;
    session.doc = base;
    session.root = sandbox();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.empty()) continue;
        const std::optional<std::string> reply = qserver::dispatch(session, line);
        if (reply) checkReply(*reply);
        // A batch gets its one error, whatever it holds.
        const std::size_t start = line.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && line[start] == '[' && skelvane::codecs::Json::valid(line))
            check(reply && *reply == qserver::batchErrorReply());
    }

    std::error_code ec;
    std::vector<fs::path> made;
    for (fs::directory_iterator it(sandbox(), ec), end; !ec && it != end; it.increment(ec)) made.push_back(it->path());
    for (const fs::path& p : made) fs::remove_all(p, ec);
    return 0;
}
