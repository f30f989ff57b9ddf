/*
 * Checks the table that maps alias names such as "vec3f" to an element type and a shape. A local
 * table of 26 expected rows is the reference for every test. One test checks that aliasNames
 * reports the names in table order from a single shared list. Another looks up each row through
 * aliasFromName and compares its dtype and shape. The rest check that no alias uses a 64-bit
 * integer type, that matrix4f is the only rank-two Float32 alias, and that lookup matches only the
 * exact bytes of the view it is given.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/model/TypeAliases.h"

namespace skelvane {
namespace {

// One expected alias: the name to look up and the element type and shape it must resolve to.
struct Row {
    const char* name;
    DType dtype;
    std::vector<uint32_t> shape;
};

// Built once on first call; the row order is the exact order aliasNames must report, so reordering
// rows here breaks NamesInTableOrder.
const std::vector<Row>& expectedTable() {
    static const std::vector<Row> rows = {
        {"vec2f", DType::Float32, {2}},       {"vec3f", DType::Float32, {3}},
        {"vec4f", DType::Float32, {4}},       {"vec2d", DType::Float64, {2}},
        {"vec3d", DType::Float64, {3}},       {"vec4d", DType::Float64, {4}},
        {"vec2h", DType::Float16, {2}},       {"vec3h", DType::Float16, {3}},
        {"vec4h", DType::Float16, {4}},       {"vec2i", DType::Int32, {2}},
        {"vec3i", DType::Int32, {3}},         {"vec4i", DType::Int32, {4}},
        {"matrix2d", DType::Float64, {2, 2}}, {"matrix3d", DType::Float64, {3, 3}},
        {"matrix4d", DType::Float64, {4, 4}}, {"matrix4f", DType::Float32, {4, 4}},
        {"quath", DType::Float16, {4}},       {"quatf", DType::Float32, {4}},
        {"quatd", DType::Float64, {4}},       {"point3f", DType::Float32, {3}},
        {"normal3f", DType::Float32, {3}},    {"vector3f", DType::Float32, {3}},
        {"color3f", DType::Float32, {3}},     {"color4f", DType::Float32, {4}},
        {"texCoord2f", DType::Float32, {2}},  {"texCoord3f", DType::Float32, {3}},
    };
    return rows;
}

TEST(TypeAliasesTest, NamesInTableOrder) {
    // Bound by reference, so the address check at the end compares against this same object.
    const auto& names = aliasNames();
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names[0], "vec2f");
    EXPECT_EQ(names[1], "vec3f");
    EXPECT_EQ(names[2], "vec4f");
    EXPECT_EQ(names[24], "texCoord2f");
    EXPECT_EQ(names[25], "texCoord3f");
    // Checks every position against the expected table, streaming the index so a failure names the
    // row.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], expectedTable()[i].name) << i;
    EXPECT_EQ(&aliasNames(), &names);  // one process-wide list
}

TEST(TypeAliasesTest, EveryRow) {
    for (const Row& r : expectedTable()) {
        const auto a = aliasFromName(r.name);
        // ASSERT rather than EXPECT, so a missing alias stops before the empty result is
        // dereferenced.
        ASSERT_TRUE(a) << r.name;
        EXPECT_EQ(a->dtype, r.dtype) << r.name;
        EXPECT_EQ(a->shape, r.shape) << r.name;
    }
}

TEST(TypeAliasesTest, NoInt64AndOneFloat32Matrix) {
    for (std::string_view name : aliasNames()) {
        const auto a = aliasFromName(name);
        ASSERT_TRUE(a);
        EXPECT_NE(a->dtype, DType::Int64) << name;
        EXPECT_NE(a->dtype, DType::UInt64) << name;
        // A two-entry shape marks a matrix, so among Float32 aliases only matrix4f may have one;
        // the other matrices are Float64.
        if (a->dtype == DType::Float32 && a->shape.size() == 2) {
            EXPECT_EQ(name, "matrix4f");
        }
    }
}

TEST(TypeAliasesTest, ExactMatchOnly) {
    const auto v = aliasFromName("vec3f");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dtype, DType::Float32);
    EXPECT_EQ(v->shape, (std::vector<uint32_t>{3}));

    EXPECT_FALSE(aliasFromName("Vec3f"));
    EXPECT_FALSE(aliasFromName("vec3"));
    EXPECT_FALSE(aliasFromName(""));
    EXPECT_FALSE(aliasFromName("vec3f "));
    EXPECT_FALSE(aliasFromName(" vec3f"));
    EXPECT_FALSE(aliasFromName("texcoord2f"));
    EXPECT_FALSE(aliasFromName("float3"));
    EXPECT_FALSE(aliasFromName("float32"));
    // This view is six bytes long, with a NUL after "vec3f"; it must not match, so lookup uses the
    // whole view length and does not stop at the NUL.
    EXPECT_FALSE(aliasFromName(std::string_view("vec3f\0", 6)));
    // A view into a longer buffer matches on its own bytes.
    const std::string buf = "matrix4dXYZ";
    // substr(0, 8) is "matrix4d" with "XYZ" right after it in memory; the match shows lookup reads
    // only the view's own 8 bytes.
    const auto m = aliasFromName(std::string_view(buf).substr(0, 8));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dtype, DType::Float64);
    EXPECT_EQ(m->shape, (std::vector<uint32_t>{4, 4}));
}

}  // namespace
}  // namespace skelvane
