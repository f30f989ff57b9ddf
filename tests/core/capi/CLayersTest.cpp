// Diff and overlay through the C interface.

#include <gtest/gtest.h>

#include "core/capi/CData.h"
#include "tests/support/CApi.h"

namespace skelvane::test {
namespace {

TEST(CLayers, OverlayOfTheDiffGivesTheTarget) {
    DocPtr a = docWith({"/keep", "/gone"});
    ASSERT_TRUE(skelvane_element_set_float(a.get(), "/keep", "x", 1.0f));
    DocPtr b(skelvane_document_copy(a.get()));
    ASSERT_TRUE(skelvane_element_set_float(b.get(), "/keep", "x", 3.0f));
    ASSERT_TRUE(skelvane_document_remove_element(b.get(), "/gone"));
    ASSERT_TRUE(skelvane_document_add_element(b.get(), "/new", "t", nullptr, 0) == false);

    DocPtr layer(skelvane_diff(a.get(), b.get()));
    ASSERT_TRUE(layer);
    DocPtr result(skelvane_overlay(a.get(), layer.get()));
    ASSERT_TRUE(result);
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

TEST(CLayers, NullHandles) {
    DocPtr a = docWith({"/a"});
    EXPECT_EQ(skelvane_diff(a.get(), nullptr), nullptr);
    EXPECT_EQ(skelvane_diff(nullptr, a.get()), nullptr);
    EXPECT_EQ(skelvane_overlay(nullptr, a.get()), nullptr);
    EXPECT_EQ(skelvane_overlay(a.get(), nullptr), nullptr);
}

}  // namespace
}  // namespace skelvane::test
