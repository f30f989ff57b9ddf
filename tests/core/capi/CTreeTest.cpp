// Tree, connection, metadata and scene functions of the C interface.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CApi.h"

namespace skelvane::test {
namespace {

// Adds an element and returns the reported path ("<refused>" on false).
std::string added(skelvane_document* d, const char* path, const char* type = "node") {
    char buffer[64];
    // The buffer receives the path actually given to the element, which differs from the one asked
    // for when the name is taken. The 64 bytes fit every path these tests add.
    return skelvane_document_add_element(d, path, type, buffer, sizeof buffer) ? buffer : "<refused>";
}

TEST(CTree, IndexedPathAndTypeLiveTogether) {
    DocPtr d = docWith({"/a"});
    // Both texts are fetched before either is compared, so the path returned first must still be
    // readable after the type call.
    const char* path = skelvane_document_element_path(d.get(), 0);
    const char* type = skelvane_document_element_type(d.get(), 0);
    EXPECT_STREQ(path, "/a");
    EXPECT_STREQ(type, "node");
    // Index 1 is past the only element, and a NULL document gives NULL too.
    EXPECT_EQ(skelvane_document_element_path(d.get(), 1), nullptr);
    EXPECT_EQ(skelvane_document_element_type(d.get(), 1), nullptr);
    EXPECT_EQ(skelvane_document_element_path(nullptr, 0), nullptr);
}

TEST(CTree, HasLooksAtTheElementPart) {
    DocPtr d = docWith({"/a", "/a/b"});
    // /a.out counts as present because only the element part before the slot is looked up. The
    // root, a relative path and a trailing slash name no element.
    const struct {
        const char* path;
        bool has;
    } cases[] = {{"/a", true},  {"/a/b", true}, {"/a.out", true}, {"/", false},
                 {"/b", false}, {"a", false},   {"/a/", false},   {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.path));
        EXPECT_EQ(skelvane_document_has(d.get(), c.path), c.has);
    }
}

TEST(CTree, AddElementMakesNamesUniqueAndReportsThem) {
    DocPtr d(skelvane_document_new());
    // A taken name gets the first free _N suffix: /a becomes /a_1, and /a.out loses its slot part
    // and becomes /a_2.
    EXPECT_EQ(added(d.get(), "/a"), "/a");
    EXPECT_EQ(added(d.get(), "/a"), "/a_1");
    EXPECT_EQ(added(d.get(), "/a.out"), "/a_2");
    // A NULL type is stored as the empty text, read back below at index 3.
    EXPECT_EQ(added(d.get(), "/a/b", nullptr), "/a/b");
    EXPECT_STREQ(skelvane_document_element_type(d.get(), 3), "");
    // A path without a leading slash is refused and adds nothing, so the count stays at 4.
    EXPECT_EQ(added(d.get(), "no/slash"), "<refused>");
    EXPECT_EQ(skelvane_document_element_count(d.get()), 4u);

    // A buffer that is too small: false, an empty text, the element exists.
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}}) {
        // The buffer starts as xyz so the test can see whether anything was written to it.
        char buffer[4] = "xyz";
        EXPECT_FALSE(skelvane_document_add_element(d.get(), "/c", "t", buffer, capacity));
        // With capacity 0 nothing is written. With 1 or 2 only the terminator fits, so the first
        // byte becomes it. Each call still adds an element: /c, /c_1 and /c_2.
        EXPECT_EQ(buffer[0], capacity == 0 ? 'x' : '\0');
    }
    EXPECT_TRUE(skelvane_document_has(d.get(), "/c_2"));
    // /c_3 has four characters, so with its terminator it needs exactly 5 bytes.
    char exact[5];
    EXPECT_TRUE(skelvane_document_add_element(d.get(), "/c", "t", exact, sizeof exact));
    EXPECT_STREQ(exact, "/c_3");
}

TEST(CTree, ChildrenAreWalkedInDocumentOrder) {
    DocPtr d = docWith({"/p", "/q"});
    char buffer[32];
    // A child gets its parent's path plus an index segment [N], counted from 0 in the order the
    // children are added. A NULL type is accepted as for add_element.
    ASSERT_TRUE(skelvane_document_add_child(d.get(), "/p", "k", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/p/[0]");
    ASSERT_TRUE(skelvane_document_add_child(d.get(), "/p", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/p/[1]");
    // The parent need not exist: adding under /nowhere succeeds and starts that parent's numbering
    // at [0].
    ASSERT_TRUE(skelvane_document_add_child(d.get(), "/nowhere", "k", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/nowhere/[0]");
    // Capacity 3 cannot hold /p/[2], so the call returns false, yet the child is still added, as
    // the check after it shows.
    EXPECT_FALSE(skelvane_document_add_child(d.get(), "/p", "k", buffer, 3));
    EXPECT_TRUE(skelvane_document_has(d.get(), "/p/[2]"));

    std::vector<std::string> top, kids;
    // Children are read by index until NULL comes back. The root lists only /p and /q, because
    // /nowhere/[0] exists without a /nowhere element above it.
    for (size_t i = 0; const char* c = skelvane_document_child(d.get(), "/", i); ++i) top.push_back(c);
    for (size_t i = 0; const char* c = skelvane_document_child(d.get(), "/p", i); ++i) kids.push_back(c);
    EXPECT_EQ(top, (std::vector<std::string>{"/p", "/q"}));
    EXPECT_EQ(kids, (std::vector<std::string>{"/p/[0]", "/p/[1]", "/p/[2]"}));
    // A leaf and a malformed path both give NULL at index 0.
    EXPECT_EQ(skelvane_document_child(d.get(), "/q", 0), nullptr);
    EXPECT_EQ(skelvane_document_child(d.get(), "bad", 0), nullptr);
}

TEST(CTree, RemoveAndRename) {
    DocPtr d = docWith({"/a", "/a/b", "/c"});
    // The connection is made before the rename so the test can watch it follow the moved child.
    ASSERT_TRUE(skelvane_document_connect(d.get(), "/a/b.out", "/c.in"));
    char buffer[32];
    // Renaming onto a taken name picks the next free one, /c_1, and the child /a/b moves along to
    // /c_1/b.
    EXPECT_TRUE(skelvane_document_rename_element(d.get(), "/a", "/c", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/c_1");
    EXPECT_TRUE(skelvane_document_has(d.get(), "/c_1/b"));
    // The connection's source is rewritten to the child's new path.
    EXPECT_STREQ(skelvane_element_incoming(d.get(), "/c.in"), "/c_1/b.out");
    // Renaming a missing element still returns true and reports the path it was given.
    EXPECT_TRUE(skelvane_document_rename_element(d.get(), "/missing", "/x", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/missing");
    // Capacity 2 cannot hold /z and its terminator, so the result is false, but the rename to /z
    // still takes place.
    EXPECT_FALSE(skelvane_document_rename_element(d.get(), "/c_1", "/z", buffer, 2));
    EXPECT_TRUE(skelvane_document_has(d.get(), "/z/b"));
    // A NULL or relative new name is refused.
    EXPECT_FALSE(skelvane_document_rename_element(d.get(), "/z", nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(skelvane_document_rename_element(d.get(), "/z", "z", buffer, sizeof buffer));

    // A slot path removes its element, /z, together with the child /z/b and the connection that
    // came from /z/b.out.
    EXPECT_TRUE(skelvane_document_remove_element(d.get(), "/z.out"));
    EXPECT_FALSE(skelvane_document_has(d.get(), "/z/b"));
    EXPECT_EQ(skelvane_document_connection_count(d.get()), 0u);
    // Removing an element that does not exist reports true; only a malformed path gives false.
    EXPECT_TRUE(skelvane_document_remove_element(d.get(), "/none"));
    EXPECT_FALSE(skelvane_document_remove_element(d.get(), "none"));
    // Only /c is left.
    EXPECT_EQ(skelvane_document_element_count(d.get()), 1u);
}

// One connect call and whether it is expected to succeed.
struct ConnectCase {
    const char* from;
    const char* to;
    bool ok;
};

// Runs skelvane_document_connect for each case in order.
template <size_t N>
void expectConnects(skelvane_document* d, const ConnectCase (&cases)[N]) {
    for (const ConnectCase& c : cases) {
        // text() turns a NULL path into printable text, so the trace works for the NULL cases too.
        SCOPED_TRACE(text(c.from) + " -> " + text(c.to));
        EXPECT_EQ(skelvane_document_connect(d, c.from, c.to), c.ok);
    }
}

TEST(CConnections, ConnectReplacesAndRefuses) {
    DocPtr d(skelvane_document_new());
    const ConnectCase cases[] = {
        {"/a.out", "/b.in", true}, {"/c.out", "/b.in", true},  // replaces the connection into /b.in
        {"/a", "/b.in", false},                                // no slot on the source
        {"/a.out", "/b", false},                               // no slot on the target
        {"bad", "/b.in", false},   {"/a.out", "bad", false},
        {nullptr, "/b.in", false}, {"/a.out", nullptr, false},
    };
    expectConnects(d.get(), cases);
    // Only one connection remains: both successful calls targeted /b.in, and the second replaced
    // the first.
    ASSERT_EQ(skelvane_document_connection_count(d.get()), 1u);
    const char* source = skelvane_document_connection_source(d.get(), 0);
    const char* target = skelvane_document_connection_target(d.get(), 0);
    EXPECT_STREQ(source, "/c.out");
    EXPECT_STREQ(target, "/b.in");
    EXPECT_EQ(skelvane_document_connection_source(d.get(), 1), nullptr);
    // incoming names the source feeding a slot, and a slot with nothing connected gives NULL.
    EXPECT_STREQ(skelvane_element_incoming(d.get(), "/b.in"), "/c.out");
    EXPECT_EQ(skelvane_element_incoming(d.get(), "/b.other"), nullptr);
    // Disconnecting goes by target slot. A second disconnect finds nothing and returns false, as
    // does a malformed path.
    EXPECT_TRUE(skelvane_document_disconnect(d.get(), "/b.in"));
    EXPECT_FALSE(skelvane_document_disconnect(d.get(), "/b.in"));
    EXPECT_FALSE(skelvane_document_disconnect(d.get(), "bad"));
}

// A glob link is kept only when it can feed a slot: a source slot, a pattern
// that parses and a slot name after it.
TEST(CConnections, GlobLinksThatCanNeverMatchAreRefused) {
    DocPtr d(skelvane_document_new());
    const ConnectCase cases[] = {
        {"/a.out", "/items/*.in", true},
        {"/a.out", "/**/x*.in", true},
        {"/a.out", "*", false},          // no slot part, no path
        {"/a.out", "/items/*", false},   // no slot part
        {"/a.out", "/items/*.", false},  // empty slot name
        {"/a.out", "/items/*.i-n", false},
        {"/a.out", "items/*.in", false},  // not a pattern
        {"/a", "/items/*.in", false},     // source without a slot
        {"bad", "/items/*.in", false},
    };
    expectConnects(d.get(), cases);
    // Only the two accepted links are stored, in the order they were made.
    ASSERT_EQ(skelvane_document_glob_link_count(d.get()), 2u);
    const char* source = skelvane_document_glob_link_source(d.get(), 0);
    const char* target = skelvane_document_glob_link_target(d.get(), 0);
    EXPECT_STREQ(source, "/a.out");
    EXPECT_STREQ(target, "/items/*.in");
    EXPECT_EQ(skelvane_document_glob_link_target(d.get(), 2), nullptr);
    EXPECT_STREQ(skelvane_element_incoming(d.get(), "/items/x.in"), "/a.out");
    EXPECT_STREQ(skelvane_element_incoming(d.get(), "/deep/down/xy.in"), "/a.out");
    // The slot name must match as well, so x.out is not fed by a link to .in slots.
    EXPECT_EQ(skelvane_element_incoming(d.get(), "/items/x.out"), nullptr);

    // A direct connection wins over the glob link.
    ASSERT_TRUE(skelvane_document_connect(d.get(), "/c.out", "/items/x.in"));
    EXPECT_STREQ(skelvane_element_incoming(d.get(), "/items/x.in"), "/c.out");
}

TEST(CMetadata, KeysInByteOrderAndValues) {
    DocPtr d = docWith({"/a"});
    ASSERT_TRUE(skelvane_element_set_string(d.get(), "/a", "b", "2"));
    // An empty value is stored, and it reads back later as the empty text rather than as missing.
    ASSERT_TRUE(skelvane_element_set_string(d.get(), "/a", "a", ""));
    ASSERT_TRUE(skelvane_element_set_string(d.get(), "/a", "B", "upper"));
    EXPECT_FALSE(skelvane_element_set_string(d.get(), "/none", "a", "1"));
    EXPECT_FALSE(skelvane_element_set_string(d.get(), "/a", nullptr, "1"));
    EXPECT_FALSE(skelvane_element_set_string(d.get(), "/a", "a", nullptr));

    // Three keys: the three refused calls added none.
    ASSERT_EQ(skelvane_element_metadata_count(d.get(), "/a"), 3u);
    std::vector<std::string> pairs;
    for (size_t i = 0; i < 3; ++i) {
        const char* key = skelvane_element_metadata_key(d.get(), "/a", i);
        const char* value = skelvane_element_get_string(d.get(), "/a", key);
        pairs.push_back(text(key) + "=" + text(value));
    }
    // Keys are listed in byte order, so uppercase B comes before a and b.
    EXPECT_EQ(pairs, (std::vector<std::string>{"B=upper", "a=", "b=2"}));
    EXPECT_EQ(skelvane_element_metadata_key(d.get(), "/a", 3), nullptr);
    // An unknown key reads NULL, and a missing element has no metadata.
    EXPECT_EQ(skelvane_element_get_string(d.get(), "/a", "c"), nullptr);
    EXPECT_EQ(skelvane_element_metadata_count(d.get(), "/none"), 0u);
}

TEST(CMetadata, SetReferenceKeepsAnEarlierReferencePath) {
    DocPtr d = docWith({"/a"});
    // Each call overwrites reference, but referencePath changes only for a non-empty path. Both
    // the empty text and NULL keep /x.
    ASSERT_TRUE(skelvane_element_set_reference(d.get(), "/a", "x.quelma", "/x"));
    ASSERT_TRUE(skelvane_element_set_reference(d.get(), "/a", "y.quelma", ""));
    ASSERT_TRUE(skelvane_element_set_reference(d.get(), "/a", "z.quelma", nullptr));
    EXPECT_STREQ(skelvane_element_get_string(d.get(), "/a", "reference"), "z.quelma");
    EXPECT_STREQ(skelvane_element_get_string(d.get(), "/a", "referencePath"), "/x");
    // A NULL reference and a missing element are refused.
    EXPECT_FALSE(skelvane_element_set_reference(d.get(), "/a", nullptr, "/x"));
    EXPECT_FALSE(skelvane_element_set_reference(d.get(), "/none", "x", "/x"));
}

TEST(CScene, WorldMatrixAndVisibility) {
    DocPtr d = docWith({"/p", "/p/c"});
    // The matrix is prefilled with 9s so the test sees every entry overwritten.
    float m[6] = {9, 9, 9, 9, 9, 9};
    // With no position set, the six entries come out as {1, 0, 0, 1, 0, 0}.
    ASSERT_TRUE(skelvane_world_matrix(d.get(), "/p/c", m, 0.0));
    EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{1, 0, 0, 1, 0, 0}));

    const float position[2] = {10, 20}, offset[2] = {1, 2};
    ASSERT_TRUE(skelvane_element_set_float2(d.get(), "/p", "position", position));
    ASSERT_TRUE(skelvane_element_set_float2(d.get(), "/p/c", "position", offset));
    // The child's offset adds to the parent's position: (10 + 1, 20 + 2) gives 11 and 22 in the
    // last two entries. The slot path /p/c.x resolves to the element /p/c.
    ASSERT_TRUE(skelvane_world_matrix(d.get(), "/p/c.x", m, 0.0));
    EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{1, 0, 0, 1, 11, 22}));

    // m[0] is set back to 9 to show that the failed calls leave the output untouched.
    m[0] = 9;
    EXPECT_FALSE(skelvane_world_matrix(d.get(), "/none", m, 0.0));
    EXPECT_FALSE(skelvane_world_matrix(d.get(), "/p", nullptr, 0.0));
    EXPECT_EQ(m[0], 9.0f);

    EXPECT_TRUE(skelvane_is_visible(d.get(), "/p/c", 0.0));
    // Hiding the parent hides the child, even though the child has no visible key of its own.
    ASSERT_TRUE(skelvane_element_set_bool(d.get(), "/p", "visible", false));
    EXPECT_FALSE(skelvane_is_visible(d.get(), "/p/c", 0.0));
    // A malformed path reads as not visible.
    EXPECT_FALSE(skelvane_is_visible(d.get(), "bad", 0.0));
}

TEST(CScene, PathMatches) {
    const struct {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {"/a/**", "/a/b/c.x", true}, {"/a/*", "/a/b/c", false}, {"/a/*", "/a/b", true},
        {"/a/b*", "/a/bc", true},    {"a/*", "/a/b", false},    {"/a/*", "a/b", false},
        {nullptr, "/a", false},      {"/a", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.pattern) + " ~ " + text(c.path));
        EXPECT_EQ(skelvane_path_matches(c.pattern, c.path), c.match);
    }
}

TEST(CScene, TypeAliases) {
    int dtype = -1;
    uint32_t dims[2] = {0, 0};
    size_t rank = 0;
    // vec3f reports rank 1 with the dimension 3; the dims capacity given is 1.
    ASSERT_TRUE(skelvane_type_alias("vec3f", &dtype, dims, 1, &rank));
    EXPECT_EQ(dtype, 10);
    EXPECT_EQ(rank, 1u);
    EXPECT_EQ(dims[0], 3u);
    dims[1] = 77;
    // matrix4d has rank 2, but capacity 1 lets only the first dimension be written, while rank
    // still reports the full 2.
    ASSERT_TRUE(skelvane_type_alias("matrix4d", &dtype, dims, 1, &rank));
    EXPECT_EQ(dtype, 11);
    EXPECT_EQ(rank, 2u);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 77u);  // beyond the capacity: left alone
    // Every output may be NULL, and the call then only tells whether the alias exists.
    EXPECT_TRUE(skelvane_type_alias("vec2f", nullptr, nullptr, 0, nullptr));
    // Alias names are case-sensitive, so Vec3f is unknown.
    EXPECT_FALSE(skelvane_type_alias("Vec3f", &dtype, dims, 2, &rank));
    EXPECT_FALSE(skelvane_type_alias(nullptr, &dtype, dims, 2, &rank));
}

// Each thread reads its own texts.
TEST(CTree, ResultTextsArePerThread) {
    // Each thread gets its own document, so text shared between threads would show up as the other
    // thread's path.
    DocPtr a = docWith({"/first"});
    DocPtr b = docWith({"/second"});
    bool okA = true, okB = true;
    auto loop = [](skelvane_document* d, const char* expected, bool& ok) {
        for (int i = 0; i < 2000; ++i) ok = ok && text(skelvane_document_element_path(d, 0)) == expected;
    };
    // std::ref is needed because std::thread copies its arguments; without it the thread would set
    // a copy of the flag.
    std::thread ta(loop, a.get(), "/first", std::ref(okA));
    std::thread tb(loop, b.get(), "/second", std::ref(okB));
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

}  // namespace
}  // namespace skelvane::test
