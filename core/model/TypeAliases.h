#pragma once
// The fixed table of type aliases ("vec3f", "matrix4d", ...) that the text
// format and the C interface use to declare properties.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Value.h"

namespace skelvane {

struct TypeAlias {
    DType dtype = DType::Float32;
    std::vector<uint32_t> shape;
};

// The alias whose name equals `name` byte for byte; empty when none does.
std::optional<TypeAlias> aliasFromName(std::string_view name);

// The 26 alias names in table order ("vec2f" ... "texCoord3f").
const std::vector<std::string_view>& aliasNames();

}  // namespace skelvane
