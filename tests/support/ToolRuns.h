#pragma once
// Calling one server tool as a request would, and checking its result.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/codecs/JsonCodec.h"
#include "server/Message.h"
#include "server/Tools.h"

namespace skelvane::test {

// Runs `tool` with the JSON object `args` as its arguments ("" for none).
inline qserver::ToolResult runTool(qserver::Session& s, const std::string& tool, const std::string& args = "") {
    const std::string line = args.empty() ? R"({"params":{}})" : R"({"params":{"arguments":)" + args + "}}";
    std::optional<Document> request = codecs::JsonCodec().decode(line, nullptr);
    EXPECT_TRUE(request) << line;
    if (!request) return {};
    const qserver::Reader reader{*request};
    return qserver::callTool(s, tool, reader, qserver::P("/root/params/arguments"));
}

inline void expectOk(const qserver::ToolResult& r, const std::string& text) {
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, text);
}

inline void expectFail(const qserver::ToolResult& r, const std::string& text) {
    EXPECT_FALSE(r.ok) << r.text;
    EXPECT_EQ(r.text, text);
}

}  // namespace skelvane::test
