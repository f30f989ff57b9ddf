#pragma once
// The server's log as a test reads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skelvane::test {

// The messages of the log lines in `text`, each checked to begin with its
// "[HH:MM:SS] " stamp.
inline std::vector<std::string> logMessages(const std::string& text) {
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
        const bool stamped = line.size() >= 11 && line[0] == '[' && digit(1) && digit(2) && line[3] == ':' &&
                             digit(4) && digit(5) && line[6] == ':' && digit(7) && digit(8) &&
                             line.compare(9, 2, "] ") == 0;
        EXPECT_TRUE(stamped) << "log line without a time stamp: " << line;
        messages.push_back(stamped ? line.substr(11) : line);
    }
    return messages;
}

}  // namespace skelvane::test
