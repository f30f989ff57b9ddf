/*
 * Tests the text and blob file codecs. Text decode makes a "/document" of type "text" whose
 * "lines" property holds the input split at each line feed, and encode joins the lines back with
 * "\n". Blob decode stores the bytes as a UInt8 "data" property, and encode writes them out again.
 * Both encoders return nullopt when the root's type, the property name or the dtype does not
 * match, so a document from one codec does not encode with the other. Blob input of 4 GiB or more
 * is refused before any byte is read.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/FileCodecs.h"
#include "core/model/Document.h"
#include "core/model/Value.h"
#include "tests/support/Values.h"

namespace {

using skelvane::CodecImpl;
using skelvane::Document;
using skelvane::DType;
using skelvane::Element;
using skelvane::ParseError;
using skelvane::Path;
using skelvane::Value;
using skelvane::codecs::BlobCodec;
using skelvane::codecs::TextCodec;
using skelvane::test::bytesOf;
using skelvane::test::valueOf;

// One instance of each codec, shared by every test and used only through const calls.
const TextCodec text;
const BlobCodec blob;
const Path kDoc("/document");

// A document whose "/document" has `type` and the one property `name`.
Document rootWith(const std::string& type, const std::string& name, Value v) {
    Document d;
    // Builds the root straight through Document, without the doc Builder.
    d.append(kDoc, type).set(name, std::move(v));
    return d;
}

const Value& rootProperty(const Document& d, const std::string& name) {
    const Element* e = d.element(kDoc);
    EXPECT_NE(e, nullptr);
    return e->properties.at(name).value;
}

TEST(Codecs, Names) {
    EXPECT_EQ(text.name(), "text");
    EXPECT_EQ(blob.name(), "blob");
    // Both are destroyed through the interface.
    std::unique_ptr<CodecImpl> a = std::make_unique<TextCodec>();
    std::unique_ptr<CodecImpl> b = std::make_unique<BlobCodec>();
    EXPECT_EQ(a->name(), "text");
    EXPECT_EQ(b->name(), "blob");
}

TEST(Codecs, TextSplitsAtLineFeedsAndJoinsBack) {
    struct Case {
        std::string_view in;
        std::vector<std::string> lines;
    };
    // N line feeds give N+1 lines. Empty input is one empty line, a trailing line feed adds an
    // empty last line, "\r" stays in its line, and NUL and UTF-8 bytes pass through unchanged.
    const Case cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a\nb", {"a", "b"}},
        {"a\n", {"a", ""}},
        {"\n\n", {"", "", ""}},
        {"a\r\nb\r\n", {"a\r", "b\r", ""}},
        {std::string_view("x\0y\n\xC3\xA9", 6), {std::string("x\0y", 3), "\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        // The error is filled in first, so the test can show that a successful decode leaves it
        // alone.
        ParseError err{7, 8, "untouched"};
        const std::optional<Document> d = text.decode(c.in, &err);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(err.message, "untouched");
        ASSERT_EQ(d->r().elements.size(), 1u);
        const Element& e = d->r().elements[0];
        EXPECT_EQ(e.path, kDoc);
        EXPECT_EQ(e.type, "text");
        ASSERT_EQ(e.properties.size(), 1u);
        const Value& v = rootProperty(*d, "lines");
        EXPECT_EQ(v.dtype, DType::Str);
        // The lines value carries shape {0} whatever the number of lines.
        EXPECT_EQ(std::vector<uint32_t>(v.shape.begin(), v.shape.end()), std::vector<uint32_t>{0});
        EXPECT_EQ(std::vector<std::string>(v.strings.begin(), v.strings.end()), c.lines);
        // Encoding returns exactly the decoded input, with no line feed added or dropped.
        EXPECT_EQ(text.encode(*d), std::string(c.in));
    }
}

TEST(Codecs, TextEncodeNeedsItsShape) {
    // A scalar string encodes as that one line, and shape {2} is joined with a line feed.
    EXPECT_EQ(text.encode(rootWith("text", "lines", Value(std::string("solo")))), "solo");
    EXPECT_EQ(text.encode(rootWith("text", "lines", valueOf(DType::Str, {2}, {}, {"a", "b"}))), "a\nb");
    EXPECT_EQ(text.encode(rootWith("text", "lines", valueOf(DType::Str, {0}, {}))), "");
    EXPECT_EQ(text.encode(rootWith("text", "lines", Value(1.0f))), std::nullopt);
    EXPECT_EQ(text.encode(rootWith("text", "other", Value(std::string("x")))), std::nullopt);
    EXPECT_EQ(text.encode(rootWith("blob", "lines", Value(std::string("x")))), std::nullopt);
    // An empty Document has no root, so there is nothing to encode.
    EXPECT_EQ(text.encode(Document()), std::nullopt);
}

TEST(Codecs, BlobHoldsTheBytes) {
    // The third input gives its length, 4, so that the leading NUL is kept.
    const std::string_view inputs[] = {"", "abc", std::string_view("\0\xFF\n\r", 4)};
    for (std::string_view in : inputs) {
        // A null error pointer is accepted.
        const std::optional<Document> d = blob.decode(in, nullptr);
        ASSERT_TRUE(d.has_value());
        const Element* e = d->element(kDoc);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, "blob");
        const Value& v = rootProperty(*d, "data");
        EXPECT_EQ(v.dtype, DType::UInt8);
        // The data is one-dimensional, with the byte count as its single entry.
        EXPECT_EQ(std::vector<uint32_t>(v.shape.begin(), v.shape.end()),
                  std::vector<uint32_t>{static_cast<uint32_t>(in.size())});
        EXPECT_EQ(blob.encode(*d), std::string(in));
    }
}

TEST(Codecs, BlobEncodeNeedsItsShape) {
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    // Shape {2,3} still writes all six bytes in order; only the dtype, type and name are checked.
    EXPECT_EQ(blob.encode(rootWith("blob", "data", valueOf(DType::UInt8, {2, 3}, six))), "\1\2\3\4\5\6");
    EXPECT_EQ(blob.encode(rootWith("blob", "data", valueOf(DType::Int8, {6}, six))), std::nullopt);
    EXPECT_EQ(blob.encode(rootWith("text", "data", valueOf(DType::UInt8, {6}, six))), std::nullopt);
    EXPECT_EQ(blob.encode(rootWith("blob", "bytes", valueOf(DType::UInt8, {6}, six))), std::nullopt);
}

TEST(Codecs, TextAndBlobDocumentsDoNotCross) {
    // The same bytes are decoded by both codecs, so only the document's shape differs.
    const std::optional<Document> t = text.decode("a\nb", nullptr);
    const std::optional<Document> b = blob.decode("a\nb", nullptr);
    ASSERT_TRUE(t && b);
    EXPECT_EQ(blob.encode(*t), std::nullopt);
    EXPECT_EQ(text.encode(*b), std::nullopt);
}

TEST(Codecs, BlobRefusesInputsOf4GiBOrMore) {
    // A reserved, never touched address range: the codec must refuse the
    // length before it reads a byte.
    const size_t size = (size_t{1} << 32);
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    ParseError err;
    EXPECT_EQ(blob.decode(std::string_view(static_cast<const char*>(p), size), &err), std::nullopt);
    EXPECT_EQ(err.line, 0u);
    EXPECT_EQ(err.column, 0u);
    EXPECT_EQ(err.message, "input too large for a blob (4 GiB or more)");
    // Refusal also works with a null error pointer.
    EXPECT_EQ(blob.decode(std::string_view(static_cast<const char*>(p), size), nullptr), std::nullopt);
    munmap(p, size);
}

}  // namespace
