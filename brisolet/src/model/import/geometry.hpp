#pragma once

// The geometry that import makes on the CPU for primitives that lack it: 16-bit copies of 8-bit
// indices, vertex normals and tangents. Pure functions of a validated document's data.

#include <cstdint>
#include <optional>
#include <vector>

#include "brisolet/model/accessor.hpp"
#include "brisolet_math/vector.hpp"
#include "model/document.hpp"

namespace brisolet::model::import {

/// The index accessor's values as little-endian u16 bytes, two per index.
std::vector<std::uint8_t> widen_indices(const AccessorDetails& indices);

/// The index source of `primitive`: its index accessor, or 0 … vertex count − 1 without one.
IndexSource index_source(const Document& document, const BufferData& buffers,
                         const tinygltf::Primitive& primitive, std::size_t vertex_count);

/// One normal per vertex of `positions`: the normalised running mean of the (area-weighted) face
/// normals of the triangles that `indices` form, taken three indices at a time. A vertex that no
/// triangle reaches, or whose faces all have no area, gets not-a-number components.
std::vector<brisolet_math::Vec3> compute_normals(const AccessorDetails& positions,
                                                 IndexSource indices);

/// One tangent per vertex of `primitive` by MikkTSpace: (x, y, z, w) with w the negated sign of
/// the bitangent, the last corner written winning at a shared vertex; (0, 0, 0, 0) where no
/// triangle reaches. Normals are the primitive's NORMAL, else `computed_normals`; texture
/// coordinates its TEXCOORD_0, else (0, 0).
std::vector<brisolet_math::Vec4> compute_tangents(
    const Document& document, const BufferData& buffers, const tinygltf::Primitive& primitive,
    const std::vector<brisolet_math::Vec3>* computed_normals);

/// The bytes of `values` as little-endian f32 components.
template <typename V>
std::vector<std::uint8_t> float_bytes(const std::vector<V>& values);

}  // namespace brisolet::model::import
