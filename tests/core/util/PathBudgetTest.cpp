#include "core/util/PathBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/codecs/Bundle.h"
#include "core/codecs/Codecs.h"
#include "core/formats/CrateReader.h"
#include "core/formats/CrateWriter.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/model/Document.h"
#include "core/model/Path.h"
#include "tests/support/DeepPathDocuments.h"
#include "tests/support/DeepPathShapes.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace skelvane {
namespace {

using util::PathBudget;

TEST(PathBudget, ChargesEachPathPastItsFreeBytesAndStaysSpentOncePassed) {
    EXPECT_EQ(PathBudget::bytesOf(Path().segments), 0u);  // the root holds no block
    EXPECT_EQ(PathBudget::bytesOf(Path("/ab/c").segments), 24u + 2 * 4 + 5);

    PathBudget budget(10);
    const uint64_t limit = PathBudget::limitFor(10);
    EXPECT_EQ(limit, (uint64_t{16} << 20) + 320);
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(budget.charge(PathBudget::kFreePerPath));  // free
    EXPECT_TRUE(budget.charge(PathBudget::kFreePerPath + limit - 1));
    EXPECT_TRUE(budget.charge(PathBudget::kFreePerPath + 1));  // exactly the budget
    EXPECT_FALSE(budget.spent());
    EXPECT_FALSE(budget.charge(PathBudget::kFreePerPath + 1));
    EXPECT_TRUE(budget.spent());
    EXPECT_FALSE(budget.charge(uint64_t{0}));  // spent stays spent
}

// Each reader, on its hostile shape at a size where charging nothing built
// about a gigabyte of paths (the element count times the path of the deepest
// elements), refuses the input once the budget is spent, a tenth of the way
// there at the most.
struct HostileCase {
    const char* name;
    Codec codec;
    std::string (*shape)(size_t);
    size_t width;
    uint64_t unboundedPathBytes;  // what the paths would take without a budget
};

const HostileCase kHostile[] = {
    {"quelma", Codec::Quelma, test::deepQuelma, 20000, uint64_t{20000} * 255 * 208},
    {"json", Codec::Json, test::deepJson, 25000, uint64_t{25000} * 197 * 206},
    {"svg", Codec::Svg, test::deepSvg, 320000, uint64_t{320000} * 510 * 6},
    {"html", Codec::Html, test::deepHtml, 500000, uint64_t{500000} * 251 * 8},
    {"markdown", Codec::Markdown, test::deepMarkdown, 7000, uint64_t{7000} * 180 * 180 * 9 / 2},
};

class HostileShape : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileShape, IsRefusedWithTheBudgetNamed) {
    const HostileCase& c = GetParam();
    const std::string input = c.shape(c.width);
    ASSERT_GT(c.unboundedPathBytes, 900u << 20);
    ASSERT_GT(c.unboundedPathBytes, 10 * PathBudget::limitFor(input.size()));
    ParseError error;
    EXPECT_FALSE(decode(input, c.codec, &error).has_value());
    EXPECT_EQ(error.message, PathBudget::kMessage);
    if (c.codec == Codec::Quelma) {
        // The text reader points at the element that passed the budget:
        // among the anonymous children, after the 256 lines above them.
        EXPECT_GT(error.line, 256u);
        EXPECT_GT(error.column, 0u);
    } else {
        EXPECT_EQ(error.line, 0u);
        EXPECT_EQ(error.column, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, HostileShape, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The same shapes a little narrower read whole: the budget leaves room for
// everything the fixed part covers, and the refusal above is for the width.
TEST(PathBudget, NarrowerShapesOfTheSameDepthStillRead) {
    const struct {
        const char* name;
        Codec codec;
        std::string input;
        size_t elements;
    } cases[] = {
        {"quelma", Codec::Quelma, test::deepQuelma(100), 255 + 100},
        {"json", Codec::Json, test::deepJson(100), 198 + 100},
        {"svg", Codec::Svg, test::deepSvg(1000), 510 + 1000},
        {"html", Codec::Html, test::deepHtml(1000), 1 + 250 + 1000},
        {"markdown", Codec::Markdown, test::deepMarkdown(3), 545},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseError error;
        const std::optional<Document> doc = decode(c.input, c.codec, &error);
        ASSERT_TRUE(doc.has_value()) << error.message;
        EXPECT_EQ(doc->r().elements.size(), c.elements);
    }
}

// A deep-ish document past the fixed part of its budget: trees 30 levels
// deep written without indentation, whose paths charge about 7 bytes per
// input byte. It reads whole, far inside the budget.
TEST(PathBudget, ADeepishDocumentPastTheFixedPartStillLoads) {
    const std::string text = test::deepishQuelma(1200);
    ParseError error;
    const std::optional<Document> doc = decode(text, Codec::Quelma, &error);
    ASSERT_TRUE(doc.has_value()) << error.message;
    EXPECT_EQ(doc->r().elements.size(), 1200u * (1 + 30 * 4));
    uint64_t charged = 0;
    for (const Element& e : doc->r().elements)
        charged += std::max(PathBudget::bytesOf(e.path.segments), PathBudget::kFreePerPath) - PathBudget::kFreePerPath;
    EXPECT_GT(charged, PathBudget::kBase);
    EXPECT_LT(4 * charged, PathBudget::limitFor(text.size()));
}

// An ordinary deep document: a tree 200 levels deep with named elements,
// indented as the writer indents, a few children at every level. Far from the
// budget, it reads whole.
TEST(PathBudget, AnOrdinaryDeepDocumentStillLoads) {
    Document d;
    Path p;
    size_t count = 0;
    for (int level = 0; level < 200; ++level) {
        p = p.child("level" + std::to_string(level));
        d.append(p, "Xform");
        ++count;
        for (int k = 0; k < 3; ++k) {
            d.append(p.child("leaf" + std::to_string(k)), "Mesh");
            ++count;
        }
    }
    for (const Codec codec : {Codec::Quelma, Codec::Quelm}) {
        const std::optional<std::string> bytes = encode(d, codec);
        ASSERT_TRUE(bytes.has_value());
        ParseError error;
        const std::optional<Document> back = decode(*bytes, codec, &error);
        ASSERT_TRUE(back.has_value()) << error.message;
        EXPECT_EQ(back->r().elements.size(), count);
        EXPECT_TRUE(back->has(p.child("leaf2")));
    }
}

// The crate reader charges every path it makes, connections included: one
// long source path named by a thousand connections is a small file whose
// paths would take far more than its size.
TEST(PathBudget, TheCrateReaderChargesThePathsOfConnections) {
    std::string deep;
    for (int level = 0; level < 5000; ++level) deep += "/a";
    const Path from(deep + ".x");
    Document d;
    d.append(Path(deep), "");
    d.append(Path("/b"), "");
    for (int k = 0; k < 1000; ++k) d.connect(from, Path("/b.i" + std::to_string(k)));
    ASSERT_EQ(d.r().connections.size(), 1000u);
    // A save refuses such a crate (below); the writer alone still makes it.
    EXPECT_FALSE(encode(d, Codec::Quelm).has_value());
    const std::optional<std::string> bytes = serializeBinary(d, false);
    ASSERT_GT(1000 * PathBudget::bytesOf(Path(deep).segments), PathBudget::limitFor(bytes->size()));
    ParseError error;
    EXPECT_FALSE(decode(*bytes, Codec::Quelm, &error).has_value());
    EXPECT_EQ(error.message, PathBudget::kMessage);
    EXPECT_EQ(error.line, 0u);

    // With a few connections it reads.
    Document few;
    few.append(Path(deep), "");
    few.append(Path("/b"), "");
    for (int k = 0; k < 3; ++k) few.connect(from, Path("/b.i" + std::to_string(k)));
    const std::optional<Document> back = decode(*encode(few, Codec::Quelm), Codec::Quelm, &error);
    ASSERT_TRUE(back.has_value()) << error.message;
    EXPECT_EQ(back->r().connections.size(), 3u);
}

// The smallest size of `shape` whose save `saves` refuses, between `fits`
// (saved) and `refused`: a bisection, each step a document built anew. The
// bounds lie close around it, to keep the test short.
template <class Shape, class Saves>
size_t firstRefused(Shape shape, Saves saves, size_t fits, size_t refused) {
    EXPECT_TRUE(saves(shape(fits)));
    EXPECT_FALSE(saves(shape(refused)));
    while (refused - fits > 1) {
        const size_t mid = fits + (refused - fits) / 2;
        (saves(shape(mid)) ? fits : refused) = mid;
    }
    return refused;
}

// A save adds up the charges its reader will make for the bytes it writes
// and refuses, naming the budget, a file the reader would refuse: at the
// size where the text save starts to refuse a deep-then-wide document, one
// child less saves and reads back equal, and the text of that document with
// the one child more added by hand is refused by the reader.
TEST(PathBudget, ATextSaveRefusesExactlyWhatItsReaderRefuses) {
    const auto saves = [](const Document& d) { return serialize(d, 4).has_value(); };
    const size_t n = firstRefused(test::deepThenWide, saves, 296, 308);
    EXPECT_EQ(n, test::kDeepThenWideRefused);

    const Document wide = test::deepThenWide(n);
    std::string why;
    EXPECT_FALSE(serialize(wide, 4, &why).has_value());
    EXPECT_EQ(why, PathBudget::kMessage);
    EXPECT_FALSE(encode(wide, Codec::Quelma).has_value());
    test::TempDir dir;
    const std::string file = dir.str() + "/wide.quelma";
    test::writeFileBytes(file, "kept");
    EXPECT_FALSE(wide.save(file, Codec::Auto));
    EXPECT_EQ(test::fileBytes(file), "kept");

    const Document narrow = test::deepThenWide(n - 1);
    ASSERT_TRUE(narrow.save(file, Codec::Auto));
    const std::string text = test::fileBytes(file);
    ParseError error;
    const std::optional<Document> back = decode(text, Codec::Quelma, &error);
    ASSERT_TRUE(back.has_value()) << error.message;
    EXPECT_EQ(back->r().elements, narrow.r().elements);

    // The last child's line again, naming child n - 1 (as many digits).
    const std::string last = "\"c" + std::to_string(n - 2) + "\"";
    const size_t at = text.find(last);
    ASSERT_NE(at, std::string::npos);
    const size_t lineStart = text.rfind('\n', at) + 1, lineEnd = text.find('\n', at) + 1;
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    line.replace(at - lineStart, last.size(), "\"c" + std::to_string(n - 1) + "\"");
    ASSERT_EQ(line.size(), lineEnd - lineStart);
    std::string more = text;
    more.insert(lineEnd, line);
    EXPECT_FALSE(decode(more, Codec::Quelma, &error).has_value());
    EXPECT_EQ(error.message, PathBudget::kMessage);
}

// The same for crates, compressed or not, on a long source path that many
// connections name: where the save starts to refuse, the writer's crate
// alone is refused by the reader, and one connection less saves and reads
// back equal.
TEST(PathBudget, ACrateSaveRefusesExactlyWhatItsReaderRefuses) {
    const auto saves = [](const Document& d) { return crateForSave(d, false, nullptr).has_value(); };
    const size_t n = firstRefused(test::deepSourceWide, saves, 588, 600);
    EXPECT_EQ(n, test::kDeepSourceWideRefused);

    const Document wide = test::deepSourceWide(n);
    for (const bool compress : {false, true}) {
        std::string why;
        EXPECT_FALSE(crateForSave(wide, compress, &why).has_value());
        EXPECT_EQ(why, PathBudget::kMessage);
        EXPECT_FALSE(encode(wide, Codec::Quelm, compress).has_value());
        ParseError error;
        EXPECT_FALSE(decode(serializeBinary(wide, compress), Codec::Quelm, &error).has_value());
        EXPECT_EQ(error.message, PathBudget::kMessage);
    }
    test::TempDir dir;
    const std::string file = dir.str() + "/wide.quelm";
    test::writeFileBytes(file, "kept");
    EXPECT_FALSE(wide.save(file, Codec::Auto));
    EXPECT_EQ(test::fileBytes(file), "kept");

    const Document narrow = test::deepSourceWide(n - 1);
    ASSERT_TRUE(narrow.save(file, Codec::Auto));
    ParseError error;
    const std::optional<Document> back = decode(test::fileBytes(file), Codec::Quelm, &error);
    ASSERT_TRUE(back.has_value()) << error.message;
    EXPECT_EQ(back->r().elements, narrow.r().elements);
    // The crate keeps the connections, ordered by target.
    const auto targets = [](const Document& d) {
        std::vector<std::string> out;
        for (const Connection& k : d.r().connections) {
            EXPECT_EQ(k.from, d.r().connections.front().from);
            out.push_back(k.to.str());
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(targets(*back), targets(narrow));
    EXPECT_EQ(back->r().connections.front().from, narrow.r().connections.front().from);
}

// A bundle charges the content of a file at its place: content that reads
// within its budget below "/document" but not at a deep place in the bundle
// is kept as the file's bytes.
TEST(PathBudget, ABundleKeepsContentPastTheBudgetAtItsPlaceAsBytes) {
    const std::string html = test::deepHtml(2000);
    ASSERT_TRUE(decode(html, Codec::Html).has_value());
    Document doc;
    const Path shallow = codecs::bundle::addFile(doc, codecs::bundle::root(), "page.html", html);
    EXPECT_EQ(doc.element(shallow)->type.str(), "document");

    Path folder = codecs::bundle::root();
    for (int level = 0; level < 8; ++level)
        folder = codecs::bundle::addFolder(doc, folder, std::string(4000, 'f'));
    const Path deep = codecs::bundle::addFile(doc, folder, "page.html", html);
    EXPECT_EQ(doc.element(deep)->type.str(), "blob");
    EXPECT_EQ(codecs::bundle::materializeFile(doc, deep), html);
}

}  // namespace
}  // namespace skelvane
