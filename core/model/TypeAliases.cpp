/*
 * Maps the fixed alias names to an element type and shape, using a table built once on first use.
 * aliasFromName scans the table in order, and aliasNames copies its names in the same order, so
 * the two always agree.
 */
#include "core/model/TypeAliases.h"

#include <iterator>

namespace skelvane {

namespace {

struct Entry {
    std::string_view name;
    TypeAlias alias;
};

// The function-local static is built on the first call, and C++ runs that first build only once
// even when threads race; later calls return the same vector.
const std::vector<Entry>& table() {
    static const std::vector<Entry> rows = [] {
        using D = DType;
        const Entry entries[] = {
            {"vec2f", {D::Float32, {2}}},       {"vec3f", {D::Float32, {3}}},
            {"vec4f", {D::Float32, {4}}},       {"vec2d", {D::Float64, {2}}},
            {"vec3d", {D::Float64, {3}}},       {"vec4d", {D::Float64, {4}}},
            {"vec2h", {D::Float16, {2}}},       {"vec3h", {D::Float16, {3}}},
            {"vec4h", {D::Float16, {4}}},       {"vec2i", {D::Int32, {2}}},
            {"vec3i", {D::Int32, {3}}},         {"vec4i", {D::Int32, {4}}},
            {"matrix2d", {D::Float64, {2, 2}}}, {"matrix3d", {D::Float64, {3, 3}}},
            {"matrix4d", {D::Float64, {4, 4}}}, {"matrix4f", {D::Float32, {4, 4}}},
            {"quath", {D::Float16, {4}}},       {"quatf", {D::Float32, {4}}},
            {"quatd", {D::Float64, {4}}},       {"point3f", {D::Float32, {3}}},
            {"normal3f", {D::Float32, {3}}},    {"vector3f", {D::Float32, {3}}},
            {"color3f", {D::Float32, {3}}},     {"color4f", {D::Float32, {4}}},
            {"texCoord2f", {D::Float32, {2}}},  {"texCoord3f", {D::Float32, {3}}},
        };
        // The array initializer fixes the 26 rows; copying them into a vector gives the table a
        // size that aliasNames can reserve.
        return std::vector<Entry>(std::begin(entries), std::end(entries));
    }();
    return rows;
}

}  // namespace

// Linear scan over the 26 rows; the first row whose name matches wins, and a near miss such as
// "Vec3f" gives empty.
std::optional<TypeAlias> aliasFromName(std::string_view name) {
    for (const Entry& e : table())
        if (e.name == name) return e.alias;
    return std::nullopt;
}

const std::vector<std::string_view>& aliasNames() {
    // Built once from the table, so index i here names the same alias as row i of the table.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        out.reserve(table().size());
        for (const Entry& e : table()) out.push_back(e.name);
        return out;
    }();
    return names;
}

}  // namespace skelvane
