#pragma once

// The parsed glTF document of a model. Only the reader (model/import/reader.hpp) makes one, from
// bytes that passed the renderer's own validation, and code that reads a document relies on what
// that validation guarantees:
//
// - Every index names something that exists: a view's buffer, an accessor's view (also of sparse
//   data), an image's view, a texture's source and sampler, a material's textures, a primitive's
//   accessors (attributes, indices, morph targets) and material, a node's children, mesh, camera
//   and skin, a skin's joints, skeleton and matrices, an animation's samplers, accessors and
//   nodes, a scene's nodes and the default scene.
// - Buffer bytes are not in the document: they come with it as the buffer data list, one byte
//   array per buffer in buffer order, of exactly the buffer's byteLength (at least 1).
// - Every view lies inside its buffer; every accessor with a view has count ≥ 1, offsets that are
//   multiples of its component size and a byte range ((count − 1) × stride + element size, stride
//   = the view's byteStride or the element size) inside its view. A byteStride is a multiple of 4
//   from 4 to 252.
// - The vertex attributes that the renderer reads are 32-bit floats of the width the programs
//   read, with a view and no sparse data: POSITION and NORMAL VEC3, TANGENT VEC4, TEXCOORD_0 VEC2,
//   COLOR_0 VEC4 (other forms that glTF allows were converted by the reader). All attributes of a
//   primitive have the same count, the primitive's vertex count.
// - Indices are SCALAR unsigned 8-, 16- or 32-bit integers with a view, no sparse data and no
//   byteStride, and every index value is below the vertex count of each primitive that uses them.
// - A node has at most one parent and is not its own ancestor; a scene lists a node at most once
//   and never one that lies below another of its roots (a root may have a parent outside the
//   scene's own trees).
// - Images lie in views (no URI), materials' alpha modes are OPAQUE, MASK or BLEND, samplers use
//   only glTF's filter and wrap values, and number arrays have their glTF lengths (matrix 16,
//   rotation and base colour 4, translation, scale and emissive 3).

#include <cstddef>

#include "brisolet/model/model.hpp"
#include "model/import/tiny_gltf.hpp"

namespace brisolet::model {

class Document {
  public:
    tinygltf::Model gltf;

    const tinygltf::Accessor& accessor(std::size_t index) const { return gltf.accessors[index]; }
    const tinygltf::Primitive& primitive(std::size_t mesh, std::size_t primitive) const {
        return gltf.meshes[mesh].primitives[primitive];
    }
    /// The accessor index of `primitive`'s attribute `name`, or -1.
    static int attribute(const tinygltf::Primitive& primitive, const char* name) {
        const auto found = primitive.attributes.find(name);
        return found == primitive.attributes.end() ? -1 : found->second;
    }
    /// The alpha mode of material `material`; for -1 that of glTF's default material, OPAQUE.
    AlphaMode alpha_mode(int material) const {
        if (material < 0) {
            return AlphaMode::Opaque;
        }
        const std::string& mode = gltf.materials[static_cast<std::size_t>(material)].alphaMode;
        return mode == "MASK"    ? AlphaMode::Mask
               : mode == "BLEND" ? AlphaMode::Blend
                                 : AlphaMode::Opaque;
    }
    /// Whether material `material` is double-sided; glTF's default material (-1) is not.
    bool double_sided(int material) const {
        return material >= 0 && gltf.materials[static_cast<std::size_t>(material)].doubleSided;
    }
};

}  // namespace brisolet::model
