// End-to-end tests of the skelvane-server program: the built binary runs as a
// child process with pipes on its standard input, output and error
// (tests/support/ServerProcess.h), and each request line is checked against
// its exact reply line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/LogLines.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Replies.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#ifndef SKELVANE_SHORT_GIT_SERVER_BIN
#error "SKELVANE_SHORT_GIT_SERVER_BIN must name the server binary built with a git time limit of 3 s"
#endif
#ifndef SKELVANE_EXAMPLES_DIR
#error "SKELVANE_EXAMPLES_DIR must name the examples directory"
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using skelvane::test::errorReply;
using skelvane::test::fileBytes;
using skelvane::test::initializeReply;
using skelvane::test::kBatchReply;
using skelvane::test::logMessages;
using skelvane::test::pingReply;
using skelvane::test::TempDir;
using skelvane::test::toolCallRequest;
using skelvane::test::toolErrorReply;
using skelvane::test::toolListReply;
using skelvane::test::toolReply;
using skelvane::test::writeFileBytes;
using skelvane::test::ServerProcess;
using skelvane::test::kSync;
using skelvane::test::kSyncReply;
using skelvane::test::roundTrip;
using skelvane::test::Step;
using skelvane::test::runSteps;
using skelvane::test::savedReply;

// ---------------------------------------------------------------------------
// Files and messages

const fs::path kScene = fs::path(SKELVANE_EXAMPLES_DIR) / "scene.quelma";

const std::string kListening = "skelvane-server 0.1.0 \u2014 listening on stdio (JSON-RPC; logs on stderr)";

// The element lines of describe on the sample scene.
const std::string kSceneElements =
    "  /world  [Group]  1 props\n"
    "  /world/sphere  [Sphere]  3 props\n"
    "  /world/sun  [Light]  5 props\n"
    "  /world/driver  [Driver]  1 props\n"
    "  /settings  []  0 props\n";

// ---------------------------------------------------------------------------
// Protocol

TEST(serverPipeProtocol, InitializePingAndCatalog) {
    // Each test gets a fresh temporary directory that is both the --root confining the file tools
    // and the child's working directory.
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // initialize echoes protocolVersion whenever it is a string, even an empty one. It answers
    // 2024-11-05 when the version is absent or not a string, or when params is not an object.
    // tools/list ignores a cursor and returns the same catalog.
    runSteps(server, {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})",
         initializeReply("1", "2024-11-05")},
        {R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
         initializeReply(R"("a")", "2025-03-26")},
        {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":""}})",
         initializeReply("2", "")},
        {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":5}})",
         initializeReply("3", "2024-11-05")},
        {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":[1]})", initializeReply("4", "2024-11-05")},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})",
         toolListReply("5")},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"cursor":"x"}})",
         toolListReply("6")},
    });
    // finish returns the child's exit status; 0 means the server stopped normally once its input
    // was done.
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeProtocol, IdsErrorsAndNotifications) {
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // A line that is not JSON at all gets this fixed reply with a null id, since no id could be
    // read from it.
    const std::string parseError = R"({"id":null,"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error"}})";
    // This is the tail of the invalid-request reply after the id, so each case prefixes its own
    // id. jsonrpc always follows id in the reply, whatever order the request used.
    const std::string noMethod = R"(,"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: no method"}})";
    // Each step sends one line and expects the exact reply line, or no line when the expected text
    // is empty. Worked ids: 7.0 comes back as 7, 0.1 comes back with the 17 significant digits of
    // its double, and jsonrpc 1.0 is still answered as 2.0. A trailing CR after a valid request is
    // accepted, but a line holding only CR is a parse error.
    runSteps(server, {
        // The id comes back as decoded and re-encoded.
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"x-1","method":"ping"})", R"({"id":"x-1","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":7.0,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":false,"method":"ping"})", R"({"id":false,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":0.1,"method":"ping"})",
         R"({"id":0.10000000000000001,"jsonrpc":"2.0","result":{}})"},
        {R"({"method":"ping","id":9,"jsonrpc":"1.0"})", R"({"id":9,"jsonrpc":"2.0","result":{}})"},
        {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"ping\"}\r", R"({"id":10,"jsonrpc":"2.0","result":{}})"},
        // No id, or an id that is an object or an array: no reply.
        {R"({"jsonrpc":"2.0","method":"ping"})", ""},
        {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", ""},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", ""},
        {R"({"jsonrpc":"2.0","method":"nope"})", ""},
        // Notifications never get a reply, with or without an id.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"2.0","id":11,"method":"notifications/cancelled","params":{"requestId":1}})", ""},
        {R"({"jsonrpc":"2.0","id":12,"method":"notifications/"})", ""},
        // No method, or one that is not a string.
        {R"({"id":2})", R"({"id":2)" + noMethod},
        {R"({"id":3,"method":5})", R"({"id":3)" + noMethod},
        {R"({"id":4,"method":null})", R"({"id":4)" + noMethod},
        {R"({"id":5,"method":["ping"]})", R"({"id":5)" + noMethod},
        // Unknown methods, matched byte for byte.
        {R"({"jsonrpc":"2.0","id":6,"method":""})",
         R"({"id":6,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: "}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"Ping"})",
         R"({"id":7,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: Ping"}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"resources/list"})",
         R"({"id":8,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: resources/list"}})"},
        {R"({"jsonrpc":"2.0","id":13,"method":"notification/x"})",
         R"({"id":13,"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found: notification/x"}})"},
        // Lines that are not JSON, blanks included.
        {"hello", parseError},
        {"   ", parseError},
        {"\r", parseError},
        {R"({"jsonrpc":"2.0","id":14,"method":"ping",})", parseError},
        {"\xEF\xBB\xBF{\"id\":15,\"method\":\"ping\"}", parseError},
        {R"({"jsonrpc":"2.0","id":16,"method":"ping"} x)", parseError},
        // Nesting: 201 levels (depth 0 to 200) decode (as a batch), 202 do not.
        {std::string(201, '[') + std::string(201, ']'), kBatchReply},
        {std::string(202, '[') + std::string(202, ']'), parseError},
        // A batch gets one error and none of its messages runs; a lone
        // scalar has neither an id nor a method.
        {R"([{"jsonrpc":"2.0","id":20,"method":"ping"}])", kBatchReply},
        {"[]", kBatchReply},
        {R"([{"jsonrpc":"2.0","id":21,"method":"tools/call","params":{"name":"define_element","arguments":{"path":"/x","type":"t"}}}])",
         kBatchReply},
        {toolCallRequest(22, "get_element", R"({"path":"/x"})"), toolErrorReply(22, "no element at /x")},
        {"5", ""},
        {R"("ping")", ""},
        // An empty line is skipped.
        {"", ""},
    });
    // An empty leftover output shows that the no-reply cases sent nothing, because any stray line
    // would remain after the last step.
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.unreadOutput(), "");
}

TEST(serverPipeProtocol, IntegerIdsComeBackExactly) {
    // An integer id of 2^53 or more in magnitude within 64 bits comes back
    // digit for digit, whatever the reply, whether or not a double holds it;
    // every other number comes back as before, in the form a double is
    // written in.
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    struct Id {
        std::string sent;
        std::string back;
    };
    // 9007199254740993 is 2^53 + 1, which no double holds, so only an exact integer path returns
    // it. 18446744073709551616 is 2^64, one past 64 bits, so it goes through a double. The
    // fraction form 9007199254740993.0 is read as a double, which rounds it to 9007199254740992.
    const Id ids[] = {
        {"9007199254740993", "9007199254740993"},
        {"18446744073709551615", "18446744073709551615"},
        {"505874924095815681", "505874924095815681"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9007199254740993", "-9007199254740993"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9007199254740992", "9007199254740992"},
        {"1734567890000000000", "1734567890000000000"},
        {"1e17", "1e+17"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"12", "12"},
        {"2.5", "2.5"},
        {"9007199254740993.0", "9007199254740992.0"},
    };
    std::vector<Step> steps;
    for (const Id& id : ids) {
        // Every id is tried under five requests that reach different reply paths: result, unknown
        // method, missing method, refused mapping and tool result. Each path must therefore carry
        // the exact id.
        const std::string head = R"({"jsonrpc":"2.0","id":)" + id.sent;
        steps.push_back({head + R"(,"method":"ping"})", pingReply(id.back)});
        steps.push_back({head + R"(,"method":"nope"})", errorReply(id.back, -32601, "method not found: nope")});
        steps.push_back({head + "}", errorReply(id.back, -32600, "invalid request: no method")});
        // Refused by the mapping: the id is read from the JSON text itself.
        steps.push_back({head + R"(,"method":"ping","params":{"arguments":{"a-b":{}}}})",
                         errorReply(id.back, -32600, skelvane::test::kUnnameableKeyMessage)});
        // describe on the untouched document gives the fixed empty-document text; none of the
        // earlier steps edits it.
        steps.push_back({head + R"(,"method":"tools/call","params":{"name":"describe","arguments":{}}})",
                         R"({"id":)" + id.back +
                             R"(,"jsonrpc":"2.0","result":{"content":[{"text":"document: (unsaved)\n(empty)\n","type":"text"}]}})"});
    }
    // All steps run in one process, so the document stays unsaved and empty from the first id to
    // the last.
    runSteps(server, steps);
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeProtocol, MetaMembersGetTheNormalReply) {
    // MCP clients may add "_meta" members whose keys the request mapping
    // cannot name (at top level, in params, beside the arguments); dispatch
    // never reads them, so the request is answered as without them.
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // kRelatedTaskMeta is a ready member text. The steps insert it after a comma at top level,
    // inside params and beside the arguments.
    const std::string& meta = skelvane::test::kRelatedTaskMeta;
    // The replies are the ones the same requests get without the member, including the edit made
    // by define_element, which describe then shows.
    runSteps(server, {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize",)" + meta +
             R"(,"params":{"protocolVersion":"2025-06-18","capabilities":{},)" + meta + "}}",
         initializeReply("1", "2025-06-18")},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized",)" + meta + "}", ""},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping",)" + meta + "}", pingReply("2")},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{)" + meta + "}}", toolListReply("3")},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call",)" + meta +
             R"(,"params":{"name":"define_element","arguments":{"path":"/a","type":"T"},)" + meta + "}}",
         toolReply(4, "defined /a [T]")},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{)" + meta +
             R"(,"name":"describe","arguments":{}}})",
         toolReply(5, "document: (unsaved)\n  /a  [T]  0 props\n")},
    });
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeProtocol, UnrepresentableKeyInReadMembersGetsInvalidRequestWithItsId) {
    // Inside the members that dispatch reads (the tool arguments above all),
    // an object or array under a key that is not a run of letters, digits
    // and underscores is refused with the request's own id, so the client
    // does not wait forever; a notification gets nothing; a scalar under
    // such a key is fine.
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    const std::string& badKey = skelvane::test::kUnnameableKeyMessage;
    // A refused request keeps its own id in the error, and a method value that is an object is
    // checked the same way. The last step shows that bad keys pass when their values are scalars.
    runSteps(server, {
        {toolCallRequest(1, "get_element", R"({"path":"/a","_meta":{"x-y":{}}})"), errorReply("1", -32600, badKey)},
        {toolCallRequest(2, "set_property", R"({"path":"/a","name":"v","value":{"":[1]}})"),
         errorReply("2", -32600, badKey)},
        {R"({"jsonrpc":"2.0","id":3,"method":{"a b":[]}})", errorReply("3", -32600, badKey)},
        {R"({"jsonrpc":"2.0","method":"notifications/x","params":{"arguments":{"x y":[]}}})", ""},
        {R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{"x-y":1,"":2}})", pingReply("4")},
    });
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeProtocol, CatalogIsByteIdenticalAcrossCalls) {
    TempDir dir;
    // The server opens a copy of the sample scene so that load later has a file to read back.
    writeFileBytes(dir.path() / "scene.quelma", fileBytes(kScene));
    ServerProcess server({"--root", dir.str(), "scene.quelma"}, dir.path());
    const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    // The first catalog reply is kept as the reference before any edit or load.
    const std::vector<std::string> first = roundTrip(server, list);
    roundTrip(server, toolCallRequest(2, "define_element", R"({"path":"/x","type":"X"})"));
    roundTrip(server, toolCallRequest(3, "load", R"({"path":"scene.quelma"})"));
    // The catalog after an edit and a reload must match the first reply byte for byte, so nothing
    // in it depends on the document.
    EXPECT_EQ(roundTrip(server, list), first);
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeProtocol, ToolCallWithoutNameOrId) {
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // A missing or non-string name gives a tool error rather than a protocol error. Names are
    // matched exactly, so Describe and the empty name are unknown.
    runSteps(server, {
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", toolErrorReply(1, "missing tool name")},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":5}})", toolErrorReply(2, "missing tool name")},
        {toolCallRequest(3, "Describe"), toolErrorReply(3, "unknown tool: Describe")},
        {toolCallRequest(4, ""), toolErrorReply(4, "unknown tool: ")},
        // Without an id the tool still runs and logs, but nothing is sent.
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"define_element","arguments":{"path":"/a","type":"T"}}})",
         ""},
        {R"({"jsonrpc":"2.0","method":"initialize"})", ""},
        {toolCallRequest(5, "describe"), toolReply(5, "document: (unsaved)\n  /a  [T]  0 props\n")},
    });
    EXPECT_EQ(server.finish(), 0);
    // The log lists every call in order, answered or not. A missing name logs as (none), each tool
    // call is followed by an ERR or ok line carrying the first line of its result, and the
    // initialize without an id still logs.
    EXPECT_EQ(logMessages(server.errorOutput()),
              (std::vector<std::string>{
                  "document: (new)  (0 elements)",
                  kListening,
                  "tool/call  (none)",
                  "tool/call  (none)",
                  "tool/call  Describe",
                  "  ERR  unknown tool: Describe",
                  "tool/call  ",
                  "  ERR  unknown tool: ",
                  "tool/call  define_element",
                  "  ok   defined /a [T]",
                  "initialize",
                  "tool/call  describe",
                  "  ok   document: (unsaved)",
              }));
}

TEST(serverPipeProtocol, RepliesArriveBeforeInputEnds) {
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // Each reply is read before the next request is written, so a server that held its replies
    // until input ended would leave this read waiting.
    for (int id = 1; id <= 3; ++id) {
        server.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n");
        EXPECT_EQ(server.readLine(), R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})");
    }
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeProtocol, LastLineWithoutLineFeedIsAnswered) {
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // Blank lines before, between and after the requests get no reply. The second request ends
    // without a line feed when the input ends.
    server.send("\n\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}");
    EXPECT_EQ(server.finish(), 0);
    // Both replies are read only after finish, so the final, unterminated request was still
    // handled at end of input.
    EXPECT_EQ(server.unreadOutput(),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(serverPipeProtocol, ManyRequestsInOneWrite) {
    // A large burst written at once: every reply comes back, in order.
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    std::string input, expected;
    // Builds 2000 pings with ids 1 to 2000 as one input, together with the replies it must produce
    // in the same order.
    for (int id = 1; id <= 2000; ++id) {
        input += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n";
        expected += R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})" "\n";
    }
    // The whole burst goes in a single send and nothing is read until finish, so the replies are
    // matched as one block and a lost, repeated or reordered line shows in it.
    server.send(input);
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(server.unreadOutput(), expected);
}

// ---------------------------------------------------------------------------
// Start-up and command line

struct StartupCase {
    const char* name;
    std::vector<std::string> args;  // "$DIR" stands for the temporary directory
    // status is the expected exit status. In this table it is 2 for usage, option, token-file and
    // root errors, 1 when the start-up document cannot be read, and 0 for a server that starts and
    // stops at the end of its input.
    int status;
    std::string stderrText;  // exact standard error ("" when the case logs)
    // log, when not empty, replaces the exact stderr comparison: it holds the expected log
    // messages, with $DIR expanded like the arguments.
    std::vector<std::string> log;
};

TEST(serverPipeStartup, CommandLineTable) {
    // The usage text ends every usage error message, after any specific message line, as badPort
    // shows.
    const std::string usage =
        "usage: skelvane-server [--root <dir>] [--http <port> (--token <tok> | --token-file <path>)] "
        "[<document.quelma|.quelm>]\n";
    // badPort builds the exact two-line message for a port word that is not decimal digits from 0
    // to 65535.
    auto badPort = [&](const std::string& word) {
        return "skelvane-server: invalid --http port " + word + " (give 0 to 65535)\n" + usage;
    };
    // A missing document is not an error: the server starts on an empty document with that path.
    // Only the first document word counts, and a lone --root or an unknown option is taken as the
    // document name.
    const std::vector<StartupCase> cases = {
        {"no arguments", {}, 2, usage, {}},
        {"only a token", {"--token", "abc"}, 2, usage, {}},
        {"unreadable token file", {"--token-file", "missing.tok", "scene.quelma"}, 2,
         "skelvane-server: cannot read token file missing.tok\n", {}},
        {"token file of blanks", {"--http", "8080", "--token-file", "blank.tok", "scene.quelma"}, 2,
         "skelvane-server: token file blank.tok is empty or holds only white space\n", {}},
        {"unloadable document", {"bad.quelma"}, 1,
         "skelvane-server: cannot open bad.quelma: unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)\n",
         {}},
        {"text parse error", {"--root", "$DIR", "broken.quelma"}, 1,
         "skelvane-server: cannot open broken.quelma: duplicate element path\n", {}},
        {"root only", {"--root", "$DIR"}, 0, "", {"document: (new)  (0 elements)", kListening}},
        {"document", {"scene.quelma"}, 0, "", {"document: $DIR/scene.quelma  (5 elements)", kListening}},
        {"missing document", {"absent.quelma"}, 0, "", {"document: $DIR/absent.quelma  (0 elements)", kListening}},
        {"--root without a value is the document", {"--root"}, 0, "",
         {"document: $DIR/--root  (0 elements)", kListening}},
        {"first document word wins", {"scene.quelma", "bad.quelma"}, 0, "",
         {"document: $DIR/scene.quelma  (5 elements)", kListening}},
        {"unknown option is the document", {"--verbose", "scene.quelma"}, 0, "",
         {"document: $DIR/--verbose  (0 elements)", kListening}},
        {"token file read", {"--token-file", "good.tok", "scene.quelma"}, 0, "",
         {"document: $DIR/scene.quelma  (5 elements)", kListening}},
        {"token file of 4096 bytes", {"--token-file", "long.tok", "scene.quelma"}, 0, "",
         {"document: $DIR/scene.quelma  (5 elements)", kListening}},
        // A port is decimal digits from 0 to 65535; any other word is a usage error.
        {"negative port", {"--http", "-1", "--token", "t", "scene.quelma"}, 2, badPort("-1"), {}},
        {"port of letters", {"--http", "abc", "--token", "t", "scene.quelma"}, 2, badPort("abc"), {}},
        {"port past 65535", {"--http", "65536", "--token", "t", "scene.quelma"}, 2, badPort("65536"), {}},
        {"port with a sign", {"--http", "+8080", "--token", "t", "scene.quelma"}, 2, badPort("+8080"), {}},
        // A token file that is not a regular file of at most 4096 bytes is
        // refused at once: a device or a pipe would hold the start-up.
        {"token file /dev/zero", {"--token-file", "/dev/zero", "scene.quelma"}, 2,
         "skelvane-server: cannot read token file /dev/zero: not a regular file\n", {}},
        {"token file a pipe", {"--token-file", "pipe.tok", "scene.quelma"}, 2,
         "skelvane-server: cannot read token file pipe.tok: not a regular file\n", {}},
        {"token file a directory", {"--token-file", "$DIR", "scene.quelma"}, 2,
         "skelvane-server: cannot read token file $DIR: not a regular file\n", {}},
        {"token file too large", {"--token-file", "huge.tok", "scene.quelma"}, 2,
         "skelvane-server: cannot read token file huge.tok: larger than 4096 bytes\n", {}},
        // A root that names no directory would confine nothing.
        {"missing root", {"--root", "$DIR/none", "scene.quelma"}, 2,
         "skelvane-server: cannot use root $DIR/none: no such file or directory\n", {}},
        {"root that is a file", {"--root", "$DIR/scene.quelma"}, 2,
         "skelvane-server: cannot use root $DIR/scene.quelma: not a directory\n", {}},
        {"empty root", {"--root", "", "scene.quelma"}, 2,
         "skelvane-server: cannot use root : no such file or directory\n", {}},
        {"root through a link to a directory", {"--root", "$DIR/link", "scene.quelma"}, 0, "",
         {"document: $DIR/scene.quelma  (5 elements)", kListening}},
    };
    TempDir dir;
    writeFileBytes(dir.path() / "scene.quelma", fileBytes(kScene));
    // bad.quelma has no recognized header and broken.quelma defines the same element twice, giving
    // the two load errors in the table.
    writeFileBytes(dir.path() / "bad.quelma", "hello\n");
    writeFileBytes(dir.path() / "broken.quelma", "#quelma 4.0\ndef \"a\" {\n}\ndef \"a\" {\n}\n");
    // good.tok holds abc followed by a line ending, a tab and a space, which start-up trims.
    // blank.tok holds only white space and is refused.
    writeFileBytes(dir.path() / "good.tok", "abc\r\n\t ");
    writeFileBytes(dir.path() / "blank.tok", "\n \r\n\t");
    // long.tok is exactly at the 4096-byte limit and is accepted; huge.tok is one byte over and is
    // refused.
    writeFileBytes(dir.path() / "long.tok", std::string(4096, 't'));
    writeFileBytes(dir.path() / "huge.tok", std::string(4097, 't'));
    // A FIFO named pipe.tok. Opening a FIFO for reading blocks until a writer appears, which is
    // why start-up must refuse it by its type.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.tok").c_str(), 0600), 0);
    // link points at the temporary directory itself, so a root given through a symbolic link to a
    // directory is accepted.
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    // expand replaces the first $DIR only. That is enough, because no text in the table holds two.
    auto expand = [&](std::string text) {
        if (auto at = text.find("$DIR"); at != std::string::npos) text.replace(at, 4, dir.str());
        return text;
    };
    for (const StartupCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        // Starts a fresh process per case in the temporary directory, so relative words such as
        // scene.quelma name files there.
        ServerProcess server(args, dir.path());
        // A start-up that waits on its token file never ends by itself.
        EXPECT_EQ(server.finish(10s), c.status) << c.name;
        // No case writes to standard output; start-up messages and logs go to standard error.
        EXPECT_EQ(server.unreadOutput(), "") << c.name;
        // Cases without log lines compare standard error exactly; cases with log lines compare
        // only the log messages.
        if (c.log.empty()) {
            EXPECT_EQ(server.errorOutput(), expand(c.stderrText)) << c.name;
        } else {
            // A relative start-up document is made absolute, so the log names
            // the file that load, save and commit will use.
            std::vector<std::string> log;
            for (const std::string& line : c.log) log.push_back(expand(line));
            EXPECT_EQ(logMessages(server.errorOutput()), log) << c.name;
        }
    }
}

// HTTP mode of the process: start-up failures, the port in the log line, and
// requests through dispatch.

TEST(serverPipeStartup, HttpModeCannotStart) {
    TempDir dir;
    writeFileBytes(dir.path() / "scene.quelma", fileBytes(kScene));
    writeFileBytes(dir.path() / "blank.tok", "\n \r\n\t");
    // Holds a port, so that the server cannot bind it.
    const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string busyPort = std::to_string(ntohs(addr.sin_port));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string port;  // as the message shows it
    };
    const std::vector<Case> cases = {
        {"no token", {"--http", "8080", "scene.quelma"}, "8080"},
        {"port in use", {"--http", busyPort, "--token", "t", "scene.quelma"}, busyPort},
    };
    // Both failures exit with status 1 and the same message, whether the token is missing or the
    // port is held.
    for (const Case& c : cases) {
        ServerProcess server(c.args, dir.path());
        EXPECT_EQ(server.finish(), 1) << c.name;
        EXPECT_EQ(server.unreadOutput(), "") << c.name;
        // The document's log line, then the message.
        const std::string& err = server.errorOutput();
        // The position just after the first line feed splits standard error into the document line
        // and the failure message.
        const std::size_t firstLine = err.find('\n') + 1;
        EXPECT_EQ(logMessages(err.substr(0, firstLine)),
                  std::vector<std::string>{"document: " + dir.str() + "/scene.quelma  (5 elements)"})
            << c.name;
        EXPECT_EQ(err.substr(firstLine), "skelvane-server: cannot serve HTTP on 127.0.0.1:" + c.port +
                                             " (need --token, or port in use)\n")
            << c.name;
    }
    ::close(busy);
}

// The server in HTTP mode on a port the system chooses, read from its log
// line once it serves.
struct HttpServerProcess {
    // Waiting for the tail of the serving line means the port is bound before the log is read.
    // port stays 0 if the line never comes, or if the log is not exactly the document line
    // followed by the serving line.
    HttpServerProcess(const std::vector<std::string>& args, const fs::path& cwd) : process(args, cwd) {
        const std::string prefix = "skelvane-server 0.1.0 \u2014 MCP over HTTP on 127.0.0.1:";
        if (!process.waitForError(" (bearer token required)\n")) {
            ADD_FAILURE() << "not serving: " << process.errorOutput();
            return;
        }
        log = logMessages(process.errorOutput());
        if (log.size() != 2 || log[1].compare(0, prefix.size(), prefix) != 0) {
            ADD_FAILURE() << process.errorOutput();
            return;
        }
        // atoi reads the digits after the prefix and stops at the blank before the token note, so
        // a log port of 40213 gives 40213.
        port = std::atoi(log[1].c_str() + prefix.size());
    }

    // One request on its own connection, with these Host lines; the whole
    // response.
    std::string post(std::string_view body, std::string_view token, const std::vector<std::string>& hosts) const {
        // Each request opens its own loopback connection, and every entry in hosts becomes one
        // Host line, so repeated Host lines can be sent.
        skelvane::test::LoopbackPeer peer(port);
        std::string head = "POST /mcp HTTP/1.1\r\n";
        for (const std::string& host : hosts) head += "Host: " + host + "\r\n";
        // Content-Length is the body's byte count. The Authorization line is always sent, with
        // whatever token the caller gives.
        peer.send(head + "Authorization: Bearer " + std::string(token) +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
        return peer.readAll();
    }

    ServerProcess process;
    std::vector<std::string> log;
    // port stays 0 until the serving line has been read; the tests assert it is positive before
    // posting.
    int port = 0;
};

TEST(serverPipeStartup, HttpModeServesDispatch) {
    TempDir dir;
    writeFileBytes(dir.path() / "scene.quelma", fileBytes(kScene));
    writeFileBytes(dir.path() / "good.tok", "s3cret\r\n");
    // Port 0: the system chooses one.
    HttpServerProcess server({"--http", "0", "--token-file", "good.tok", "scene.quelma"}, dir.path());
    ASSERT_GT(server.port, 0);
    EXPECT_EQ(server.log[0], "document: " + dir.str() + "/scene.quelma  (5 elements)");

    using skelvane::test::httpResponseBytes;
    // The Host value names the port the server actually serves on.
    const std::string local = "127.0.0.1:" + std::to_string(server.port);
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    // Every refused Host set gets this same response, whatever the mix of names.
    const std::string badHost = httpResponseBytes("400 Bad Request", "text/plain", "invalid host header");
    struct Case {
        const char* name;
        std::string body;
        std::string token;
        std::vector<std::string> hosts;
        std::string response;
    };
    // A notification gets 202 with an empty body, a non-JSON body still gets 200 with the
    // parse-error reply, and a wrong token gets 401 with a JSON error. The step after the batch
    // finds no /x, which shows the batched define_element never ran.
    const std::vector<Case> cases = {
        {"reply", ping, "s3cret", {local}, httpResponseBytes("200 OK", "application/json", pingReply("1"))},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "s3cret", {local},
         httpResponseBytes("202 Accepted", "application/json", "")},
        {"not json", "not json", "s3cret", {local},
         httpResponseBytes("200 OK", "application/json", skelvane::test::kParseErrorReply)},
        {"wrong token", ping, "s3cre", {local},
         httpResponseBytes("401 Unauthorized", "application/json", R"({"error":"unauthorized"})")},
        // A batch gets its one error, and none of its messages runs.
        {"batch", "[" + ping + "]", "s3cret", {local}, httpResponseBytes("200 OK", "application/json", kBatchReply)},
        {"batch of a tool call",
         "[" + toolCallRequest(2, "define_element", R"({"path":"/x","type":"t"})") + "]", "s3cret", {local},
         httpResponseBytes("200 OK", "application/json", kBatchReply)},
        {"after the batch", toolCallRequest(3, "get_element", R"({"path":"/x"})"), "s3cret", {local},
         httpResponseBytes("200 OK", "application/json", toolErrorReply(3, "no element at /x"))},
        // One Host line only: a second one is refused, allowed or not.
        {"second host of another name", ping, "s3cret", {"localhost", "evil.example"}, badHost},
        {"second host of another name first", ping, "s3cret", {"evil.example", "localhost"}, badHost},
        {"second host the same", ping, "s3cret", {local, local}, badHost},
    };
    // The cases run in order on one server, so the batch cases and the one after them share the
    // document.
    for (const Case& c : cases) EXPECT_EQ(server.post(c.body, c.token, c.hosts), c.response) << c.name;
    // The log holds neither the token nor anything of refused requests.
    EXPECT_EQ(server.process.errorOutput().find("s3cre"), std::string::npos);
}

TEST(serverPipeStartup, HttpBusyRefusalsDoNotHoldTheAcceptThread) {
    // 70 idle connections: 64 hold every slot and 6 more are refused. A
    // refused connection once held the accept thread for its 2-second
    // drain, so a new request waited about 12 seconds; now its answer (503,
    // as every slot is held) comes at once.
    TempDir dir;
    writeFileBytes(dir.path() / "tok", "s3cret\n");
    HttpServerProcess server({"--http", "0", "--token-file", "tok", "--root", dir.str()}, dir.path());
    ASSERT_GT(server.port, 0);
    // The idle peers stay in this vector until the test ends, so all 70 connections remain open
    // while the request is timed.
    std::vector<std::unique_ptr<skelvane::test::LoopbackPeer>> idle;
    for (int i = 0; i < 70; ++i) idle.push_back(std::make_unique<skelvane::test::LoopbackPeer>(server.port));

    const auto start = std::chrono::steady_clock::now();
    const std::string response =
        server.post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "s3cret", {"localhost"});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    using skelvane::test::httpResponseBytes;
    // Either answer is accepted; what the test measures is that the answer comes quickly.
    EXPECT_TRUE(response == httpResponseBytes("503 Service Unavailable", "text/plain", "server busy") ||
                response == httpResponseBytes("200 OK", "application/json", pingReply("1")))
        << response;
    // Milliseconds when measured; the limit leaves room for a loaded machine.
    EXPECT_LT(took, 2s);
    // The time goes to standard output for the test log only and is not compared.
    std::printf("answered with 70 idle connections open in %lld ms\n", static_cast<long long>(took.count()));
}

// ---------------------------------------------------------------------------
// Editing tools

TEST(serverPipeTools, EditingToolsOnANewDocument) {
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    // ok and err share one counter, so the ids number the steps in the order the list is built.
    int id = 0;
    auto ok = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolReply(id, text)};
    };
    auto err = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolErrorReply(id, text)};
    };
    // Steps run in order on one new document, so each result depends on the ones before it. A
    // parent must exist before its child, and a rename into the element's own subtree is refused.
    // Removing an absent property still succeeds. get_element lists children in creation order and
    // metadata sorted by key. describe lists elements in creation order, so /a/[3] follows /d.
    // Removing /a counts /a, /a/b, /a/b/c and /a/[3].
    runSteps(server, {
        ok("describe", "{}", "document: (unsaved)\n(empty)\n"),
        ok("describe", R"({"path":"/x"})", "document: (unsaved)\n(empty)\n"),
        // get_element
        err("get_element", "{}", "missing or invalid 'path'"),
        err("get_element", R"({"path":5})", "'path' must be a string, not a number"),
        err("get_element", R"({"path":"/a/"})", "missing or invalid 'path'"),
        err("get_element", R"({"path":"a-b"})", "missing or invalid 'path'"),
        err("get_element", R"({"path":"/a"})", "no element at /a"),
        // define_element
        err("define_element", R"({"type":"X"})", "missing or invalid 'path'"),
        err("define_element", R"({"path":"/a"})", "missing 'type'"),
        err("define_element", R"({"path":"/a","type":5})", "'type' must be a string, not a number"),
        err("define_element", R"({"path":"/a/b","type":"X"})", "parent element of /a/b does not exist; create it first"),
        ok("define_element", R"({"path":"/a","type":"Group"})", "defined /a [Group]"),
        err("define_element", R"({"path":"/a","type":"Other"})", "an element already exists at /a"),
        ok("define_element", R"({"path":"/a/b","type":"Node"})", "defined /a/b [Node]"),
        ok("define_element", R"({"path":"/a/b/c","type":""})", "defined /a/b/c []"),
        ok("define_element", R"({"path":"/d","type":"Thing"})", "defined /d [Thing]"),
        ok("define_element", R"({"path":"/a/[3]","type":"Anon"})", "defined /a/[3] [Anon]"),
        // rename_element
        err("rename_element", R"({"from":"/a"})", "missing or invalid 'from'/'to'"),
        err("rename_element", R"({"to":"/a"})", "missing or invalid 'from'/'to'"),
        err("rename_element", R"({"from":"/zz","to":"/y"})", "no element at /zz"),
        err("rename_element", R"({"from":"/a","to":"/d"})", "an element already exists at /d"),
        err("rename_element", R"({"from":"/a","to":"/q/r"})", "parent element of /q/r does not exist; create it first"),
        err("rename_element", R"({"from":"/a","to":"/a/b/x"})", "rename rejected (cannot move /a under its own descendant)"),
        ok("rename_element", R"({"from":"/a/b","to":"/d/b"})", "renamed to /d/b"),
        ok("rename_element", R"({"from":"/d/b","to":"/a/b"})", "renamed to /a/b"),
        // metadata
        err("set_metadata", R"({"path":"/d","key":"k"})", "missing 'path'/'key'/'value'"),
        err("set_metadata", R"({"path":"/d","key":"k","value":5})", "'value' must be a string, not a number"),
        err("set_metadata", R"({"key":"k","value":"v"})", "missing 'path'/'key'/'value'"),
        err("set_metadata", R"({"path":"/zz","key":"k","value":"v"})", "no element at /zz"),
        ok("set_metadata", R"({"path":"/d","key":"note","value":"first"})", "set metadata note"),
        ok("set_metadata", R"({"path":"/d","key":"note","value":"two\nlines"})", "set metadata note"),
        ok("set_metadata", R"({"path":"/d","key":"a key","value":""})", "set metadata a key"),
        // connect / disconnect
        err("connect", R"({"source":"/a.out"})", "missing or invalid 'source'/'target'"),
        err("connect", R"({"source":"/zz.out","target":"/d.in"})", "no element at /zz (source)"),
        err("connect", R"({"source":"/a.out","target":"/zz.in"})", "no element at /zz (target)"),
        ok("connect", R"({"source":"/a.out","target":"/d.in"})", "connected /a.out -> /d.in"),
        ok("connect", R"({"source":"/a/b.out","target":"/d.in"})", "connected /a/b.out -> /d.in"),
        err("disconnect", "{}", "missing or invalid 'target'"),
        err("disconnect", R"({"target":"/d.other"})", "no connection into /d.other"),
        ok("disconnect", R"({"target":"/d.in"})", "disconnected /d.in"),
        err("disconnect", R"({"target":"/d.in"})", "no connection into /d.in"),
        // remove_property
        err("remove_property", R"({"path":"/d"})", "missing 'path'/'name'"),
        err("remove_property", R"({"name":"x"})", "missing 'path'/'name'"),
        err("remove_property", R"({"path":"/zz","name":"x"})", "no element at /zz"),
        ok("remove_property", R"({"path":"/d","name":"absent"})", "removed property absent"),
        // get_element with children and metadata
        ok("get_element", R"({"path":"/a"})",
           "path: /a\ntype: Group\nproperties:\nmetadata:\nchildren:\n  /a/b\n  /a/[3]\n"),
        ok("get_element", R"({"path":"/d"})",
           "path: /d\ntype: Thing\nproperties:\nmetadata:\n  a key = \n  note = two\nlines\nchildren:\n"),
        ok("describe", "{}",
           "document: (unsaved)\n  /a  [Group]  0 props\n  /a/b  [Node]  0 props\n  /a/b/c  []  0 props\n"
           "  /d  [Thing]  0 props\n  /a/[3]  [Anon]  0 props\n"),
        // remove_element
        err("remove_element", "{}", "missing or invalid 'path'"),
        err("remove_element", R"({"path":"/zz"})", "no element at /zz"),
        ok("remove_element", R"({"path":"/a"})", "removed 4 element(s) under /a"),
        err("remove_element", R"({"path":"/a"})", "no element at /a"),
        ok("describe", "{}", "document: (unsaved)\n  /d  [Thing]  0 props\n"),
    });
    EXPECT_EQ(server.finish(), 0);
}

// A set_property step on the element "/d" with the members after its name
// (the value and any dtype), and its success reply; `suffix` follows the
// slot in the reply (the count of an array).
Step setOnD(int id, std::string_view name, std::string_view valueAndType, std::string_view suffix = "") {
    // name is placed between quotes without escaping, so it must be a plain name. The expected
    // reply is "set /d." plus the name, followed by suffix.
    return Step{toolCallRequest(id, "set_property",
                                R"({"path":"/d","name":")" + std::string(name) + "\"," + std::string(valueAndType) + "}"),
                toolReply(id, "set /d." + std::string(name) + std::string(suffix))};
}

TEST(serverPipeTools, SetPropertyConversions) {
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    int id = 0;
    // set and err share the id counter, so the ids follow list order.
    auto set = [&](std::string_view name, std::string_view valueAndType, std::string_view suffix = "") {
        return setOnD(++id, name, valueAndType, suffix);
    };
    auto err = [&](std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, "set_property", args), toolErrorReply(id, text)};
    };
    // This one message covers a missing value as well as [], [[1,2]] and {}.
    const std::string noValue = "missing 'value' (a JSON scalar or a numeric array)";
    // Worked conversions from the listing below: 2.5 and -2.5 to integers give 3 and -3, and 7.5
    // to uint64 gives 8. 300 to int8 gives 44 (300 − 256), and -1 to uint8 gives 255. The string
    // "3" to int32 gives 0, and a boolean to str gives an empty string. For bool, the string
    // "true" gives true and "yes" gives false; 0 gives false and -3 gives true. An unknown dtype
    // stores a float64.
    runSteps(server, {
        {toolCallRequest(++id, "define_element", R"({"path":"/d","type":"Thing"})"), toolReply(id, "defined /d [Thing]")},
        err("{}", "missing or invalid 'path'"),
        err(R"({"path":5,"name":"x","value":1})", "'path' must be a string, not a number"),
        err(R"({"path":"/d","value":1})", "missing 'name'"),
        err(R"({"path":"/zz","name":"x","value":1})", "no element at /zz"),
        err(R"({"path":"/d","name":"x"})", noValue),
        err(R"({"path":"/d","name":"x","value":[]})", noValue),
        err(R"({"path":"/d","name":"x","value":[[1,2]]})", noValue),
        err(R"({"path":"/d","name":"x","value":{}})", noValue),
        // Scalars, converted by dtype.
        set("a_i32", R"("value":2.5,"dtype":"int32")"),
        set("b_i64", R"("value":-2.5,"dtype":"int")"),
        set("c_strnum", R"("value":"3","dtype":"int32")"),
        set("d_boolstr", R"("value":true,"dtype":"str")"),
        set("e_bool", R"("value":"yes","dtype":"bool")"),
        set("f_bool", R"("value":"true","dtype":"bool")"),
        set("g_other", R"("value":1,"dtype":"vec3")"),
        set("h_i8", R"("value":300,"dtype":"int8")"),
        set("i_null", R"("value":null)"),
        set("j_u8", R"("value":-1,"dtype":"uint8")"),
        set("k_big", R"("value":16777217,"dtype":"int64")"),
        set("l_f32", R"("value":0.1,"dtype":"float32")"),
        set("m_str", R"("value":"hi \"there\"")"),
        set("n_num", R"("value":2)"),
        set("o_bool", R"("value":false)"),
        set("p_dbl", R"("value":0.5,"dtype":"double")"),
        set("q_u64", R"("value":7.5,"dtype":"uint64")"),
        set("r_bool", R"("value":0,"dtype":"bool")"),
        set("s_bool", R"("value":-3,"dtype":"bool")"),
        err(R"({"path":"/d","name":"t_dtype_num","value":1,"dtype":5})", "'dtype' must be a string, not a number"),
        // Arrays, through 32-bit floats, shaped by dtype.
        set("u_v3", R"("value":[0,1,0])", " (3 values)"),
        set("v_ia", R"("value":[1,2],"dtype":"int[]")", " (2 values)"),
        set("w_mix", R"("value":["a",2])", " (2 values)"),
        set("x_f2", R"("value":[1,2,3],"dtype":"float2")", " (3 values)"),
        set("y_i32", R"("value":[1,2,3,4],"dtype":"int32")", " (4 values)"),
        set("z_obj", R"("value":{"0":1.5,"1":2})", " (2 values)"),
        set("z_nested", R"("value":[1,[2],3])", " (1 values)"),
        set("z_bigint", R"("value":[16777217,-2.5],"dtype":"int64")", " (2 values)"),
        set("z_replaced", R"("value":1)"),
        set("z_replaced", R"("value":"now a string")"),
        {toolCallRequest(++id, "get_element", R"({"path":"/d"})"),
         toolReply(id,
                 "path: /d\ntype: Thing\nproperties:\n"
                 "  a_i32 : int32 = 3\n"
                 "  b_i64 : int64 = -3\n"
                 "  c_strnum : int32 = 0\n"
                 "  d_boolstr : str = \"\"\n"
                 "  e_bool : bool = false\n"
                 "  f_bool : bool = true\n"
                 "  g_other : float64 = 1\n"
                 "  h_i8 : int8 = 44\n"
                 "  i_null : null\n"
                 "  j_u8 : uint8 = 255\n"
                 "  k_big : int64 = 16777217\n"
                 "  l_f32 : float32 = 0.1\n"
                 "  m_str : str = \"hi \"there\"\"\n"
                 "  n_num : float64 = 2\n"
                 "  o_bool : bool = false\n"
                 "  p_dbl : float64 = 0.5\n"
                 "  q_u64 : uint64 = 8\n"
                 "  r_bool : bool = false\n"
                 "  s_bool : bool = true\n"
                 "  u_v3 : float32[3] (3 elems)\n"
                 "  v_ia : int64[2] (2 elems)\n"
                 "  w_mix : float32[2] (2 elems)\n"
                 "  x_f2 : float32[2] (2 elems)\n"
                 "  y_i32 : float32[4] (4 elems)\n"
                 "  z_bigint : int64[2] (2 elems)\n"
                 "  z_nested : float32[1] (1 elems)\n"
                 "  z_obj : float32[2] (2 elems)\n"
                 "  z_replaced : str = \"now a string\"\n"
                 "metadata:\nchildren:\n")},
        // The saved text shows the stored values themselves.
        {toolCallRequest(++id, "save", R"({"path":"conv.quelma"})"), "", savedReply(id, dir.path() / "conv.quelma")},
    });
    EXPECT_EQ(server.finish(), 0);
    // The saved text lists properties sorted by name, writes int64 as int and float32 as float,
    // and shows a null value as an empty str array. A value of 0.1 stored in 32 bits shows as
    // 0.100000001. Arrays go through 32-bit floats, so 16777217, which a float32 cannot hold, is
    // saved as 16777216, and ["a",2] becomes (0, 2).
    EXPECT_EQ(fileBytes(dir.path() / "conv.quelma"),
              "#quelma 4.0\n"
              "def Thing \"d\" {\n"
              "    int32 a_i32 = 3\n"
              "    int b_i64 = -3\n"
              "    int32 c_strnum = 0\n"
              "    str d_boolstr = \"\"\n"
              "    bool e_bool = false\n"
              "    bool f_bool = true\n"
              "    float64 g_other = 1\n"
              "    int8 h_i8 = 44\n"
              "    str[0] i_null = []\n"
              "    uint8 j_u8 = 255\n"
              "    int k_big = 16777217\n"
              "    float l_f32 = 0.100000001\n"
              "    str m_str = \"hi \\\"there\\\"\"\n"
              "    float64 n_num = 2\n"
              "    bool o_bool = false\n"
              "    float64 p_dbl = 0.5\n"
              "    uint64 q_u64 = 8\n"
              "    bool r_bool = false\n"
              "    bool s_bool = true\n"
              "    float3 u_v3 = (0, 1, 0)\n"
              "    int[] v_ia = [1, 2]\n"
              "    float2 w_mix = (0, 2)\n"
              "    float2 x_f2 = (1, 2)\n"
              "    float[] y_i32 = [1, 2, 3, 4]\n"
              "    int[] z_bigint = [16777216, -3]\n"
              "    float[] z_nested = [1]\n"
              "    float2 z_obj = (1.5, 2)\n"
              "    str z_replaced = \"now a string\"\n"
              "}\n");
}

TEST(serverPipeTools, SetPropertyKeepsIntegersBeyondADouble) {
    // An integer of 2^53 or more in magnitude is kept as int64 (uint64 above
    // the int64 range), converts exactly to int64 and uint64, and through
    // its nearest double to every other type.
    TempDir dir;
    ServerProcess server({"--root", dir.str()}, dir.path());
    int id = 0;
    auto set = [&](std::string_view name, std::string_view valueAndType, std::string_view suffix = "") {
        return setOnD(++id, name, valueAndType, suffix);
    };
    // Worked values from the saved text: 18446744073709551613 as int64 gives 9223372036854775807.
    // -9007199254740993 as uint64 gives 2^64 − 9007199254740993 = 18437736874454810623. As double
    // it becomes the nearest double, 9007199254740992; as int32 it gives 0, as str an empty string
    // and as bool true.
    runSteps(server, {
        {toolCallRequest(++id, "define_element", R"({"path":"/d","type":"Thing"})"), toolReply(id, "defined /d [Thing]")},
        set("a_plain", R"("value":9007199254740993)"),
        set("b_plain_neg", R"("value":-9223372036854775807)"),
        set("c_plain_u", R"("value":18446744073709551615)"),
        set("d_int", R"("value":9007199254740993,"dtype":"int")"),
        set("e_i64_from_u", R"("value":18446744073709551613,"dtype":"int64")"),
        set("f_u64", R"("value":18446744073709551613,"dtype":"uint64")"),
        set("g_u64_from_i", R"("value":9007199254740993,"dtype":"uint64")"),
        set("h_u64_from_neg", R"("value":-9007199254740993,"dtype":"uint64")"),
        set("i_double", R"("value":9007199254740993,"dtype":"double")"),
        set("j_i32", R"("value":9007199254740993,"dtype":"int32")"),
        set("k_str", R"("value":9007199254740993,"dtype":"str")"),
        set("l_bool", R"("value":9007199254740993,"dtype":"bool")"),
        // A double holds 2^53, an integer all the same; 5 is a double.
        set("m_held", R"("value":9007199254740992)"),
        set("n_held_int", R"("value":9007199254740992,"dtype":"int")"),
        set("o_small", R"("value":5)"),
        {toolCallRequest(++id, "save", R"({"path":"big.quelma"})"), "", savedReply(id, dir.path() / "big.quelma")},
        {toolCallRequest(++id, "export", R"({"path":"big.json"})"), "",
         [id, file = dir.path() / "big.json"] {
             return toolReply(id, "exported as json to " + file.string() + " (" +
                                      std::to_string(fs::file_size(file)) + " bytes)");
         }},
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(fileBytes(dir.path() / "big.quelma"),
              "#quelma 4.0\n"
              "def Thing \"d\" {\n"
              "    int a_plain = 9007199254740993\n"
              "    int b_plain_neg = -9223372036854775807\n"
              "    uint64 c_plain_u = 18446744073709551615\n"
              "    int d_int = 9007199254740993\n"
              "    int e_i64_from_u = 9223372036854775807\n"
              "    uint64 f_u64 = 18446744073709551613\n"
              "    uint64 g_u64_from_i = 9007199254740993\n"
              "    uint64 h_u64_from_neg = 18437736874454810623\n"
              "    float64 i_double = 9007199254740992\n"
              "    int32 j_i32 = 0\n"
              "    str k_str = \"\"\n"
              "    bool l_bool = true\n"
              "    int m_held = 9007199254740992\n"
              "    int n_held_int = 9007199254740992\n"
              "    float64 o_small = 5\n"
              "}\n");
    // The export writes exact integers digit for digit, and writes i_double, which holds 2^53,
    // with a trailing .0.
    EXPECT_EQ(fileBytes(dir.path() / "big.json"),
              R"({"d":{"a_plain":9007199254740993,"b_plain_neg":-9223372036854775807,"c_plain_u":18446744073709551615,)"
              R"("d_int":9007199254740993,"e_i64_from_u":9223372036854775807,"f_u64":18446744073709551613,)"
              R"("g_u64_from_i":9007199254740993,"h_u64_from_neg":18437736874454810623,"i_double":9007199254740992.0,)"
              R"("j_i32":0,"k_str":"","l_bool":true,"m_held":9007199254740992,"n_held_int":9007199254740992,"o_small":5}})");
}

// A server on a new document under a temporary root, numbering its requests.
struct NewDocumentServer {
    TempDir dir;
    ServerProcess server{{"--root", dir.str()}, dir.path()};
    int id = 0;

    // set goes through setOnD, so its target is always /d, which each test must define first.
    Step set(std::string_view name, std::string_view valueAndType) { return setOnD(++id, name, valueAndType); }
    Step ok(std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolReply(id, text)};
    }
};

TEST(serverPipeTools, GetElementShowsIntegersWithAllTheirDigits) {
    // What get_element shows is what an assistant writes back: every integer
    // with its exact digits, as set, as saved and as loaded again.
    NewDocumentServer t;
    const std::string file = (t.dir.path() / "ints.quelma").string();
    // The same expected text is checked before the save and after the load, so every digit
    // survives both. b is the int64 minimum, and c and d are the uint64 maximum.
    const std::string shown = "path: /d\ntype: Thing\nproperties:\n"
                              "  a : int64 = 9007199254740993\n"
                              "  b : int64 = -9223372036854775808\n"
                              "  c : uint64 = 18446744073709551615\n"
                              "  d : uint64 = 18446744073709551615\n"
                              "  e : int32 = 2147483647\n"
                              "  f : uint32 = 4294967295\n"
                              "  g : int64 = 16777217\n"
                              "metadata:\nchildren:\n";
    runSteps(t.server, {
        t.ok("define_element", R"({"path":"/d","type":"Thing"})", "defined /d [Thing]"),
        t.set("a", R"("value":9007199254740993)"),
        t.set("b", R"("value":-9223372036854775808,"dtype":"int64")"),
        t.set("c", R"("value":18446744073709551615)"),
        t.set("d", R"("value":18446744073709551615,"dtype":"uint64")"),
        t.set("e", R"("value":2147483647,"dtype":"int32")"),
        t.set("f", R"("value":4294967295,"dtype":"uint32")"),
        t.set("g", R"("value":16777217,"dtype":"int64")"),
        t.ok("get_element", R"({"path":"/d"})", shown),
        {toolCallRequest(++t.id, "save", R"({"path":"ints.quelma"})"), "", savedReply(t.id, file)},
        t.ok("load", R"({"path":"ints.quelma"})", "loaded " + file + " (1 elements)"),
        t.ok("get_element", R"({"path":"/d"})", shown),
    });
    EXPECT_EQ(t.server.finish(), 0);
    // Integers are saved with all their digits. An unmarked integer beyond a double's range is
    // stored as int64 and written as int, and the uint64 maximum keeps uint64 even without a
    // dtype.
    EXPECT_EQ(fileBytes(file),
              "#quelma 4.0\n"
              "def Thing \"d\" {\n"
              "    int a = 9007199254740993\n"
              "    int b = -9223372036854775808\n"
              "    uint64 c = 18446744073709551615\n"
              "    uint64 d = 18446744073709551615\n"
              "    int32 e = 2147483647\n"
              "    uint32 f = 4294967295\n"
              "    int g = 16777217\n"
              "}\n");
}

// ---------------------------------------------------------------------------
// File tools

TEST(serverPipeFiles, SampleSceneRoundTrips) {
    TempDir dir;
    const std::string root = dir.str();
    const std::string scene = fileBytes(kScene);
    writeFileBytes(dir.path() / "scene.quelma", scene);
    // The start-up document is given as an absolute path under the root.
    ServerProcess server({"--root", root, root + "/scene.quelma"}, dir.path());
    int id = 0;
    auto ok = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolReply(id, text)};
    };
    // The save to /crate.quelm writes a binary crate at the root, since a leading slash is taken
    // relative to it. Loading that crate and saving it as text gives the sample again, so the
    // crate round trip loses nothing.
    runSteps(server, {
        ok("describe", "{}", "document: " + root + "/scene.quelma\n" + kSceneElements),
        ok("get_element", R"({"path":"/world"})",
           "path: /world\ntype: Group\nproperties:\n  position : float32[2] (2 elems)\nmetadata:\n"
           "  note = sample scene\nchildren:\n  /world/sphere\n  /world/sun\n  /world/driver\n"),
        ok("get_element", R"({"path":"/world/sphere"})",
           "path: /world/sphere\ntype: Sphere\nproperties:\n  color : float32[3] (3 elems)\n"
           "  radius : float32 = 1.5\n  visible : bool = true\nmetadata:\n  material = glass\nchildren:\n"),
        ok("get_element", R"({"path":"/world/sun"})",
           "path: /world/sun\ntype: Light\nproperties:\n  channels : int32[3] (3 elems)\n"
           "  intensity : float32 = 2\n  label : str = \"key light\"\n  samples : int64 = 16\n"
           "  weights : float32[4] (4 elems)\nmetadata:\nchildren:\n"),
        ok("get_element", R"({"path":"/world/driver"})",
           "path: /world/driver\ntype: Driver\nproperties:\n  out : float32 = 1.5\nmetadata:\nchildren:\n"),
        // The text form written back is the sample byte for byte.
        ok("save", R"({"path":"copy.quelma"})",
           "saved " + std::to_string(scene.size()) + " bytes to " + root + "/copy.quelma"),
        {toolCallRequest(++id, "save", R"({"path":"/crate.quelm"})"), "", savedReply(id, dir.path() / "crate.quelm")},
        {toolCallRequest(++id, "load", R"({"path":"crate.quelm"})"), toolReply(id, "loaded " + root + "/crate.quelm (5 elements)")},
        {toolCallRequest(++id, "save", R"({"path":"copy2.quelma"})"), "", savedReply(id, dir.path() / "copy2.quelma")},
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(fileBytes(dir.path() / "copy.quelma"), scene);
    EXPECT_EQ(fileBytes(dir.path() / "copy2.quelma"), scene);
    // A crate file starts with QELMC followed by a zero byte; the explicit length 6 keeps that
    // zero byte in the compared string.
    EXPECT_EQ(fileBytes(dir.path() / "crate.quelm").substr(0, 6), std::string("QELMC\0", 6));
}

TEST(serverPipeFiles, SaveLoadSearch) {
    TempDir dir;
    const std::string root = dir.str();
    const std::string scene = fileBytes(kScene);
    writeFileBytes(dir.path() / "scene.quelma", scene);
    writeFileBytes(dir.path() / "bad.quelma", "hello\n");
    // broken.quelma has a header but an unreadable body, which gives a syntax error rather than an
    // unrecognized format.
    writeFileBytes(dir.path() / "broken.quelma", "#quelma 4.0\ndef {\n    $\n}\n");
    // Of these three files, only Other.QUELM counts as a skelvane file in the searches below,
    // despite its capitalized extension.
    writeFileBytes(dir.path() / "sub" / "Other.QUELM", "");
    writeFileBytes(dir.path() / "sub" / "notes.txt", "");
    writeFileBytes(dir.path() / "sub" / "deeper" / "x.quelma.bak", "");
    fs::create_directories(dir.path() / "empty");
    fs::create_directories(dir.path() / "cwd");
    // The working directory is a separate cwd folder, which shows that relative tool paths resolve
    // against the root, not against where the process runs.
    ServerProcess server({"--root", root}, dir.path() / "cwd");
    int id = 0;
    auto ok = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolReply(id, text)};
    };
    auto err = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolErrorReply(id, text)};
    };
    // "saved 12 bytes" is the bare header line "#quelma 4.0\n". That first successful save makes
    // empty.quelma the document's file, and the failed loads leave it so, as describe then shows.
    // A .. inside a path is resolved before the root check, so a/../../out.quelma is refused.
    runSteps(server, {
        // save
        err("save", "{}", "no path: pass 'path' or load a file first"),
        err("save", R"({"path":5})", "'path' must be a string, not a number"),
        err("save", R"({"path":"../out.quelma"})", "../out.quelma: path escapes the document root"),
        err("save", R"({"path":"a/../../out.quelma"})", "a/../../out.quelma: path escapes the document root"),
        err("save", R"({"path":"nodir/out.quelma"})", "cannot write " + root + "/nodir/out.quelma: a folder on the path does not exist"),
        ok("save", R"({"path":"empty.quelma"})", "saved 12 bytes to " + root + "/empty.quelma"),
        // load
        err("load", "{}", "missing 'path'"),
        err("load", R"({"path":"/../x.quelma"})", "/../x.quelma: path escapes the document root"),
        err("load", R"({"path":"absent.quelma"})", "cannot read " + root + "/absent.quelma"),
        err("load", R"({"path":"bad.quelma"})",
            root + "/bad.quelma: unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)"),
        err("load", R"({"path":"broken.quelma"})", root + "/broken.quelma: syntax error"),
        ok("describe", "{}", "document: " + root + "/empty.quelma\n(empty)\n"),
        // An absolute path is taken relative to the root.
        ok("load", R"({"path":"/scene.quelma"})", "loaded " + root + "/scene.quelma (5 elements)"),
        ok("describe", "{}", "document: " + root + "/scene.quelma\n" + kSceneElements),
        // The crate form round-trips too.
        {toolCallRequest(++id, "save", R"({"path":"scene.quelm"})"), "", savedReply(id, dir.path() / "scene.quelm")},
        ok("define_element", R"({"path":"/extra","type":"X"})", "defined /extra [X]"),
        ok("load", R"({"path":"scene.quelm"})", "loaded " + root + "/scene.quelm (5 elements)"),
        ok("describe", "{}", "document: " + root + "/scene.quelm\n" + kSceneElements),
        ok("get_element", R"({"path":"/world/sun"})",
           "path: /world/sun\ntype: Light\nproperties:\n  channels : int32[3] (3 elems)\n"
           "  intensity : float32 = 2\n  label : str = \"key light\"\n  samples : int64 = 16\n"
           "  weights : float32[4] (4 elems)\nmetadata:\nchildren:\n"),
        // An edit, saved without a path, goes to the open file.
        ok("set_property", R"({"path":"/world/driver","name":"out","value":3,"dtype":"float"})",
           "set /world/driver.out"),
        {toolCallRequest(++id, "save", R"({"path":"edited.quelma"})"), "", savedReply(id, dir.path() / "edited.quelma")},
        // search
        err("search", R"({"dir":"absent"})", root + "/absent: not a directory"),
        err("search", R"({"dir":"scene.quelma"})", root + "/scene.quelma: not a directory"),
        err("search", R"({"dir":".."})", "..: path escapes the document root"),
        ok("search", R"({"dir":"empty"})", "0 skelvane file(s) under " + root + "/empty:\n"),
        ok("search", R"({"dir":"sub"})", "1 skelvane file(s) under " + root + "/sub:\n  " + root + "/sub/Other.QUELM\n"),
        ok("search", R"({"query":"scene.quelma"})",
           "1 skelvane file(s) under " + root + " matching \"scene.quelma\":\n  " + root + "/scene.quelma\n"),
        ok("search", R"({"dir":"/","query":"Other"})",
           "1 skelvane file(s) under " + root + " matching \"Other\":\n  " + root + "/sub/Other.QUELM\n"),
        ok("search", R"({"query":"nothing"})", "0 skelvane file(s) under " + root + " matching \"nothing\":\n"),
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(fileBytes(dir.path() / "empty.quelma"), "#quelma 4.0\n");
    EXPECT_EQ(fileBytes(dir.path() / "scene.quelm").substr(0, 6), std::string("QELMC\0", 6));
    const std::string edited = fileBytes(dir.path() / "edited.quelma");
    std::string expected = scene;
    // The sample's keyed property: a value plus its time samples. set_property replaces all five
    // of these lines.
    const std::string keyed = "        float out = 1.5\n"
                              "        float out.timeSamples = {\n"
                              "            0: 1,\n"
                              "            24: 2 (interp = held),\n"
                              "        }\n";
    ASSERT_NE(expected.find(keyed), std::string::npos);
    // set_property replaces the property with its keyframes.
    expected.replace(expected.find(keyed), keyed.size(), "        float out = 3\n");
    EXPECT_EQ(edited, expected);
    // Neither escape attempt wrote a file, in the root or in the folder above it.
    EXPECT_FALSE(fs::exists(dir.path() / "out.quelma"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "out.quelma"));
}

TEST(serverPipeFiles, SearchWithoutRootWalksTheWorkingDirectory) {
    TempDir dir;
    writeFileBytes(dir.path() / "a" / "one.quelma", "");
    // Without --root, search starts from the working directory and reports paths relative to it:
    // "." by default, and the given dir otherwise.
    ServerProcess server({"new.quelma"}, dir.path());
    runSteps(server, {
        {toolCallRequest(1, "search"), toolReply(1, "1 skelvane file(s) under .:\n  ./a/one.quelma\n")},
        {toolCallRequest(2, "search", R"({"dir":"a"})"), toolReply(2, "1 skelvane file(s) under a:\n  a/one.quelma\n")},
    });
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeFiles, SearchCapsAt500) {
    TempDir dir;
    // 600 files go over the 500-entry cap by 100.
    for (int i = 0; i < 600; ++i) writeFileBytes(dir.path() / "many" / ("f" + std::to_string(i) + ".quelma"), "");
    ServerProcess server({"--root", dir.str()}, dir.path());
    const std::vector<std::string> replies = roundTrip(server, toolCallRequest(1, "search", R"({"dir":"many"})"));
    ASSERT_EQ(replies.size(), 1u);
    // Newlines appear as \n escapes inside the JSON reply string, so the expected head and tail
    // use the escaped form.
    const std::string head = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"500 skelvane file(s) under " +
                             dir.str() + "/many:\\n";
    EXPECT_EQ(replies[0].substr(0, head.size()), head);
    const std::string tail = "  …(capped at 500)\\n\",\"type\":\"text\"}]}}";
    ASSERT_GE(replies[0].size(), tail.size());
    EXPECT_EQ(replies[0].substr(replies[0].size() - tail.size()), tail);
    std::size_t lines = 0;
    // Counts listing lines by their escaped newline and path prefix; p moves one past each match
    // so the next find starts after it.
    for (std::size_t p = 0; (p = replies[0].find("\\n  " + dir.str() + "/many/f", p)) != std::string::npos; ++p)
        ++lines;
    EXPECT_EQ(lines, 500u);
    EXPECT_EQ(server.finish(), 0);
}

TEST(serverPipeFiles, RelativeDocumentPathIsTheFileItWasReadFrom) {
    // The start-up document word is made absolute against the working
    // directory, so save without a path writes the file that was read, not
    // a namesake under the root.
    TempDir dir;
    fs::create_directories(dir.path() / "root");
    fs::create_directories(dir.path() / "cwd");
    const std::string root = (dir.path() / "root").string();
    const std::string file = (dir.path() / "cwd" / "doc.quelma").string();
    // doc.quelma does not exist yet and names a file in cwd, outside the root, yet the save
    // without a path still writes there.
    ServerProcess server({"--root", root, "doc.quelma"}, dir.path() / "cwd");
    // saved 26 bytes: the 12-byte header, the 12-byte def line and the 2-byte closing brace line.
    runSteps(server, {
        {toolCallRequest(1, "define_element", R"({"path":"/a","type":"X"})"), toolReply(1, "defined /a [X]")},
        {toolCallRequest(2, "save"), toolReply(2, "saved 26 bytes to " + file)},
        {toolCallRequest(3, "describe"), toolReply(3, "document: " + file + "\n  /a  [X]  0 props\n")},
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(fileBytes(dir.path() / "cwd" / "doc.quelma"), "#quelma 4.0\ndef X \"a\" {\n}\n");
    EXPECT_FALSE(fs::exists(dir.path() / "root" / "doc.quelma"));
    EXPECT_EQ(logMessages(server.errorOutput()),
              (std::vector<std::string>{
                  "document: " + file + "  (0 elements)",
                  kListening,
                  "tool/call  define_element",
                  "  ok   defined /a [X]",
                  "tool/call  save",
                  "  ok   saved 26 bytes to " + file,
                  "tool/call  describe",
                  "  ok   document: " + file,
              }));
}

TEST(serverPipeFiles, SymbolicLinkOutOfTheRootIsRefused) {
    TempDir dir;
    fs::create_directories(dir.path() / "root");
    fs::create_directories(dir.path() / "outside");
    writeFileBytes(dir.path() / "outside" / "x.quelma", fileBytes(kScene));
    // root/link leads to the outside folder, which holds a loadable scene.
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "root" / "link");
    const std::string root = (dir.path() / "root").string();
    ServerProcess server({"--root", root}, dir.path());
    // The link sits under the root but resolves outside it, so both load and search refuse it as
    // an escape, showing the path as given.
    runSteps(server, {
        {toolCallRequest(1, "load", R"({"path":"link/x.quelma"})"),
         toolErrorReply(1, "link/x.quelma: path escapes the document root")},
        {toolCallRequest(2, "search", R"({"dir":"link"})"), toolErrorReply(2, "link: path escapes the document root")},
    });
    EXPECT_EQ(server.finish(), 0);
}

// The report of an export that wrote `file`, with its size.
std::function<std::string()> exportedReply(int id, const std::string& format, const fs::path& file) {
    return [id, format, file] {
        // The error_code overload keeps a missing file from throwing; its size then reads as 0.
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return toolReply(id, "exported as " + format + " to " + file.string() + " (" +
                                 std::to_string(ec ? 0 : size) + " bytes)");
    };
}

// Composition, import and export in every format, and commit, through the
// server's pipes under a launch root.
TEST(serverPipeFiles, ComposeImportExportCommit) {
    TempDir dir;
    // The root is a subfolder, so outside.quelma can sit one level above it.
    const fs::path rootPath = dir.path() / "root";
    const std::string root = rootPath.string();
    const std::string header = "#quelma 4.0\n";
    // referring builds a one-element document whose top element references another file by a
    // relative path.
    auto referring = [&](const std::string& reference) {
        return header + "def \"top\" {\n    reference \"" + reference + "\"\n}\n";
    };
    writeFileBytes(rootPath / "part.quelma", header + "def \"p\" {\n    def \"q\" {\n    }\n}\n");
    writeFileBytes(rootPath / "main.quelma", referring("part.quelma"));
    // escape.quelma refers to a file above the root that exists, and missing.quelma to one that
    // does not; compose must fail the same way for both.
    writeFileBytes(rootPath / "escape.quelma", referring("../outside.quelma"));
    writeFileBytes(rootPath / "missing.quelma", referring("../absent.quelma"));
    writeFileBytes(dir.path() / "outside.quelma", header + "def \"secret\" {\n}\n");
    const std::pair<const char*, std::string> inputs[] = {
        {"in.json", R"({"a":{"b":1}})"},  {"in.md", "# Title\n\ntext\n"},   {"in.html", "<p>hi <b>x</b></p>"},
        {"in.svg", "<svg width=\"1\"><rect/>t</svg>"}, {"in.txt", "a\nb"}, {"in.bin", std::string("\0\1", 2)},
    };
    for (const auto& [name, bytes] : inputs) writeFileBytes(rootPath / name, bytes);
    // commit needs a git repository at the root.
    ASSERT_EQ(std::system(("git init -q '" + root + "'").c_str()), 0);

    ServerProcess server({"--root", root}, rootPath);
    int id = 0;
    auto ok = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolReply(id, text)};
    };
    auto err = [&](std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolErrorReply(id, text)};
    };
    // exported sends an export with only a path, so the format follows the file name's extension,
    // and the report's size comes from the written file.
    auto exported = [&](const std::string& format, const std::string& file) {
        ++id;
        return Step{toolCallRequest(id, "export", R"({"path":")" + file + "\"}"), "",
                    exportedReply(id, format, rootPath / file)};
    };
    // compose with no path reuses main.quelma from the compose before it. Each export writes what
    // the import just before it read. The html export fails once the document comes from a quelma
    // import, and the second commit finds nothing changed.
    runSteps(server, {
        // compose: references are confined like the file itself, and one
        // that leaves the root fails like a missing one.
        ok("compose", R"({"path":"main.quelma"})", "composed " + root + "/main.quelma \u2192 2 elements"),
        ok("compose", "{}", "composed " + root + "/main.quelma \u2192 2 elements"),
        err("compose", R"({"path":"escape.quelma"})",
            "compose failed for " + root + "/escape.quelma (cyclic or missing reference?)"),
        err("compose", R"({"path":"missing.quelma"})",
            "compose failed for " + root + "/missing.quelma (cyclic or missing reference?)"),
        err("compose", R"({"path":"../outside.quelma"})", "../outside.quelma: path escapes the document root"),
        // import and export, one format after the other
        ok("import", R"({"path":"in.json"})", "imported in.json as json (2 elements)"),
        exported("json", "out.json"),
        ok("import", R"({"path":"in.md"})", "imported in.md as md (5 elements)"),
        exported("markdown", "out.markdown"),
        ok("import", R"({"path":"in.html"})", "imported in.html as html (5 elements)"),
        exported("html", "out.html"),
        ok("import", R"({"path":"in.svg"})", "imported in.svg as svg (3 elements)"),
        exported("svg", "out.svg"),
        ok("import", R"({"path":"in.txt"})", "imported in.txt as txt (1 elements)"),
        exported("text", "out.text"),
        ok("import", R"({"path":"in.bin"})", "imported in.bin as bin (1 elements)"),
        exported("blob", "out.blob"),
        ok("import", R"({"path":"main.quelma"})", "imported main.quelma as quelma (1 elements)"),
        exported("quelma", "out.quelma"),
        exported("quelm", "out.quelm"),
        err("export", R"({"path":"out.html"})",
            "cannot export the document as html (the document can't be represented in that format)"),
        err("import", R"({"path":"in.json","format":"svg"})", "cannot import in.json as svg: no root element"),
        // commit: the open file is main.quelma, from the compose above
        ok("commit", R"({"message":"first"})", "committed main.quelma (\"first\")"),
        ok("commit", "{}", "nothing to commit (no changes since the last commit)"),
    });
    // The exports give back the imported content: most byte for byte, and the html with <strong>
    // in place of <b> and a final line feed.
    EXPECT_EQ(fileBytes(rootPath / "out.json"), R"({"a":{"b":1}})");
    EXPECT_EQ(fileBytes(rootPath / "out.markdown"), "# Title\n\ntext\n");
    EXPECT_EQ(fileBytes(rootPath / "out.html"), "<p>hi <strong>x</strong></p>\n");
    EXPECT_EQ(fileBytes(rootPath / "out.svg"), "<svg width=\"1\"><rect/>t</svg>");
    EXPECT_EQ(fileBytes(rootPath / "out.text"), "a\nb");
    EXPECT_EQ(fileBytes(rootPath / "out.blob"), std::string("\0\1", 2));
    EXPECT_EQ(fileBytes(rootPath / "out.quelma"), fileBytes(rootPath / "main.quelma"));
    EXPECT_EQ(fileBytes(rootPath / "out.quelm").substr(0, 6), std::string("QELMC\0", 6));

    // A commit that git refuses (here signing, which the repository asks
    // for, fails) is a failure with its status.
    writeFileBytes(rootPath / "main.quelma", header + "def \"changed\" {\n}\n");
    // gpg.program false makes signing fail, and git then exits with status 128, which the tool
    // reports.
    ASSERT_EQ(std::system(("git -C '" + root + "' config commit.gpgSign true && git -C '" + root +
                           "' config gpg.program false").c_str()),
              0);
    // The server keeps running after the failed commit and later exits normally.
    runSteps(server, {err("commit", "{}", "git commit failed (status 128)")});
    EXPECT_EQ(server.finish(), 0);
}

// ---------------------------------------------------------------------------
// What a save must not overwrite or lose

// Steps with the ids 1, 2, 3, ... in the order they are made.
struct NumberedSteps {
    // The next id to use is one more than this; each ok or err call advances it.
    int id = 0;
    Step ok(std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolReply(id, text)};
    }
    Step err(std::string_view tool, std::string_view args, std::string_view text) {
        ++id;
        return Step{toolCallRequest(id, tool, args), toolErrorReply(id, text)};
    }
};

// A text of `levels` nested elements named "n", header included.
std::string nestedText(int levels) {
    // Each level is indented four spaces more than the one before. For levels 2 the text is the
    // header, def lines at indents 0 and 4, then the closing braces at 4 and 0.
    std::string text = "#quelma 4.0\n";
    for (int i = 0; i < levels; ++i) text += std::string(4 * size_t(i), ' ') + "def \"n\" {\n";
    for (int i = levels - 1; i >= 0; --i) text += std::string(4 * size_t(i), ' ') + "}\n";
    return text;
}

// The path of the element `levels` deep in nestedText.
std::string nestedPath(int levels) {
    // For levels 3 this gives /n/n/n, the deepest element of nestedText(3).
    std::string path;
    for (int i = 0; i < levels; ++i) path += "/n";
    return path;
}

// 256 nested elements save as text; with a 257th the text reader would
// refuse the file, so the text save and export fail with the depth and
// point to the crate, which takes it; nothing is written by a failure.
TEST(serverPipeFiles, TextSaveOfElementsNestedDeeperThanTheReaderTakesFails) {
    TempDir dir;
    const std::string root = dir.str();
    const std::string text256 = nestedText(256);
    // deep.quelma holds exactly 256 levels, the most the text format takes, and is the start-up
    // document.
    writeFileBytes(dir.path() / "deep.quelma", text256);
    ServerProcess server({"--root", root, root + "/deep.quelma"}, dir.path());
    const std::string tooDeep =
        " as text: elements nest 257 levels deep, more than the 256 levels the text format holds; a binary crate "
        "(.quelm) holds any depth";
    NumberedSteps n;
    // Defining one more level under the 256-deep chain makes 257. Text save and text export both
    // refuse that depth, while the crate save and its reload take all 257 elements. The JSON
    // export fails on its own 200-level limit.
    runSteps(server, {
        n.ok("save", R"({"path":"t256.quelma"})",
             "saved " + std::to_string(text256.size()) + " bytes to " + root + "/t256.quelma"),
        n.ok("define_element", R"({"path":")" + nestedPath(257) + R"(","type":"X"})",
             "defined " + nestedPath(257) + " [X]"),
        n.err("save", R"({"path":"t257.quelma"})", "cannot save " + root + "/t257.quelma" + tooDeep),
        // The save above made t256.quelma the document's file.
        n.err("save", "{}", "cannot save " + root + "/t256.quelma" + tooDeep),
        n.err("export", R"({"path":"e257.quelma"})", "cannot save " + root + "/e257.quelma" + tooDeep),
        n.err("export", R"({"path":"e257.json"})",
              "cannot export the document as json (values nest more than 200 levels below the top value, deeper than JSON is read)"),
        {toolCallRequest(++n.id, "save", R"({"path":"t257.quelm"})"), "", savedReply(n.id, dir.path() / "t257.quelm")},
        n.ok("load", R"({"path":"t257.quelm"})", "loaded " + root + "/t257.quelm (257 elements)"),
    });
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(fileBytes(dir.path() / "t256.quelma"), text256);
    EXPECT_EQ(fileBytes(dir.path() / "deep.quelma"), text256);
    // The failed saves and exports leave no file behind under any of these names.
    for (const char* name : {"t257.quelma", "e257.quelma", "e257.json"}) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
}

// Save and export into a target that is there but is no regular file: the
// server refuses it before writing anything, with and without a launch
// root, and leaves it as it was.
void expectNodeTargetRefused(const fs::path& dir, const std::string& name, fs::file_type type) {
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        // Each pass starts without doc.quelma, so the save without a path at the end creates it.
        fs::remove(dir / "doc.quelma");
        std::vector<std::string> args{dir.string() + "/doc.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", dir.string()});
        ServerProcess server(args, dir);
        // With a root the message shows the target joined to the root; without one it shows the
        // name as given.
        const std::string shown = (withRoot ? dir.string() + "/" + name : name) + ": not a regular file";
        runSteps(server, {
            {toolCallRequest(1, "define_element", R"({"path":"/a","type":"X"})"), toolReply(1, "defined /a [X]")},
            {toolCallRequest(2, "save", R"({"path":")" + name + "\"}"), toolErrorReply(2, "cannot write " + shown)},
            {toolCallRequest(3, "export", R"({"path":")" + name + R"(","format":"quelma"})"),
             toolErrorReply(3, "cannot write " + shown)},
            {toolCallRequest(4, "export", R"({"path":")" + name + R"(","format":"json"})"),
             toolErrorReply(4, "cannot write " + shown)},
            // The document's file is still the one it had.
            {toolCallRequest(5, "save"), "", savedReply(5, dir / "doc.quelma")},
        });
        EXPECT_EQ(server.finish(), 0);
        // symlink_status looks at the node itself, and its type must be unchanged after the
        // refusals.
        EXPECT_EQ(fs::symlink_status(dir / name).type(), type);
        std::vector<std::string> names;
        // Afterwards the directory must hold only the document and the node.
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"doc.quelma", name}));  // no temporary file left
    }
}

TEST(serverPipeFiles, SaveAndExportRefuseAPipe) {
    TempDir dir;
    // A FIFO takes the target name.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.quelma").c_str(), 0600), 0);
    expectNodeTargetRefused(dir.path(), "pipe.quelma", fs::file_type::fifo);
}

TEST(serverPipeFiles, SaveAndExportRefuseADevice) {
    TempDir dir;
    // The null device's numbers, on a node of the test's own.
    if (mknod((dir.path() / "null.quelma").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs privileges: " << std::strerror(errno);
    expectNodeTargetRefused(dir.path(), "null.quelma", fs::file_type::character);
}

// A start-up document named through a symbolic link is read through it, and
// saved through it: the link stays and the file it names gets the edits.
TEST(serverPipeFiles, LinkedStartUpDocumentIsSavedWhereItLeads) {
    const std::string original = "#quelma 4.0\ndef X \"a\" {\n}\n";
    const std::string edited = original + "\ndef Y \"b\" {\n}\n";
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot ? "with a root" : "without a root");
        TempDir dir;
        const std::string root = dir.str();
        writeFileBytes(dir.path() / "real" / "target.quelma", original);
        // The link is relative, so it resolves against the directory that holds it.
        fs::create_symlink("real/target.quelma", dir.path() / "link.quelma");
        const std::string target = root + "/real/target.quelma";
        std::vector<std::string> args{root + "/link.quelma"};
        if (withRoot) args.insert(args.begin(), {"--root", root});
        ServerProcess server(args, dir.path());
        runSteps(server, {
            {toolCallRequest(1, "describe"), toolReply(1, "document: " + target + "\n  /a  [X]  0 props\n")},
            {toolCallRequest(2, "define_element", R"({"path":"/b","type":"Y"})"), toolReply(2, "defined /b [Y]")},
            {toolCallRequest(3, "save"), toolReply(3, "saved " + std::to_string(edited.size()) + " bytes to " + target)},
        });
        EXPECT_EQ(server.finish(), 0);
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.quelma"));
        // The link text is unchanged, so the save wrote through the link instead of replacing it.
        EXPECT_EQ(fs::read_symlink(dir.path() / "link.quelma"), "real/target.quelma");
        EXPECT_EQ(fileBytes(dir.path() / "real" / "target.quelma"), edited);
    }
}

// Below a launch root, a start-up document linked out of the root is
// refused as every path that leaves the root is.
TEST(serverPipeFiles, StartUpDocumentLinkedOutOfTheRootIsRefused) {
    TempDir dir;
    const std::string root = (dir.path() / "root").string();
    writeFileBytes(dir.path() / "outside.quelma", "#quelma 4.0\n");
    fs::create_directories(root);
    // The link sits inside the root but names a file outside it.
    fs::create_symlink(dir.path() / "outside.quelma", root + "/link.quelma");
    ServerProcess server({"--root", root, root + "/link.quelma"}, dir.path());
    // Start-up fails with status 1 and only this message, and the outside file is left untouched.
    EXPECT_EQ(server.finish(), 1);
    EXPECT_EQ(server.errorOutput(),
              "skelvane-server: cannot open " + root + "/link.quelma: path escapes the document root\n");
    EXPECT_EQ(fileBytes(dir.path() / "outside.quelma"), "#quelma 4.0\n");
}

// A commit that git runs past the time limit (here a signing program, which
// the repository asks for, that sleeps while git holds the index lock) is
// ended so that git removes its index lock: the failure says it timed out,
// and the next commit goes through. Run with the program built with a
// limit of three seconds.
TEST(serverPipeFiles, TimedOutCommitLeavesNoLock) {
    TempDir dir;
    const std::string root = dir.str();
    ASSERT_EQ(std::system(("git init -q '" + root + "'").c_str()), 0);
    writeFileBytes(dir.path() / "doc.quelma", "#quelma 4.0\n");
    const fs::path signer = dir.path() / "slow-sign";
    // The signing program only sleeps for 60 s, far past the 3 s limit.
    writeFileBytes(signer, "#!/bin/sh\nsleep 60\n");
    // owner_all makes the script executable, so git can run it.
    fs::permissions(signer, fs::perms::owner_all);
    ASSERT_EQ(std::system(("git -C '" + root + "' config commit.gpgSign true && git -C '" + root +
                           "' config gpg.program '" + signer.string() + "'").c_str()),
              0);
    // The third argument picks the binary named by SKELVANE_SHORT_GIT_SERVER_BIN, which is built
    // with the 3-second git limit.
    ServerProcess server({"--root", root, root + "/doc.quelma"}, dir.path(), SKELVANE_SHORT_GIT_SERVER_BIN);
    const auto start = std::chrono::steady_clock::now();
    runSteps(server, {
        {toolCallRequest(1, "commit", R"({"message":"slow"})"),
         toolErrorReply(1, "git commit failed (timed out after 3 s)")},
    });
    // 30 s is well under the signer's 60 s sleep, so passing shows the commit was ended rather
    // than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // The lock's absence is checked directly in the repository's .git folder.
    EXPECT_FALSE(fs::exists(dir.path() / ".git" / "index.lock"));
    // Signing is turned off so the next commit can succeed, which shows the repository is usable
    // again.
    ASSERT_EQ(std::system(("git -C '" + root + "' config commit.gpgSign false").c_str()), 0);
    runSteps(server, {
        {toolCallRequest(2, "commit", R"({"message":"quick"})"), toolReply(2, "committed doc.quelma (\"quick\")")},
    });
    EXPECT_EQ(server.finish(), 0);
}

}  // namespace
