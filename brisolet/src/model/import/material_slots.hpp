#pragma once

// The five texture slots of a glTF metallic-roughness material, in the order of their bindings in
// descriptor set 3.

#include <array>

#include "model/document.hpp"

namespace brisolet::model::import {

struct MaterialSlot {
    /// The texture's index, or -1 when the slot is empty.
    int texture;
    /// Whether the slot holds colours (sampled as sRGB) rather than data.
    bool srgb;
};

/// Base colour, metallic-roughness, normal, occlusion, emissive.
inline std::array<MaterialSlot, 5> material_slots(const tinygltf::Material& material) {
    return {{
        {material.pbrMetallicRoughness.baseColorTexture.index, true},
        {material.pbrMetallicRoughness.metallicRoughnessTexture.index, false},
        {material.normalTexture.index, false},
        {material.occlusionTexture.index, false},
        {material.emissiveTexture.index, true},
    }};
}

}  // namespace brisolet::model::import
