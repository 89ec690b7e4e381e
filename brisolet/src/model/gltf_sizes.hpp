#pragma once

// Sizes of glTF accessor elements.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brisolet::model {

/// Bytes of one component of glTF component type `component_type`; 0 for an unknown type.
constexpr std::size_t component_size(std::int64_t component_type) {
    switch (component_type) {
        case 5120:  // BYTE
        case 5121:  // UNSIGNED_BYTE
            return 1;
        case 5122:  // SHORT
        case 5123:  // UNSIGNED_SHORT
            return 2;
        case 5125:  // UNSIGNED_INT
        case 5126:  // FLOAT
            return 4;
        default:
            return 0;
    }
}

/// An element type: `rows` components per column, `columns` columns (1 for scalars and vectors).
struct ElementShape {
    std::size_t columns = 1;
    std::size_t rows = 1;
};

/// The shape of a glTF type name ("SCALAR", "VEC2", …, "MAT4"), or none.
constexpr std::optional<ElementShape> shape_of(std::string_view type) {
    if (type == "SCALAR")
        return ElementShape{1, 1};
    if (type == "VEC2")
        return ElementShape{1, 2};
    if (type == "VEC3")
        return ElementShape{1, 3};
    if (type == "VEC4")
        return ElementShape{1, 4};
    if (type == "MAT2")
        return ElementShape{2, 2};
    if (type == "MAT3")
        return ElementShape{3, 3};
    if (type == "MAT4")
        return ElementShape{4, 4};
    return std::nullopt;
}

/// The shape of tinygltf's type number (TINYGLTF_TYPE_SCALAR = 65, VEC2 to VEC4 = 2 to 4, MAT2 to
/// MAT4 = 34 to 36); a scalar for any other number.
constexpr ElementShape shape_of(int tinygltf_type) {
    if (tinygltf_type >= 2 && tinygltf_type <= 4)
        return {1, static_cast<std::size_t>(tinygltf_type)};
    if (tinygltf_type >= 34 && tinygltf_type <= 36)
        return {static_cast<std::size_t>(tinygltf_type - 32),
                static_cast<std::size_t>(tinygltf_type - 32)};
    return {1, 1};
}

/// Bytes of one element. Matrix columns of 1- or 2-byte components are padded to a multiple of 4
/// bytes, as glTF lays them out.
constexpr std::size_t element_size(std::size_t component_size, ElementShape shape) {
    if (shape.columns == 1)
        return shape.rows * component_size;
    return shape.columns * ((shape.rows * component_size + 3) / 4 * 4);
}

}  // namespace brisolet::model
