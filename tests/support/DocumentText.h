#pragma once
// Documents written as the body of a native text document, for tests.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/formats/Serialize.h"
#include "core/model/Document.h"

namespace skelvane::test {

// The document whose text is the header line followed by `body`; an empty
// document, and a test failure, when it does not parse.
inline Document documentOf(const std::string& body) {
    std::optional<Document> d = deserialize("#quelma 4.0\n" + body);
    EXPECT_TRUE(d.has_value()) << body;
    return d ? std::move(*d) : Document();
}

}  // namespace skelvane::test
