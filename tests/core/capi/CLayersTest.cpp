// Diff and overlay through the C interface.

#include <gtest/gtest.h>

#include "core/capi/CData.h"
#include "tests/support/CApi.h"

namespace skelvane::test {
namespace {

// Diffs a against b, overlays the resulting layer back onto a, and checks that the overlay
// rebuilds b: /keep has b's x of 3, /new is present, /gone is absent.
TEST(CLayers, OverlayOfTheDiffGivesTheTarget) {
    DocPtr a = docWith({"/keep", "/gone"});
    ASSERT_TRUE(skelvane_element_set_float(a.get(), "/keep", "x", 1.0f));
    DocPtr b(skelvane_document_copy(a.get()));
    ASSERT_TRUE(skelvane_element_set_float(b.get(), "/keep", "x", 3.0f));
    ASSERT_TRUE(skelvane_document_remove_element(b.get(), "/gone"));
    ASSERT_TRUE(skelvane_document_add_element(b.get(), "/new", "t", nullptr, 0) == false);

    // The diff takes a as the base and b as the target; a null layer stops the test here, before
    // the overlay dereferences it.
    DocPtr layer(skelvane_diff(a.get(), b.get()));
    ASSERT_TRUE(layer);
    DocPtr result(skelvane_overlay(a.get(), layer.get()));
    ASSERT_TRUE(result);
    // Comparing the element tables through the handle's doc member catches an overlay that leaves
    // extra elements which the has checks below would not name.
    EXPECT_EQ(result->doc.r().elements.size(), b->doc.r().elements.size());
    for (const char* path : {"/keep", "/new"}) EXPECT_TRUE(skelvane_document_has(result.get(), path)) << path;
    EXPECT_FALSE(skelvane_document_has(result.get(), "/gone"));
    float x = 0;
    EXPECT_TRUE(skelvane_element_get_float(result.get(), "/keep", "x", &x, 0.0));
    EXPECT_EQ(x, 3.0f);

    // The inputs are read only.
    EXPECT_TRUE(skelvane_document_has(a.get(), "/gone"));
    EXPECT_TRUE(skelvane_element_get_float(a.get(), "/keep", "x", &x, 0.0));
    EXPECT_EQ(x, 1.0f);
}

// Base "/a", "/b"; ours adds the glob link /a.out -> "/*.in", theirs
// /b.out -> "/*.in": the merge refuses with one "glob links" finding at "/".
TEST(CLayers, MergeReportsGlobLinksChangedOnBothSides) {
    // Both sides start as copies of one base, so each diff below holds only that side's single
    // glob link.
    DocPtr base = docWith({"/a", "/b"});
    DocPtr ours(skelvane_document_copy(base.get()));
    DocPtr theirs(skelvane_document_copy(base.get()));
    ASSERT_TRUE(skelvane_document_connect(ours.get(), "/a.out", "/*.in"));
    ASSERT_TRUE(skelvane_document_connect(theirs.get(), "/b.out", "/*.in"));
    DocPtr oursLayer(skelvane_diff(base.get(), ours.get()));
    DocPtr theirsLayer(skelvane_diff(base.get(), theirs.get()));

    bool clean = true;
    skelvane_findings* found = nullptr;
    // Both layers add a glob link with the same pattern, so the merge returns no document, clears
    // clean, and hands back a findings list that the caller frees.
    DocPtr merged(skelvane_merge(base.get(), oursLayer.get(), theirsLayer.get(), &clean, &found));
    EXPECT_FALSE(merged);
    EXPECT_FALSE(clean);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(skelvane_findings_count(found), 1u);
    EXPECT_EQ(text(skelvane_findings_path(found, 0)), "/");
    EXPECT_EQ(text(skelvane_findings_detail(found, 0)), "glob links");
    skelvane_findings_free(found);

    // One side alone merges, with its link.
    DocPtr empty(skelvane_diff(base.get(), base.get()));
    // The findings pointer may be null. Merging ours with the empty layer that a self-diff gives
    // keeps ours' link as the only one.
    merged.reset(skelvane_merge(base.get(), oursLayer.get(), empty.get(), &clean, nullptr));
    ASSERT_TRUE(merged);
    EXPECT_TRUE(clean);
    ASSERT_EQ(skelvane_document_glob_link_count(merged.get()), 1u);
    EXPECT_EQ(text(skelvane_document_glob_link_source(merged.get(), 0)), "/a.out");
}

// Diff and overlay each return null when either document handle is null.
TEST(CLayers, NullHandles) {
    DocPtr a = docWith({"/a"});
    EXPECT_EQ(skelvane_diff(a.get(), nullptr), nullptr);
    EXPECT_EQ(skelvane_diff(nullptr, a.get()), nullptr);
    EXPECT_EQ(skelvane_overlay(nullptr, a.get()), nullptr);
    EXPECT_EQ(skelvane_overlay(a.get(), nullptr), nullptr);
}

}  // namespace
}  // namespace skelvane::test
