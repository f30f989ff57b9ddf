/*
 * Unit tests for AssetStore, a map from paths to assets that each hold a media type and a byte
 * string. Keys are element paths: set, get, erase and the path arguments of reparent drop any
 * property part. Entries emplaced straight into the map may still keep one, and reparent carries
 * such keys along. The helpers flatten a store into (path, media type, bytes) tuples in iteration
 * order so whole stores compare with one check. storeWith fills each asset's bytes with its own
 * starting path, so after a reparent the bytes show where every asset came from and which side won
 * a collision.
 */
#include "core/model/AssetStore.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace skelvane {
namespace {

// The store as (path text, media type, bytes) in iteration order.
using Entry = std::tuple<std::string, std::string, std::string>;
std::vector<Entry> entries(const AssetStore& store) {
    std::vector<Entry> out;
    for (const auto& [key, asset] : store.assets) out.emplace_back(key.str(), asset.mimeType, asset.bytes);
    return out;
}

// A store with one asset per path, each asset's bytes being its path text.
AssetStore storeWith(const std::vector<std::string>& paths) {
    AssetStore store;
    // The path text goes into the bytes and "m" into the media type, so the bytes keep naming the
    // asset's starting path through any move.
    for (const std::string& p : paths) store.set(Path(p), p, "m");
    return store;
}

TEST(AssetStore, SetUsesElementPartAndReplacesBothFields) {
    AssetStore store;
    store.set(Path("/img.src"), "PNG", "image/png");
    const Asset* a = store.get(Path("/img"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mimeType, "image/png");
    EXPECT_EQ(a->bytes, "PNG");
    // Lookup drops the property part as well, so a different property of the same element finds
    // the very same asset pointer.
    EXPECT_EQ(store.get(Path("/img.other")), a);

    // Setting the bare path overwrites both fields, even with empty strings, rather than adding a
    // second entry next to the first.
    store.set(Path("/img"), "", "");
    ASSERT_EQ(store.assets.size(), 1u);
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"/img", "", ""}}));
    EXPECT_FALSE(store.assets.begin()->first.property.has_value());
}

TEST(AssetStore, KeepsArbitraryBytes) {
    AssetStore store;
    // The length constructor keeps the embedded zero bytes; both fields must come back with all
    // six and all three bytes.
    const std::string bytes("\0\xff\x01zz\0", 6);
    store.set(Path("/a"), bytes, std::string("t\0x", 3));
    ASSERT_NE(store.get(Path("/a")), nullptr);
    EXPECT_EQ(store.get(Path("/a"))->bytes, bytes);
    EXPECT_EQ(store.get(Path("/a"))->mimeType, std::string("t\0x", 3));
}

TEST(AssetStore, GetAndEraseOfAbsentPathChangeNothing) {
    AssetStore store = storeWith({"/a", "/a/b"});
    EXPECT_EQ(store.get(Path("/b")), nullptr);
    // get matches exactly, not by prefix: "/" has no asset even though every stored path lies
    // under it.
    EXPECT_EQ(store.get(Path("/")), nullptr);
    store.erase(Path("/b"));
    // erase matches exactly too, so /a/b/c, which lies under a stored path, removes nothing.
    store.erase(Path("/a/b/c"));
    EXPECT_EQ(entries(store), entries(storeWith({"/a", "/a/b"})));

    // The property part is dropped before matching, and the match is exact, so /a/b survives.
    store.erase(Path("/a.x"));  // element part: erases '/a' only
    EXPECT_EQ(entries(store), entries(storeWith({"/a/b"})));
}

TEST(AssetStore, IteratesInPathOrder) {
    AssetStore store = storeWith({"/b", "/a/b", "/a", "/ab", "/a_b", "/[1]", "/"});
    std::vector<std::string> keys;
    for (const auto& [key, asset] : store.assets) keys.push_back(key.str());
    // In this set /a/b sorts right after /a and before /a_b and /ab, and "/" comes first, so each
    // subtree here forms one run after its root.
    EXPECT_EQ(keys, (std::vector<std::string>{"/", "/[1]", "/a", "/a/b", "/a_b", "/ab", "/b"}));
}

TEST(AssetStore, RemoveSubtree) {
    struct Case {
        const char* root;
        std::vector<std::string> left;
    };
    // /ab and /a_b share the text prefix /a but are not under it; they survive removing /a.
    const std::vector<std::string> all = {"/a", "/a/b", "/a/b/c", "/ab", "/a_b", "/b"};
    const std::vector<Case> cases = {
        {"/a", {"/a_b", "/ab", "/b"}},
        {"/a.x", {"/a_b", "/ab", "/b"}},
        {"/a/b", {"/a", "/a_b", "/ab", "/b"}},
        {"/a/b/c/d", all},        // nothing at or under it
        {"/zz", all},
        {"/", {}},
    };
    for (const Case& c : cases) {
        AssetStore store = storeWith(all);
        store.removeSubtree(Path(c.root));
        EXPECT_EQ(entries(store), entries(storeWith(c.left))) << c.root;
    }
}

TEST(AssetStore, ReparentMovesSubtree) {
    AssetStore store = storeWith({"/a", "/a/b", "/q", "/ab"});
    // Keys at or under /a are rebased onto /z/y, so /a/b becomes /z/y/b; /ab and /q are untouched
    // and the new keys take their own places in the order.
    store.reparent(Path("/a"), Path("/z/y"));
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"/ab", "m", "/ab"},
                                                  {"/q", "m", "/q"},
                                                  {"/z/y", "m", "/a"},
                                                  {"/z/y/b", "m", "/a/b"}}));
}

TEST(AssetStore, ReparentIntoOwnSubtreeMovesEachKeyOnce) {
    AssetStore store = storeWith({"/a", "/a/b", "/a/b/c"});
    // The destination lies inside the moved subtree; each key is rebased exactly once, so /a/b/c
    // ends at /a/b/b/c and not deeper.
    store.reparent(Path("/a"), Path("/a/b"));
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"/a/b", "m", "/a"},
                                                  {"/a/b/b", "m", "/a/b"},
                                                  {"/a/b/b/c", "m", "/a/b/c"}}));

    AssetStore up = storeWith({"/a", "/a/b", "/a/b/c"});
    up.reparent(Path("/a/b"), Path("/a"));  // '/a/b' lands on '/a' and wins
    EXPECT_EQ(entries(up), (std::vector<Entry>{{"/a", "m", "/a/b"}, {"/a/c", "m", "/a/b/c"}}));
}

TEST(AssetStore, ReparentWithoutMatchesOrOntoItselfChangesNothing) {
    const std::vector<std::string> all = {"/a", "/a/b", "/c"};
    AssetStore store = storeWith(all);
    // No key lies at or under /x, so nothing moves.
    store.reparent(Path("/x"), Path("/a"));
    EXPECT_EQ(entries(store), entries(storeWith(all)));
    // Moving /a onto itself maps every key to itself.
    store.reparent(Path("/a"), Path("/a"));
    EXPECT_EQ(entries(store), entries(storeWith(all)));
}

TEST(AssetStore, ReparentPropertyPartsOfArgumentsPlayNoPart) {
    AssetStore store = storeWith({"/a/b"});
    // Only the element parts /a and /z count, so /a/b lands at /z/b.
    store.reparent(Path("/a.p"), Path("/z.q"));
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"/z/b", "m", "/a/b"}}));
}

// Moved assets replace the ones already at their destinations, whichever
// side of the destination the source sorts on.
TEST(AssetStore, ReparentMovedAssetsWinCollisions) {
    {
        // The moved /a/x replaces the /b/x that was already there; its bytes prove the source won.
        AssetStore store = storeWith({"/a/x", "/b/x"});
        store.reparent(Path("/a"), Path("/b"));
        EXPECT_EQ(entries(store), (std::vector<Entry>{{"/b/x", "m", "/a/x"}}));
    }
    {
        AssetStore store = storeWith({"/a/x", "/b/x"});
        store.reparent(Path("/b"), Path("/a"));
        EXPECT_EQ(entries(store), (std::vector<Entry>{{"/a/x", "m", "/b/x"}}));
    }
    {
        // /m's subtree lands over /a's: /a and /a/x are replaced, while /a/y has no counterpart
        // and stays.
        AssetStore store = storeWith({"/a", "/a/x", "/a/y", "/m", "/m/x", "/z"});
        store.reparent(Path("/m"), Path("/a"));
        EXPECT_EQ(entries(store), (std::vector<Entry>{{"/a", "m", "/m"},
                                                      {"/a/x", "m", "/m/x"},
                                                      {"/a/y", "m", "/a/y"},
                                                      {"/z", "m", "/z"}}));
    }
    {
        // Moving everything to the root onto an asset that stayed put.
        AssetStore store = storeWith({"/", "/a", "/a/b"});
        store.reparent(Path("/a"), Path("/"));
        EXPECT_EQ(entries(store), (std::vector<Entry>{{"/", "m", "/a"}, {"/b", "m", "/a/b"}}));
    }
}

TEST(AssetStore, ReparentMovesAnAssetStoredUnderAPropertyKey) {
    // Callers may fill the map directly; such a key still moves with its subtree.
    AssetStore store;
    // emplace skips set, so this key keeps its .x property part.
    store.assets.emplace(Path("/a.x"), Asset{"m", "ax"});
    store.assets.emplace(Path("/a/b"), Asset{"m", "ab"});
    store.reparent(Path("/a"), Path("/c"));
    EXPECT_EQ(entries(store), (std::vector<Entry>{{"/c.x", "m", "ax"}, {"/c/b", "m", "ab"}}));
}

TEST(AssetStore, CopiesAreIndependent) {
    AssetStore a = storeWith({"/a"});
    // The copy is edited and moved while the original keeps its single asset with the old fields.
    AssetStore b = a;
    b.set(Path("/a"), "new", "n");
    b.reparent(Path("/a"), Path("/b"));
    EXPECT_EQ(entries(a), entries(storeWith({"/a"})));
    EXPECT_EQ(entries(b), (std::vector<Entry>{{"/b", "n", "new"}}));
}

}  // namespace
}  // namespace skelvane
