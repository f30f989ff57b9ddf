/*
 * Tests the server's message handling from one JSON-RPC line up to the process start.
 * `dispatch(session, line)` turns a line into an optional reply and shares one `Session` across
 * the sends of a test, so each case can build on the ones before it. `serveStdio` drives
 * `dispatch` over file descriptors, `HttpServer` with `dispatchHandler` does the same over HTTP,
 * and `readCommandLine` with `openSession` prepares the session. The tests share the `Log`
 * singleton's `out` stream and the `dispatch_detail` hooks `beforeTool` and `afterRead`. Each test
 * must put these back, as the fixture's `TearDown` and the `Unhook` guard do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/codecs/Json.h"
#include "server/CommandLine.h"
#include "server/Dispatch.h"
#include "server/HttpMode.h"
#include "server/HttpServer.h"
#include "server/Log.h"
#include "server/Message.h"
#include "server/StdioLoop.h"
#include "server/Tools.h"
#include "tests/support/Files.h"
#include "tests/support/LogLines.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Replies.h"
#include "tests/support/TempDir.h"

namespace {

using qserver::dispatch;
using qserver::Session;
using skelvane::test::errorReply;
using skelvane::test::kBatchReply;
using skelvane::test::kParseErrorReply;
using skelvane::test::pingReply;
using skelvane::test::TempDir;
using skelvane::test::toolErrorReply;
using skelvane::test::toolReply;
namespace fs = std::filesystem;

// Captures the log for the lifetime of the object.
class LogCapture {
public:
    // Saves the current stream before putting the temporary file in its place. Inside a
    // `DispatchTest` the saved stream is the fixture's nullptr, which the destructor puts back.
    LogCapture() : file_(std::tmpfile()) {
        saved_ = qserver::Log::instance().out;
        qserver::Log::instance().out = file_;
    }
    // The old stream is restored before the file is closed, so no log line written in between can
    // reach a closed `FILE`.
    ~LogCapture() {
        qserver::Log::instance().out = saved_;
        std::fclose(file_);
    }
    // The log lines without their "[HH:MM:SS] " stamps.
    std::vector<std::string> lines() {
        // The flush pushes buffered log writes to the file, and the rewind starts reading from the
        // beginning. Each call therefore returns every line since the capture began, not just the
        // new ones.
        std::fflush(file_);
        std::rewind(file_);
        char buf[4096];
        std::string all;
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) all.append(buf, n);
        return skelvane::test::logMessages(all);
    }

private:
    // Owned by this object and closed in the destructor.
    std::FILE* file_;
    // The stream that was in place before, which this object does not own; it may be nullptr.
    std::FILE* saved_;
};

// Log lines are dropped unless a test captures them.
class DispatchTest : public ::testing::Test {
protected:
    // `TearDown` puts the saved stream back. A `LogCapture` made inside a test replaces the
    // nullptr set here and restores it when it goes.
    void SetUp() override {
        saved_ = qserver::Log::instance().out;
        qserver::Log::instance().out = nullptr;
    }
    void TearDown() override {
        qserver::Log::instance().out = saved_;
        // Clears a hook left by a test such as `ExceptionBecomesInternalError`, so later tests
        // don't throw from it. `afterRead` is not cleared here; the test that sets it clears it
        // itself.
        qserver::dispatch_detail::beforeTool = nullptr;
    }
    // `nullopt` means no reply is due, as for notifications or requests without a usable id. It is
    // not an error.
    std::optional<std::string> send(const std::string& line) { return dispatch(session, line); }

    // One session for all sends of a test: elements defined by one case are seen by the later
    // ones.
    Session session;
    std::FILE* saved_ = nullptr;
};

// An empty `reply` expects that no reply is written at all.
struct ReplyCase {
    std::string line;
    std::optional<std::string> reply;
};

// Numbers in ids are re-encoded, so `7.0` comes back as `7` and `1e20` as `1e+20`. In the nesting
// cases, "[" plus 200 "[" opens 201 arrays, which still parses (batch reply), while 202 levels
// give the parse error. A non-JSON `jsonrpc` value or a missing one is still answered.
TEST_F(DispatchTest, ReplyTable) {
    const std::vector<ReplyCase> cases = {
        // ids of every JSON kind come back as decoded and re-encoded
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":0,"method":"ping"})", R"({"id":0,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":7.0,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-3,"method":"ping"})", R"({"id":-3,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":1e20,"method":"ping"})", R"({"id":1e+20,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", R"({"id":true,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":false,"method":"ping"})", R"({"id":false,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a\"b\n","method":"ping"})", R"({"id":"a\"b\n","jsonrpc":"2.0","result":{}})"},
        {R"({"id":4,"method":"ping","jsonrpc":"1.0"})", R"({"id":4,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":4,"method":"ping"})", R"({"id":4,"jsonrpc":"2.0","result":{}})"},
        // no id, or an id that is an object or an array: no reply
        {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"nope"})", std::nullopt},
        {R"({"jsonrpc":"2.0"})", std::nullopt},
        // notifications
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":5,"method":"notifications/"})", std::nullopt},
        // invalid requests and unknown methods
        {R"({"id":2})", R"({"id":2,"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: no method"}})"},
        {R"({"id":2,"method":3})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: no method"}})"},
        {R"({"id":2,"method":null})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: no method"}})"},
        {R"({"id":2,"method":["ping"]})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: no method"}})"},
        {R"({"id":2,"method":""})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: "}})"},
        {R"({"id":2,"method":"PING"})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: PING"}})"},
        {R"({"id":2,"method":"notifications"})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: notifications"}})"},
        {R"({"id":2,"method":"resources/list"})",
         R"({"id":2,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: resources/list"}})"},
        // a batch gets one error, whatever it holds; a lone scalar has
        // neither id nor method
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kBatchReply},
        {R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])", kBatchReply},
        {"[]", kBatchReply},
        {" \t[1, \"x\"] ", kBatchReply},
        {"[" + std::string(200, '[') + std::string(201, ']'), kBatchReply},
        {"[" + std::string(201, '[') + std::string(202, ']'), kParseErrorReply},
        {"5", std::nullopt},
        {R"("ping")", std::nullopt},
        // text that is not JSON
        {"ping", kParseErrorReply},
        {" ", kParseErrorReply},
        {"\r", kParseErrorReply},
        {R"({"id":1,"method":"ping"} x)", kParseErrorReply},
        {R"({"id":1,"method":"ping",})", kParseErrorReply},
        {"\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", kParseErrorReply},
        // a key that cannot name an element, holding a scalar
        {R"({"id":3,"method":"ping","params":{"_meta":{"x-y":1}}})", R"({"id":3,"jsonrpc":"2.0","result":{}})"},
    };
    // The streamed line names the failing case in the test output.
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(send(c.line), c.reply) << c.line;
    }
}

// The `define_element` with id 3 creates `/m` for the later `get_element` and `set_property`
// calls. With `"dtype":"int"`, the infinite `1e400` is stored as the largest int64,
// 9223372036854775807, as case 14 shows.
TEST_F(DispatchTest, UnnameableKeysInMembersNeverReadDoNotMatter) {
    // Objects and arrays under keys that the document mapping cannot name
    // ("_meta" of MCP clients, at top level, in params or beside the
    // arguments) are answered as if they were not there. The cases run in
    // order on one session.
    LogCapture log;
    // Used as a whole `"key":value` member, spliced in after a comma or before a closing brace.
    const std::string& meta = skelvane::test::kRelatedTaskMeta;
    const std::vector<ReplyCase> cases = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping",)" + meta + "}", pingReply("1")},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{)" + meta + "}}", pingReply("2")},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"define_element",)"
         R"("arguments":{"path":"/m","type":"t"},)" + meta + "}}",
         toolReply(3, "defined /m [t]")},
        {R"({"jsonrpc":"2.0","id":4,)" + meta + R"(,"method":"tools/call","params":{)" + meta +
             R"(,"name":"get_element","arguments":{"path":"/m"}}})",
         toolReply(4, "path: /m\ntype: t\nproperties:\nmetadata:\nchildren:\n")},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{)" + meta + "}}",
         skelvane::test::toolListReply("5")},
        {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":"2025-06-18",)" + meta + "}}",
         skelvane::test::initializeReply("6", "2025-06-18")},
        {R"({"id":7,"method":"ping","params":{"_meta":{"x-y":{}}}})", pingReply("7")},
        {R"({"id":8,"method":"tools/call","params":{"":[1]}})", toolErrorReply(8, "missing tool name")},
        // read members spelt with escapes, repeated keys, blanks anywhere
        {R"({"\u0069d":9,"m\u0065thod":"ping","x-y":[{}]})", pingReply("9")},
        {R"({"id":10,"method":"nope","x-y":{},"method":"ping"})", pingReply("10")},
        {"{ \"id\" : 11 ,\n\"method\"\t: \"ping\" , \"a b\" : [ { } ] }\r", pingReply("11")},
        // array params: nothing in them is read
        {R"({"id":12,"method":"initialize","params":[{"a-b":{}}]})",
         skelvane::test::initializeReply("12", "2024-11-05")},
        // argument values arrive exactly as written (1e400 is infinite)
        {R"({"id":13,"method":"tools/call",)" + meta +
             R"(,"params":{"name":"set_property","arguments":{"path":"/m","name":"n","value":1e400,"dtype":"int"}}})",
         toolReply(13, "set /m.n")},
        {R"({"id":14,"method":"tools/call",)" + meta + R"(,"params":{"name":"get_element","arguments":{"path":"/m"}}})",
         toolReply(14, "path: /m\ntype: t\nproperties:\n  n : int64 = 9223372036854775807\nmetadata:\nchildren:\n")},
        // no id or a notification: no reply, and a tool still runs
        {R"({"method":"tools/call",)" + meta +
             R"(,"params":{"name":"define_element","arguments":{"path":"/q","type":"t"}}})",
         std::nullopt},
        {R"({"id":15,"method":"notifications/cancelled","params":{)" + meta + "}}", std::nullopt},
        {R"({"id":{"a-b":{}},"method":"ping",)" + meta + "}", std::nullopt},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(send(c.line), c.reply) << c.line;
    }
    // No reply was due for the id-less call, yet its tool ran and defined `/q`.
    EXPECT_TRUE(session.doc.has(skelvane::Path("/q")));
    const std::vector<std::string> lines = log.lines();
    // Two `initialize` lines, from ids 6 and 12, and one `ok` line for `/q`. Each case below also
    // logs its own lines, so exact counts catch a tool that runs twice or not at all.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "initialize"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  ok   defined /q [t]"), 1);
}

// The last three cases have no usable id or are notifications, so even a refused key gives no
// reply.
TEST_F(DispatchTest, UnnameableKeyInAReadMemberGetsInvalidRequest) {
    // Inside the members that dispatch reads (the tool arguments above all),
    // such a key still refuses the request, with its own id when it has one.
    const std::string& badKey = skelvane::test::kUnnameableKeyMessage;
    const std::vector<ReplyCase> cases = {
        {R"({"id":1,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/m","_meta":{"x-y":{}}}}})",
         errorReply("1", -32600, badKey)},
        {R"({"id":"s","_meta":{"a.b":{}},"method":"tools/call","params":{"name":"describe","arguments":{"":[1]}}})",
         errorReply(R"("s")", -32600, badKey)},
        {R"({"id":2,"method":{"a-b":{}}})", errorReply("2", -32600, badKey)},
        {R"({"id":3,"method":"tools/call","params":{"name":{"a-b":[]}}})", errorReply("3", -32600, badKey)},
        {R"({"id":4,"method":"initialize","params":{"protocolVersion":{"x y":{}}}})",
         errorReply("4", -32600, badKey)},
        {R"({"method":"tools/call","params":{"name":"describe","arguments":{"a-b":{}}}})", std::nullopt},
        {R"({"id":5,"method":"notifications/x","params":{"arguments":{"a-b":{}}}})", std::nullopt},
        {R"({"id":{"k":1},"method":"tools/call","params":{"arguments":{"a-b":{}}}})", std::nullopt},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(send(c.line), c.reply) << c.line;
    }
}

// The reply that the JSON document mapping makes of a reply document.
std::string mappedToolReply(const skelvane::Value& id, const std::string& text, bool failed) {
    // Builds the reply as a document through `Builder`, as the reference that directly written
    // replies are compared against. `isError` is set only for failures, and `content` is an array
    // whose one item is the object named "0".
    qserver::Builder b;
    const skelvane::Path root = qserver::P("/root");
    b.set(root, "jsonrpc", "2.0");
    b.put(root, "id", id);
    const skelvane::Path result = b.object(root, "result");
    if (failed) b.put(result, "isError", skelvane::Value(true));
    const skelvane::Path item = b.object(b.array(result, "content"), "0");
    b.set(item, "type", "text");
    b.set(item, "text", text);
    return b.toJson();
}

// `value` holds a quote, a backslash, a slash, control bytes, DEL and multi-byte UTF-8. `v.dump()`
// escapes it as a JSON string, which is used both as a metadata value and, further down, as a
// string id.
TEST_F(DispatchTest, RepliesMatchTheDocumentMapping) {
    // Replies are written directly; they must equal what the mapping makes of
    // the reply document, for ids of every kind and texts of any bytes.
    const std::string value = "q\"b\\s/\x01\x1f\x7f\t\r\n\b\f \xC3\xA9 \xE2\x80\x94 end";
    skelvane::codecs::Json v;
    v.kind = skelvane::codecs::Json::String;
    v.string = value;
    send(R"({"id":1,"method":"tools/call","params":{"name":"define_element","arguments":{"path":"/a","type":"t"}}})");
    send(R"({"id":1,"method":"tools/call","params":{"name":"set_metadata","arguments":{"path":"/a","key":"k","value":)" +
         v.dump() + "}}}");
    const std::string text = "path: /a\ntype: t\nproperties:\nmetadata:\n  k = " + value + "\nchildren:\n";

    // The JSON `null` id is expected to map to a `Str` value of shape `{0}` with no data.
    skelvane::Value null;
    null.dtype = skelvane::DType::Str;
    null.shape = {0};
    null.data.clear();
    // Covers negative zero, exponents and -123456789012345678. That last one is above 2^53 in
    // size, so it keeps its digits only as an int64, not as a double.
    const std::vector<std::pair<std::string, skelvane::Value>> ids = {
        {"0", skelvane::Value(0.0)},
        {"-0.0", skelvane::Value(-0.0)},
        {"0.1", skelvane::Value(0.1)},
        {"1e300", skelvane::Value(1e300)},
        {"-123456789012345678", skelvane::Value(int64_t(-123456789012345678))},
        {"true", skelvane::Value(true)},
        {"null", null},
        {v.dump(), skelvane::Value(value)},
    };
    // Each id is tried with a found element (a plain result) and a missing one (a result with
    // `isError`).
    for (const auto& [idText, id] : ids) {
        EXPECT_EQ(send(R"({"id":)" + idText + R"(,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/a"}}})"),
                  mappedToolReply(id, text, false))
            << idText;
        EXPECT_EQ(send(R"({"id":)" + idText + R"(,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/b"}}})"),
                  mappedToolReply(id, "no element at /b", true))
            << idText;
    }
}

// Counting the outer object, the brackets nest 211 levels deep. Depth is refused as a parse error,
// not as an invalid request, even though the excess lies only in `params`.
TEST_F(DispatchTest, TooDeepIsAParseError) {
    std::string deep = R"({"id":1,"method":"ping","params":)";
    for (int i = 0; i < 210; ++i) deep += "[";
    for (int i = 0; i < 210; ++i) deep += "]";
    deep += "}";
    EXPECT_EQ(send(deep), kParseErrorReply);
}

// A string `protocolVersion` is echoed back, even an empty one. A missing one, a number, or array
// `params` falls back to "2024-11-05". The id-less call gets no reply but is still logged, which
// makes six lines for six sends.
TEST_F(DispatchTest, Initialize) {
    LogCapture log;
    auto reply = [](const char* version) { return skelvane::test::initializeReply("7", version); };
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":7,"method":"initialize"})"), reply("2024-11-05"));
    EXPECT_EQ(send(R"({"id":7,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"),
              reply("2025-06-18"));
    EXPECT_EQ(send(R"({"id":7,"method":"initialize","params":{"protocolVersion":""}})"), reply(""));
    EXPECT_EQ(send(R"({"id":7,"method":"initialize","params":{"protocolVersion":3}})"), reply("2024-11-05"));
    EXPECT_EQ(send(R"({"id":7,"method":"initialize","params":["2025"]})"), reply("2024-11-05"));
    EXPECT_EQ(send(R"({"method":"initialize"})"), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>(6, "initialize"));
}

// A tool's failure is a result carrying `isError`, not a JSON-RPC error. A missing or non-string
// name is logged as "(none)" with no `ok`/`ERR` line after it. Only the first line of a tool's
// text reaches the log ("path: /a").
TEST_F(DispatchTest, ToolCallReplies) {
    LogCapture log;
    EXPECT_EQ(send(R"({"id":1,"method":"tools/call","params":{"name":"define_element","arguments":{"path":"/a","type":"t"}}})"),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"defined /a [t]","type":"text"}]}})");
    EXPECT_EQ(send(R"({"id":2,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/b"}}})"),
              R"({"id":2,"jsonrpc":"2.0","result":{"isError":true,"content":[{"text":"no element at /b","type":"text"}]}})");
    EXPECT_EQ(send(R"({"id":3,"method":"tools/call"})"),
              R"({"id":3,"jsonrpc":"2.0","result":{"isError":true,"content":[{"text":"missing tool name","type":"text"}]}})");
    EXPECT_EQ(send(R"({"id":4,"method":"tools/call","params":{"name":5}})"),
              R"({"id":4,"jsonrpc":"2.0","result":{"isError":true,"content":[{"text":"missing tool name","type":"text"}]}})");
    EXPECT_EQ(send(R"({"id":5,"method":"tools/call","params":{"name":"Describe"}})"),
              R"({"id":5,"jsonrpc":"2.0","result":{"isError":true,"content":[{"text":"unknown tool: Describe","type":"text"}]}})");
    EXPECT_EQ(send(R"({"id":6,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/a"}}})"),
              R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"path: /a\ntype: t\nproperties:\nmetadata:\nchildren:\n","type":"text"}]}})");
    const std::vector<std::string> expected = {
        "tool/call  define_element", "  ok   defined /a [t]", "tool/call  get_element", "  ERR  no element at /b",
        "tool/call  (none)",         "tool/call  (none)",     "tool/call  Describe",    "  ERR  unknown tool: Describe",
        "tool/call  get_element",    "  ok   path: /a",
    };
    EXPECT_EQ(log.lines(), expected);
}

// Without an id the tool still runs and logs both lines; only the reply is withheld.
TEST_F(DispatchTest, ToolCallWithoutIdRunsTheTool) {
    LogCapture log;
    EXPECT_EQ(send(R"({"method":"tools/call","params":{"name":"define_element","arguments":{"path":"/q","type":"t"}}})"),
              std::nullopt);
    EXPECT_TRUE(session.doc.has(skelvane::Path("/q")));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"tool/call  define_element", "  ok   defined /q [t]"}));
}

// Neither message of the batch runs: the document stays empty and nothing is logged.
TEST_F(DispatchTest, BatchRunsNoneOfItsMessages) {
    LogCapture log;
    EXPECT_EQ(send(R"([{"id":1,"method":"tools/call","params":{"name":"define_element","arguments":{"path":"/q","type":"t"}}},)"
                   R"({"method":"tools/call","params":{"name":"define_element","arguments":{"path":"/r","type":"t"}}}])"),
              kBatchReply);
    EXPECT_TRUE(session.doc.r().elements.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// `toolListReply` takes the id as JSON text, so a string id is passed with its quotes.
TEST_F(DispatchTest, CatalogGoldenBytes) {
    // The catalog exactly as the assistant receives it.
    const std::string expected = skelvane::test::toolListReply("7");
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"), expected);
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{}})"), expected);
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":"x","method":"tools/list"})"), skelvane::test::toolListReply(R"("x")"));
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","method":"tools/list"})"), std::nullopt);
}

// The catalog holds 17 tools.
TEST_F(DispatchTest, CatalogMatchesItsBuilder) {
    // The cached text is what the builder makes of the table.
    const std::string& kCatalog = skelvane::test::toolCatalogGolden();
    qserver::Builder b;
    const skelvane::Path tools = b.array(qserver::P("/root"), "tools");
    qserver::buildToolCatalog(b, tools);
    EXPECT_EQ(b.toJson(), R"({"tools":)" + kCatalog + "}");
    EXPECT_EQ(qserver::toolCatalogJson(), kCatalog);
    std::optional<skelvane::codecs::Json> parsed = skelvane::codecs::Json::parse(kCatalog);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->array.size(), 17u);
}

// `beforeTool` gets the tool name before the tool runs. A `std::exception` is logged by its
// `what()` text, and any other thrown value as "unknown exception". Without an id the error is
// logged but not answered.
TEST_F(DispatchTest, ExceptionBecomesInternalError) {
    LogCapture log;
    qserver::dispatch_detail::beforeTool = [](const std::string& name) {
        if (name == "describe") throw std::bad_alloc();
        if (name == "get_element") throw 42;
    };
    EXPECT_EQ(send(R"({"id":9,"method":"tools/call","params":{"name":"describe"}})"),
              R"({"id":9,"jsonrpc":"2.0","error":{"code":-32603,"message":"internal error"}})");
    EXPECT_EQ(send(R"({"id":"k","method":"tools/call","params":{"name":"get_element"}})"),
              R"({"id":"k","jsonrpc":"2.0","error":{"code":-32603,"message":"internal error"}})");
    EXPECT_EQ(send(R"({"method":"tools/call","params":{"name":"describe"}})"), std::nullopt);
    // The server goes on.
    EXPECT_EQ(send(R"({"id":10,"method":"ping"})"), R"({"id":10,"jsonrpc":"2.0","result":{}})");
    const std::vector<std::string> expected = {
        "tool/call  describe",    "internal error: std::bad_alloc",    "tool/call  get_element",
        "internal error: unknown exception", "tool/call  describe", "internal error: std::bad_alloc",
    };
    EXPECT_EQ(log.lines(), expected);
}

// `describe` on an unsaved session logs only its first line. `compose` fails because the session
// has no path.
TEST_F(DispatchTest, LogsFirstLineOfToolText) {
    LogCapture log;
    send(R"({"id":1,"method":"tools/call","params":{"name":"describe"}})");
    send(R"({"id":1,"method":"tools/call","params":{"name":"compose"}})");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"tool/call  describe", "  ok   document: (unsaved)",
                                                     "tool/call  compose",
                                                     "  ERR  no path: pass 'path' or load a file first"}));
}

// ---------------------------------------------------------------------------
// Standard-input loop

// Runs serveStdio over `input` and returns what it wrote.
std::string runStdio(Session& session, const std::string& input, int* status = nullptr) {
    // `serveStdio` works on descriptors, so the input goes through a file. The output file is read
    // back after the loop returns, and the status is passed out through `status` when it is not
    // null.
    TempDir dir;
    const fs::path in = dir.path() / "in";
    const fs::path out = dir.path() / "out";
    skelvane::test::writeFileBytes(in, input);
    const int inFd = ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = qserver::serveStdio(session, inFd, outFd);
    if (status) *status = rc;
    ::close(inFd);
    ::close(outFd);
    return skelvane::test::fileBytes(out);
}

// Only fully empty lines are skipped. The "\r" line and the blank line each get a parse error,
// since whitespace alone is no JSON. A trailing "\r" after a message is JSON whitespace, so id 2
// is answered. The last line, with no newline, is answered too. Pings are not logged, so only the
// start-up line appears.
TEST_F(DispatchTest, StdioFraming) {
    LogCapture log;
    int status = -1;
    const std::string out = runStdio(session,
                                     "\n"
                                     "{\"id\":1,\"method\":\"ping\"}\n"
                                     "\r\n"
                                     "   \n"
                                     "{\"method\":\"ping\"}\n"
                                     "\n\n"
                                     "{\"id\":2,\"method\":\"ping\"}\r\n"
                                     "{\"id\":3,\"method\":\"ping\"}",
                                     &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + kParseErrorReply + "\n" + kParseErrorReply +
                       "\n{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
                       "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"skelvane-server 0.1.0 \u2014 listening on stdio (JSON-RPC; logs on stderr)"});
}

// No input, or only empty lines, produces no output at all.
TEST_F(DispatchTest, StdioEmptyInput) {
    EXPECT_EQ(runStdio(session, ""), "");
    EXPECT_EQ(runStdio(session, "\n\n"), "");
}

TEST_F(DispatchTest, StdioLineCap) {
    // A line of exactly the cap is read; one byte more gets the parse error,
    // and the loop reads on.
    const std::string head = "{\"id\":1,\"method\":\"ping\",\"pad\":\"";
    // The size is `head` plus the padding plus the two closing bytes `"}`, which adds up to
    // exactly `kMaxMessageBytes`. `overCap` has one more padding byte, so it is one byte too long.
    std::string atCap = head + std::string(qserver::kMaxMessageBytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(atCap.size(), qserver::kMaxMessageBytes);
    std::string overCap = head + std::string(qserver::kMaxMessageBytes - head.size() - 1, 'x') + "\"}";
    const std::string ping = "{\"id\":2,\"method\":\"ping\"}";
    // The trailing `overCap` has no newline; it is still answered with a parse error at end of
    // input.
    EXPECT_EQ(runStdio(session, atCap + "\n" + overCap + "\n" + ping + "\n" + overCap),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + kParseErrorReply + "\n" +
                  "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + kParseErrorReply + "\n");
}

// The log gets one start-up line plus two per request. Request k (from 0) logs at 1+2k and 2+2k,
// so the last of 3000 lands at 5999 and 6000, which shows each request's lines follow it in order.
TEST_F(DispatchTest, StdioLogLinesFollowEachRequest) {
    LogCapture log;
    std::string input;
    for (int i = 0; i < 3000; ++i) input += R"({"id":1,"method":"tools/call","params":{"name":"describe"}})" "\n";
    runStdio(session, input);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u + 2 * 3000);
    EXPECT_EQ(lines[5999], "tool/call  describe");
    EXPECT_EQ(lines[6000], "  ok   document: (unsaved)");
}

// The pipe is empty and non-blocking when the loop starts, so its first read fails with `EAGAIN`.
// The loop must wait for data rather than take that as the end. Closing the write end afterwards
// gives end of file, and the loop returns 0.
TEST_F(DispatchTest, StdioWaitsOnNonBlockingInput) {
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
    TempDir dir;
    const fs::path out = dir.path() / "out";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::thread writer([fd = in[1]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string line = "{\"id\":1,\"method\":\"ping\"}\n";
        EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
    });
    EXPECT_EQ(qserver::serveStdio(session, in[0], outFd), 0);
    writer.join();
    ::close(in[0]);
    ::close(outFd);
    EXPECT_EQ(skelvane::test::fileBytes(out), pingReply("1") + "\n");
}

// 4000 elements make the `describe` reply over 100000 bytes. The slow reader (50 µs per 1000
// bytes) makes writes to the non-blocking pipe fail with `EAGAIN` partway through. Both replies
// must still arrive whole and in order.
TEST_F(DispatchTest, StdioWritesLargeRepliesWholeToNonBlockingOutput) {
    for (int i = 0; i < 4000; ++i) {
        skelvane::Element e;
        e.path = skelvane::Path("/e" + std::to_string(i));
        e.type = "node";
        session.doc.insert(std::move(e));
    }
    const std::string request = R"({"id":1,"method":"tools/call","params":{"name":"describe"}})";
    // The expected bytes come from calling `dispatch` directly on the same session.
    const std::string expected = *dispatch(session, request) + "\n";
    ASSERT_GT(expected.size(), 100000u);

    TempDir dir;
    const fs::path in = dir.path() / "in";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // opened for reading.
    std::ofstream(in) << request << "\n" << request << "\n";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    std::string got;
    std::thread reader([fd = out[0], &got] {
        char buf[1000];
        ssize_t n;
        // `read` returns 0 only once the write end is closed, after `serveStdio` returns, so the
        // loop collects all output.
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const int inFd = ::open(in.c_str(), O_RDONLY);
    EXPECT_EQ(qserver::serveStdio(session, inFd, out[1]), 0);
    ::close(inFd);
    ::close(out[1]);
    reader.join();
    ::close(out[0]);
    EXPECT_EQ(got, expected + expected);
}

TEST_F(DispatchTest, StdioStopsWhenOutputCloses) {
    LogCapture log;
    // With `SIGPIPE` ignored, writing to a pipe that has no reader fails with `EPIPE` instead of
    // ending the test process. The old handler is put back below.
    auto* old = std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    TempDir dir;
    const fs::path in = dir.path() / "in";
    std::ofstream(in) << "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n";
    const int inFd = ::open(in.c_str(), O_RDONLY);
    // The read end was already closed. The loop still returns 0 and logs why it stopped.
    EXPECT_EQ(qserver::serveStdio(session, inFd, fds[1]), 0);
    ::close(inFd);
    ::close(fds[1]);
    std::signal(SIGPIPE, old);
    EXPECT_EQ(log.lines().back(), "standard output closed; stopping");
}

// ---------------------------------------------------------------------------
// Command line and start-up

struct ArgsCase {
    // Words as passed to `readCommandLine`, in order.
    std::vector<std::string> args;  // "$DIR" stands for a directory that exists
    // 0 for a usable command line, 2 for a refusal.
    int status;
    // The expected results; rows with status 2 do not check them.
    std::string document, root, token;
    // -1 where no `--http` port is expected.
    int port;
    std::string message = {};  // for status 2: what comes before the usage text ("$DIR" as above)
};

// `count` copies of `item`, comma-separated.
std::string repeated(std::string_view item, size_t count) {
    // Reserves one comma per item, one more than needed. For example, `repeated("[]", 3)` is
    // "[],[],[]".
    std::string out;
    out.reserve((item.size() + 1) * count);
    for (size_t i = 0; i < count; ++i) {
        if (i) out.push_back(',');
        out.append(item);
    }
    return out;
}

// Case 5 repeats the key "x", and the last value wins: `{"a-b":1}` holds only a scalar, so it is
// accepted. Case 6 lacks the outer closing brace and becomes a parse error only after the whole
// million-item array has been scanned.
TEST_F(DispatchTest, LargeRequestsAreAnsweredInLinearTime) {
    // Millions of containers in members that dispatch reads or skips: the
    // document mapping once gave each an element (5 million took more than
    // ten minutes); only what is read is mapped now.
    const std::string& badKey = skelvane::test::kUnnameableKeyMessage;
    const std::string arrays = repeated("[]", 5'000'000);
    const std::string fewer = repeated("[]", 1'000'000);
    const std::string objects = repeated(R"({"k":[1]})", 300'000);
    const std::vector<ReplyCase> cases = {
        {R"({"id":1,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/nope","x":[)" + arrays +
             "]}}}",
         toolErrorReply(1, "no element at /nope")},
        {R"({"id":2,"method":"ping","params":{"x":[)" + fewer + "]}}", pingReply("2")},
        {R"({"id":3,"method":"ping","x":[)" + fewer + "]}", pingReply("3")},
        {R"({"id":4,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/nope","x":[)" +
             objects + R"(,{"a-b":{}}]}}})",
         errorReply("4", -32600, badKey)},
        // a refused key whose member is replaced by a scalar is no longer there
        {R"({"id":5,"method":"tools/call","params":{"name":"get_element","arguments":{"path":"/nope","x":{"a-b":[)" +
             objects + R"(]},"x":{"a-b":1}}}})",
         toolErrorReply(5, "no element at /nope")},
        {R"({"id":6,"method":"ping","params":{"x":[)" + fewer + "]}", kParseErrorReply},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(send(c.line), c.reply) << c.line.substr(0, 120);
    }
}

// Each call resets `/m.v`, so `stored()` shows only the latest value.
TEST_F(DispatchTest, SetPropertyReadsTheLeadingScalarsOfItsValue) {
    ASSERT_TRUE(send(skelvane::test::toolCallRequest(1, "define_element", R"({"path":"/m","type":"t"})")));
    const auto set = [&](const std::string& value, const std::string& more = "") {
        return send(skelvane::test::toolCallRequest(2, "set_property",
                                                    R"({"path":"/m","name":"v","value":)" + value + more + "}"));
    };
    // Returns an empty list when `v` is missing or not `Float32`, otherwise copies its raw bytes
    // into floats.
    const auto stored = [&] {
        const skelvane::Element* e = session.doc.element(skelvane::Path("/m"));
        auto it = e->properties.find("v");
        std::vector<float> out;
        if (it == e->properties.end() || it->second.value.dtype != skelvane::DType::Float32) return out;
        out.resize(it->second.value.data.size() / sizeof(float));
        std::memcpy(out.data(), it->second.value.data.data(), out.size() * sizeof(float));
        return out;
    };
    struct Case {
        std::string value;
        std::string more;
        std::vector<float> want;
    };
    // In the first row `"7"` and `null` read as 0 and `true` as 1, and `9` is dropped after the
    // object. An object is read through the keys "0", "1", … until one is missing:
    // `{"1":2,"0":1,"3":4}` gives {1, 2}. A leading array yields nothing, hence the refusal. A
    // repeated `value` takes the last one.
    const std::vector<Case> cases = {
        // scalars of every kind read as Value::asFloat reads them; the first
        // object or array ends the list
        {R"([1,true,"7",null,false,-2.5,1e400,{"a-b":1},9])", "", {1, 1, 0, 0, 0, -2.5f, INFINITY}},
        {R"([[1],2])", R"(,"dtype":"float")", {}},
        {R"({"1":2,"0":1,"3":4})", "", {1, 2}},
        {R"([1,2])", R"(,"value":[3])", {3}},
        {R"([4,5,6])", R"(,"value":{"0":8})", {8}},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> reply = set(c.value, c.more);
        // An empty `want` marks a case that must be refused.
        if (c.want.empty()) {
            EXPECT_EQ(reply, toolErrorReply(2, "missing 'value' (a JSON scalar or a numeric array)")) << c.value;
            continue;
        }
        EXPECT_EQ(reply, toolReply(2, "set /m.v (" + std::to_string(c.want.size()) + " values)")) << c.value;
        EXPECT_EQ(stored(), c.want) << c.value;
    }
    // A scalar given after an array wins, as the last value of a key does.
    EXPECT_EQ(set("[1,2]", R"(,"value":5)"), toolReply(2, "set /m.v"));

    // Millions of numbers: once about 300 bytes of memory each, and minutes.
    std::string many = "[";
    // Each value is `i % 1000`, so index 1234567 holds 567; the final 0.5 makes 2000001 values.
    for (int i = 0; i < 2'000'000; ++i) many += std::to_string(i % 1000) + ",";
    many += "0.5]";
    EXPECT_EQ(set(many), toolReply(2, "set /m.v (2000001 values)"));
    const std::vector<float> values = stored();
    ASSERT_EQ(values.size(), 2'000'001u);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1'234'567], 567.0f);
    EXPECT_EQ(values.back(), 0.5f);
}

// The hook is a lambda without captures, so its shared state is static and is reset here in case
// the test runs more than once. `afterRead` gets each message after it is read. Only messages of
// 1000 bytes or more are held, which lets the small ping pass straight through.
TEST_F(DispatchTest, HttpReadsOutsideTheDispatchLock) {
    // A large body is held between its reading and its answer; a ping sent
    // meanwhile on another connection is answered all the same. Were the
    // body read under the dispatch lock, the ping would wait for the hold to
    // end, which happens only after 30 seconds: the hold reports that.
    static std::mutex mutex;
    static std::condition_variable changed;
    static bool holding = false;
    static bool pinged = false;
    static bool pingSeenInTime = false;
    holding = pinged = pingSeenInTime = false;
    qserver::dispatch_detail::afterRead = [](std::string_view message) {
        if (message.size() < 1000) return;
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        pingSeenInTime = changed.wait_for(lock, std::chrono::seconds(30), [] { return pinged; });
    };
    // Clears the hook on every way out of the test, including a failed `ASSERT`.
    struct Unhook {
        ~Unhook() { qserver::dispatch_detail::afterRead = nullptr; }
    } unhook;

    qserver::HttpServer server;
    // Port 0 lets the system pick one, which is read back through `port()`. The bearer token in
    // `post` must match "tok".
    ASSERT_TRUE(server.start(0, "tok", qserver::dispatchHandler(session)));
    const auto post = [](std::string_view body) {
        return "POST /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer tok\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    };
    const auto ok = [](std::string_view body) {
        return skelvane::test::httpResponseBytes("200 OK", "application/json", body);
    };
    const std::string big = R"({"id":1,"method":"ping","params":{"x":[)" + repeated("[]", 100'000) + "]}}";
    skelvane::test::LoopbackPeer bigPeer(server.port());
    bigPeer.send(post(big));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits until the big request has been read and is held before it is answered.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [] { return holding; }));
    }
    skelvane::test::LoopbackPeer pingPeer(server.port());
    pingPeer.send(post(R"({"id":2,"method":"ping"})"));
    // The ping is answered while the big request is held. Only after that is `pinged` set, which
    // releases the hold.
    EXPECT_EQ(pingPeer.readAll(), ok(pingReply("2")));
    {
        std::lock_guard<std::mutex> lock(mutex);
        pinged = true;
        changed.notify_all();
    }
    EXPECT_EQ(bigPeer.readAll(), ok(pingReply("1")));
    std::lock_guard<std::mutex> lock(mutex);
    // False if the hold gave up after 30 seconds without seeing the ping.
    EXPECT_TRUE(pingSeenInTime);
}

TEST(CommandLine, Table) {
    const std::string usage =
        "usage: skelvane-server [--root <dir>] [--http <port> (--token <tok> | --token-file <path>)] "
        "[<document.quelma|.quelm>]";
    auto badPort = [](const std::string& word) {
        return "skelvane-server: invalid --http port " + word + " (give 0 to 65535)\n";
    };
    // The table shows that the first word not taken by an option becomes the document (`--root`
    // alone, or `--frob`, with later words ignored). The last `--token` wins, and leading zeros in
    // a port are allowed (80). A row with status 2 and no `message` expects the usage text alone.
    const std::vector<ArgsCase> cases = {
        {{}, 2, "", "", "", -1},
        {{"--http", "8080"}, 2, "", "", "", 8080},
        {{"--root"}, 0, "--root", "", "", -1},
        {{"--root", "$DIR"}, 0, "", "$DIR", "", -1},
        {{"--root", ""}, 2, "", "", "", -1},
        {{"a.quelma", "b.quelma"}, 0, "a.quelma", "", "", -1},
        // Only the root that is kept must exist.
        {{"--root", "$DIR/none", "--root", "$DIR", "x"}, 0, "x", "$DIR", "", -1},
        {{"--frob", "x"}, 0, "--frob", "", "", -1},
        {{"--http", "0", "d"}, 0, "d", "", "", 0},
        {{"--http", "65535", "d"}, 0, "d", "", "", 65535},
        {{"--http", "0000080", "d"}, 0, "d", "", "", 80},
        {{"d", "--token"}, 0, "d", "", "", -1},
        {{"--token", "a", "--token", "b", "d"}, 0, "d", "", "b", -1},
        // A port is decimal digits from 0 to 65535; any other word is a
        // usage error, which ends the reading at once.
        {{"--http", "-1", "--token", "t", "d"}, 2, "", "", "", -1, badPort("-1")},
        {{"--http", "abc", "d"}, 2, "", "", "", -1, badPort("abc")},
        {{"--http", "", "d"}, 2, "", "", "", -1, badPort("")},
        {{"--http", " +12x", "d"}, 2, "", "", "", -1, badPort(" +12x")},
        {{"--http", "+80", "d"}, 2, "", "", "", -1, badPort("+80")},
        {{"--http", "65536", "d"}, 2, "", "", "", -1, badPort("65536")},
        {{"--http", "4294967297", "d"}, 2, "", "", "", -1, badPort("4294967297")},
        {{"--http", "80", "--http", "x", "d"}, 2, "", "", "", -1, badPort("x")},
        // A root that names no directory.
        {{"--root", "$DIR/none", "d"}, 2, "", "", "", -1,
         "skelvane-server: cannot use root $DIR/none: no such file or directory"},
        {{"--root", "$DIR/file"}, 2, "", "", "", -1, "skelvane-server: cannot use root $DIR/file: not a directory"},
        {{"--root", "$DIR/file/x", "d"}, 2, "", "", "", -1,
         "skelvane-server: cannot use root $DIR/file/x: not a directory"},
        {{"--root", "", "d"}, 2, "", "", "", -1, "skelvane-server: cannot use root : no such file or directory"},
    };
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // Replaces only the first "$DIR"; no case holds more than one.
    auto expand = [&](std::string text) {
        size_t at = text.find("$DIR");
        if (at != std::string::npos) text.replace(at, 4, dir.str());
        return text;
    };
    for (const ArgsCase& c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& a : c.args) {
            args.push_back(expand(a));
            shown += " [" + a + "]";
        }
        SCOPED_TRACE(shown);
        qserver::CommandLine cl;
        std::string message;
        EXPECT_EQ(qserver::readCommandLine(args, cl, message), c.status);
        // A refused line sets none of the fields worth checking, so the row stops here.
        if (c.status == 2) {
            // A root refusal is a line of its own; the others end in the usage text.
            const bool root = c.message.starts_with("skelvane-server: cannot use root");
            EXPECT_EQ(message, root ? expand(c.message) : c.message + usage);
            continue;
        }
        EXPECT_EQ(cl.document, c.document);
        EXPECT_EQ(cl.root, expand(c.root));
        EXPECT_EQ(cl.token, c.token);
        EXPECT_EQ(cl.port, c.port);
    }
}

// Trailing white space is cut and leading white space kept, so " abc\r\n\t " gives " abc" and
// "\ttok\n" gives "\ttok". Between `--token` and `--token-file`, whichever comes later wins.
TEST(CommandLine, TokenFile) {
    TempDir dir;
    const std::string file = (dir.path() / "tok").string();
    std::ofstream(file, std::ios::binary) << " abc\r\n\t ";
    qserver::CommandLine cl;
    std::string message;
    ASSERT_EQ(qserver::readCommandLine({"--token-file", file, "d"}, cl, message), 0);
    EXPECT_EQ(cl.token, " abc");
    ASSERT_EQ(qserver::readCommandLine({"--token", "x", "--token-file", file, "d"}, cl, message), 0);
    EXPECT_EQ(cl.token, " abc");
    ASSERT_EQ(qserver::readCommandLine({"--token-file", file, "--token", "x", "d"}, cl, message), 0);
    EXPECT_EQ(cl.token, "x");

    // A file with no token in it ends the reading at once, naming the file,
    // whatever follows.
    for (const std::string content : {"", " ", "\r\n\t \n", "\v\f\n"}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(qserver::readCommandLine({"--token-file", file, "--token", "x", "d"}, cl, message), 2)
            << content.size();
        EXPECT_EQ(message, "skelvane-server: token file " + file + " is empty or holds only white space");
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "\ttok\n";
    ASSERT_EQ(qserver::readCommandLine({"--token-file", file, "d"}, cl, message), 0);
    EXPECT_EQ(cl.token, "\ttok");

    const std::string missing = (dir.path() / "none").string();
    EXPECT_EQ(qserver::readCommandLine({"--token-file", missing, "d"}, cl, message), 2);
    EXPECT_EQ(message, "skelvane-server: cannot read token file " + missing);
    // The file is read when it is met, before later words count.
    EXPECT_EQ(qserver::readCommandLine({"--token-file", missing}, cl, message), 2);
    EXPECT_EQ(message, "skelvane-server: cannot read token file " + missing);

    // Only a regular file of at most 4096 bytes is read: a device or a pipe
    // could be read for ever, or block the open.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, 'k');
    ASSERT_EQ(qserver::readCommandLine({"--token-file", file, "d"}, cl, message), 0);
    EXPECT_EQ(cl.token, std::string(4096, 'k'));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4097, 'k');
    EXPECT_EQ(qserver::readCommandLine({"--token-file", file, "d"}, cl, message), 2);
    EXPECT_EQ(message, "skelvane-server: cannot read token file " + file + ": larger than 4096 bytes");
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& special : {std::string("/dev/zero"), fifo, dir.str()}) {
        EXPECT_EQ(qserver::readCommandLine({"--token-file", special, "d"}, cl, message), 2) << special;
        EXPECT_EQ(message, "skelvane-server: cannot read token file " + special + ": not a regular file");
    }
}

// One session is reused across the calls; each `openSession` replaces its path and document.
TEST(StartUp, OpensTheDocument) {
    TempDir dir;
    qserver::CommandLine cl;
    qserver::Session s;
    std::string message;

    // A relative document path becomes absolute, so later saves name the file
    // that was opened whatever the launch root.
    cl.document = "no-such-dir-qserver/doc.quelma";
    cl.root = dir.path().string();
    // A document that does not exist yet opens as an empty document with status 0. Its relative
    // path is made absolute against the current directory, not against `root`.
    ASSERT_EQ(qserver::openSession(s, cl, message), 0);
    EXPECT_EQ(s.path, (fs::current_path() / cl.document).string());
    EXPECT_EQ(s.root, cl.root);
    EXPECT_TRUE(s.doc.r().elements.empty());

    const fs::path good = dir.path() / "good.quelma";
    std::ofstream(good) << "#quelma 4.0\ndef t \"a\" {\n}\n";
    cl.document = good.string();
    ASSERT_EQ(qserver::openSession(s, cl, message), 0);
    EXPECT_EQ(s.doc.r().elements.size(), 1u);
    EXPECT_EQ(s.path, good.string());

    const fs::path bad = dir.path() / "bad.quelma";
    std::ofstream(bad) << "hello";
    cl.document = bad.string();
    // A file with no known header gives status 1 and a message naming the file.
    EXPECT_EQ(qserver::openSession(s, cl, message), 1);
    EXPECT_EQ(message, "skelvane-server: cannot open " + bad.string() +
                           ": unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)");

    cl.document.clear();
    // With no document the session has no path, and the start still succeeds.
    ASSERT_EQ(qserver::openSession(s, cl, message), 0);
    EXPECT_TRUE(s.path.empty());
}

}  // namespace
