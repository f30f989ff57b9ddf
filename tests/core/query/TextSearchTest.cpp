#include "core/query/TextSearch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/query/IndexTestDocs.h"
#include "tests/support/Values.h"

using namespace skelvane;
using skelvane::test::docOf;
using skelvane::test::pathsOf;

namespace {

using Terms = std::vector<std::string>;

const TextIndex::Post* postingOf(const TextIndex& idx, const std::string& term, uint64_t doc) {
    const auto it = idx.postings.find(term);
    if (it == idx.postings.end()) return nullptr;
    for (const TextIndex::Post& p : it->second)
        if (p.doc == doc) return &p;
    return nullptr;
}

// "red car" / "red red apple" / "blue car", with idf(red) = ln(4/3 + 1).
Document threeDocs() {
    return docOf("text", {Value("red car"), Value("red red apple"), Value("blue car")});
}

}  // namespace

TEST(TextSearch, Terms) {
    struct Case {
        std::string text;
        Terms terms;
    };
    const Case cases[] = {
        {"Hello, hello WORLD-42", {"hello", "hello", "world", "42"}},
        {"na\xC3\xAFve", {"na", "ve"}},  // a multi-byte letter splits the word
        {"", {}},
        {"!!!", {}},
        {"snake_case", {"snake", "case"}},
        {"ABC123def", {"abc123def"}},
        {std::string("a\0b", 3), {"a", "b"}},
        {"  trailing", {"trailing"}},
        {"\xFF\xE9t\xE9", {"t"}},
    };
    for (const Case& c : cases) EXPECT_EQ(textTerms(c.text), c.terms) << c.text;
}

TEST(TextSearch, TermsIgnoreTheHostLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Whichever of these the host has; in a Latin-1 locale 0xE9 is a letter
    // for the C library, never for the index.
    for (const char* name : {"C.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", "fr_FR", "en_US.UTF-8"}) {
        if (!std::setlocale(LC_ALL, name)) continue;
        EXPECT_EQ(textTerms("caf\xE9 NA\xC3\xAFVE"), (Terms{"caf", "na", "ve"})) << name;
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TextSearch, BuildsDocumentsAndPostings) {
    Value strings = skelvane::test::valueOf(DType::Str, {2}, {}, {"alpha beta", "gamma"});
    const Document doc = docOf("text", {Value("Hello, hello WORLD-42"), Value("!!!"), Value(int64_t{7}),
                                        Value(""), std::nullopt, strings, Value("other")});
    const TextIndex idx(doc, "text");
    EXPECT_EQ(idx.field, "text");
    // "!!!" is a document without terms; the integer, the empty text and the
    // element without the property are not.
    EXPECT_EQ(pathsOf(idx.docs), (std::vector<std::string>{"/e0", "/e1", "/e5", "/e6"}));
    ASSERT_NE(postingOf(idx, "hello", 0), nullptr);
    EXPECT_EQ(postingOf(idx, "hello", 0)->tf, 2);
    EXPECT_EQ(postingOf(idx, "world", 0)->tf, 1);
    EXPECT_EQ(postingOf(idx, "42", 0)->tf, 1);
    EXPECT_EQ(postingOf(idx, "alpha", 2)->tf, 1);  // the first string only
    EXPECT_EQ(idx.postings.count("gamma"), 0u);
    EXPECT_EQ(idx.postings.size(), 6u);  // hello world 42 alpha beta other
}

TEST(TextSearch, InverseDocumentFrequency) {
    const Document doc = threeDocs();
    const TextIndex idx(doc, "text");
    EXPECT_DOUBLE_EQ(idx.idf("red"), std::log(7.0 / 3.0));
    EXPECT_DOUBLE_EQ(idx.idf("apple"), std::log(3.0));  // ln(4/2 + 1)
    EXPECT_DOUBLE_EQ(idx.idf("nothing"), std::log(5.0));
    EXPECT_GT(idx.idf("apple"), idx.idf("car"));
}

TEST(TextSearch, Ranking) {
    const Document doc = threeDocs();
    const TextIndex idx(doc, "text");
    using Paths = std::vector<std::string>;
    struct Case {
        bool all;
        std::string query;
        Paths found;
    };
    const Case cases[] = {
        {false, "red", {"/e1", "/e0"}},          // tf 2 before tf 1
        {false, "red car", {"/e1", "/e0"}},      // ranked by the first term only
        {false, "CAR red", {"/e0", "/e2"}},      // equal scores in document order
        {false, "truck", {}},
        {false, "", {}},
        {false, "!!", {}},
        {true, "red car", {"/e0"}},
        {true, "car", {"/e0", "/e2"}},
        {true, "red red", {"/e1", "/e0"}},
        {true, "red truck", {}},
        {true, "", {}},
        {true, "apple red", {"/e1"}},
    };
    for (const Case& c : cases) {
        const std::vector<const Element*> found = c.all ? idx.searchAll(c.query) : idx.search(c.query);
        EXPECT_EQ(pathsOf(found), c.found) << (c.all ? "all: " : "first: ") << c.query;
    }
}

TEST(TextSearch, SearchAllSumsScoresPerQueryTerm) {
    // "red car" (1 red, 1 car) and "red red" against "car car car": the sums
    // decide, and a repeated query term counts twice.
    const Document doc = docOf("text", {Value("red car"), Value("red red car"), Value("car car car"),
                                        Value("blue"), Value("green")});
    const TextIndex idx(doc, "text");
    const double red = idx.idf("red"), car = idx.idf("car");
    ASSERT_GT(red, car);
    EXPECT_EQ(pathsOf(idx.searchAll("red car")), (std::vector<std::string>{"/e1", "/e0"}));
    // car car: e2 scores 6 car against e1's 2 car (+0), e0 2 car.
    EXPECT_EQ(pathsOf(idx.searchAll("car car")), (std::vector<std::string>{"/e2", "/e0", "/e1"}));
    // car red red: e1 = car + 4 red, e0 = car + 2 red; e2 has no red.
    EXPECT_EQ(pathsOf(idx.searchAll("car red red")), (std::vector<std::string>{"/e1", "/e0"}));
}

TEST(TextSearch, PostingsMatchDirectCounts) {
    // Random texts over a small vocabulary: terms repeat within and across
    // documents, some texts have no term, some elements no text.
    std::mt19937 rng(28);
    const char* words[] = {"Red", "car", "APPLE", "x1", "42", "naive", "b", "longer_word"};
    const char* gaps[] = {" ", ", ", "-", "!!", "\xC3\xAF"};
    std::vector<std::optional<Value>> values;
    for (int d = 0; d < 300; ++d) {
        if (d % 17 == 0) {
            values.push_back(std::nullopt);
            continue;
        }
        std::string t = d % 23 == 0 ? "?" : "";
        for (int n = int(rng() % 12); n > 0; --n) t += std::string(words[rng() % 8]) + gaps[rng() % 5];
        values.push_back(t.empty() ? std::optional<Value>() : Value(t));
    }
    const Document doc = docOf("text", values);
    const TextIndex idx(doc, "text");
    std::map<std::string, std::vector<std::pair<uint64_t, int32_t>>> expected;
    uint64_t number = 0;
    for (const std::optional<Value>& v : values) {
        if (!v) continue;
        std::map<std::string, int32_t> counts;
        for (const std::string& term : textTerms(v->strings[0])) ++counts[term];
        for (const auto& [term, tf] : counts) expected[term].push_back({number, tf});
        ++number;
    }
    EXPECT_EQ(idx.docs.size(), number);
    ASSERT_EQ(idx.postings.size(), expected.size());
    for (const auto& [term, list] : expected) {
        const auto it = idx.postings.find(term);
        ASSERT_NE(it, idx.postings.end()) << term;
        std::vector<std::pair<uint64_t, int32_t>> got;
        for (const TextIndex::Post& p : it->second) got.push_back({p.doc, p.tf});
        EXPECT_EQ(got, list) << term;
    }
}
