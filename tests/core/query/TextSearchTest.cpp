#include "core/query/TextSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A long query naming few terms many times over many documents: each
// occurrence read the term's whole posting list (occurrences x postings).
// Each distinct term is now read once and its share counted once per
// occurrence, so the ranking is what the sums give.
TEST(TextSearch, SearchAllReadsARepeatedTermOnce) {
    constexpr int kDocs = 20000;
    std::vector<std::optional<Value>> texts;
    texts.reserve(kDocs);
    for (int i = 0; i < kDocs; ++i) {
        std::string t;
        for (int k = 0; k <= i % 5; ++k) t += "w ";
        if (i % 3 == 0) t += "x";
        texts.emplace_back(t);
    }
    const Document doc = docOf("text", texts);
    const TextIndex idx(doc, "text");
    std::string query;
    for (int k = 0; k < 20000; ++k) query += k % 2 ? "X " : "w ";
    // Documents holding both, most w first, then in document order.
    std::vector<std::string> expected;
    for (int tf = 5; tf >= 1; --tf)
        for (int i = 0; i < kDocs; i += 3)
            if (i % 5 + 1 == tf) expected.push_back("/e" + std::to_string(i));
    EXPECT_EQ(pathsOf(idx.searchAll(query)), expected);
    // One repeated term alone ranks every document by its count.
    EXPECT_EQ(idx.searchAll(std::string(40000, 'w')).size(), 0u);  // one long term, in no document
    std::string onlyW;
    for (int k = 0; k < 20000; ++k) onlyW += "W,";
    const std::vector<std::string> byW = pathsOf(idx.searchAll(onlyW));
    ASSERT_EQ(byW.size(), size_t(kDocs));
    EXPECT_EQ(byW.front(), "/e4");
    EXPECT_EQ(byW.back(), "/e" + std::to_string(kDocs - 5));
}

// A repeated term adds its share once per occurrence, exactly as the
// occurrences summed one by one would for a short query.
TEST(TextSearch, SearchAllRepeatedTermsRankAsSummedOneByOne) {
    const Document doc = docOf("text", {Value("a b b"), Value("a a a b"), Value("a b"), Value("b b b b a a")});
    const TextIndex idx(doc, "text");
    for (const char* q : {"a a b", "b a a", "a b b b", "b b b a a a a", "a a a a a a a a a b"}) {
        const std::vector<std::string> terms = textTerms(q);
        std::vector<std::pair<double, size_t>> sums;
        for (size_t d = 0; d < idx.docs.size(); ++d) {
            double score = 0.0;
            for (const std::string& t : terms)
                for (const TextIndex::Post& p : idx.postings.at(t))
                    if (p.doc == d) score += idx.idf(t) * double(p.tf);
            sums.push_back({-score, d});
        }
        std::sort(sums.begin(), sums.end());
        std::vector<std::string> expected;
        for (const auto& [score, d] : sums) expected.push_back(idx.docs[d]->path.str());
        EXPECT_EQ(pathsOf(idx.searchAll(q)), expected) << q;
    }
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
