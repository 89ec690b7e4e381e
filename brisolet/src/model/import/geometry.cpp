/*
 * Builds vertex data on the CPU from a validated document. widen_indices copies 8-bit indices into
 * little-endian u16 bytes, and index_source chooses a primitive's index accessor or a counting
 * sequence. compute_normals walks the indices three at a time and keeps a running mean of
 * area-weighted face normals per vertex before normalising. compute_tangents gathers each vertex's
 * position, normal and texture coordinate and reads whole triangles of indices. It runs
 * generate_tangents once per corner and scatters each corner's result back onto its vertex.
 * float_bytes turns vectors into raw bytes for upload.
 */
#include "model/import/geometry.hpp"

#include <bit>
#include <cstring>

#include "fatal/stop.hpp"
#include "model/import/tangents.hpp"

namespace brisolet::model::import {

// float_bytes copies the host's float bytes directly.
static_assert(std::endian::native == std::endian::little,
              "buffers are filled with the host's bytes, which must be glTF's little-endian ones");

using brisolet_math::Vec2;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

namespace {

// Callers use this for POSITION unconditionally, and for other attributes only after
// Document::attribute has returned a non-negative index.
AccessorDetails attribute_details(const Document& document, const BufferData& buffers,
                                  const tinygltf::Primitive& primitive, const char* name) {
    return AccessorDetails::from(document, buffers,
                                 static_cast<std::size_t>(Document::attribute(primitive, name)));
}

}  // namespace

// Each index byte is followed by a zero high byte: 0x2A becomes 2A 00.
std::vector<std::uint8_t> widen_indices(const AccessorDetails& indices) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(indices.count * 2);
    auto values = indices.elements<std::uint8_t>();
    while (const auto value = values.next()) {
        bytes.push_back(*value);
        bytes.push_back(0);
    }
    return bytes;
}

IndexSource index_source(const Document& document, const BufferData& buffers,
                         const tinygltf::Primitive& primitive, std::size_t vertex_count) {
    // A negative indices field means the primitive has no index accessor.
    if (primitive.indices < 0) {
        return IndexSource::counting(vertex_count);
    }
    return IndexSource::of(
        AccessorDetails::from(document, buffers, static_cast<std::size_t>(primitive.indices)));
}

std::vector<Vec3> compute_normals(const AccessorDetails& positions, IndexSource indices) {
    const std::size_t n = positions.count;
    std::vector<Vec3> mean(n);
    std::vector<std::uint32_t> faces(n, 0);
    // One or two indices left at the end form no triangle and are ignored.
    while (indices.len() >= 3) {
        // A braced initialiser list evaluates its elements left to right, so the three next()
        // calls take the corners in order.
        const std::array<std::size_t, 3> corner{*indices.next(), *indices.next(), *indices.next()};
        const Vec3 p0 = positions.vec3(corner[0]);
        const Vec3 p1 = positions.vec3(corner[1]);
        const Vec3 p2 = positions.vec3(corner[2]);
        // Not normalised: twice the triangle's area, so larger faces weigh more.
        const Vec3 face = (p1 - p0).cross(p2 - p0);
        for (const std::size_t v : corner) {
            const float c = static_cast<float>(faces[v]);
            // Running mean: with c earlier faces the new mean is face/(c+1) + mean·c/(c+1). For c
            // = 0 it is the face itself, and for c = 1 it is the average of the two. Only the
            // direction survives the normalisation below.
            mean[v] = face * (1.0f / (c + 1.0f)) + mean[v] * (c / (c + 1.0f));
            ++faces[v];
        }
    }
    for (Vec3& normal : mean) {
        normal.normalize_mut();
    }
    return mean;
}

std::vector<Vec4> compute_tangents(const Document& document, const BufferData& buffers,
                                   const tinygltf::Primitive& primitive,
                                   const std::vector<Vec3>* computed_normals) {
    const AccessorDetails positions = attribute_details(document, buffers, primitive, "POSITION");
    std::optional<AccessorDetails> normals, tex_coords;
    if (Document::attribute(primitive, "NORMAL") >= 0) {
        normals = attribute_details(document, buffers, primitive, "NORMAL");
    } else if (computed_normals == nullptr || computed_normals->size() != positions.count) {
        fatal::stop("No normals for the tangents of a primitive.");
    }
    if (Document::attribute(primitive, "TEXCOORD_0") >= 0) {
        tex_coords = attribute_details(document, buffers, primitive, "TEXCOORD_0");
    }
    std::vector<TangentCorner> vertices(positions.count);
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        vertices[v] = {positions.vec3(v), normals ? normals->vec3(v) : (*computed_normals)[v],
                       tex_coords ? tex_coords->vec2(v) : Vec2()};
    }
    IndexSource indices = index_source(document, buffers, primitive, positions.count);
    // Only whole triangles are read: 7 indices give 6 corners.
    std::vector<std::uint32_t> corners(indices.len() / 3 * 3);
    for (std::uint32_t& corner : corners) {
        // Validation keeps every index below the vertex count, itself below 2^32.
        corner = static_cast<std::uint32_t>(*indices.next());
    }
    // The result holds one entry per corner, parallel to corners.
    const std::vector<CornerTangent> spaces = generate_tangents(vertices, corners);
    std::vector<Vec4> tangents(positions.count);
    for (std::size_t c = 0; c < spaces.size(); ++c) {
        const CornerTangent& space = spaces[c];
        // A vertex shared by several corners keeps the value of the last corner written here.
        tangents[corners[c]] = {space.tangent.x, space.tangent.y, space.tangent.z, -space.sign};
    }
    return tangents;
}

template <typename V>
std::vector<std::uint8_t> float_bytes(const std::vector<V>& values) {
    // Copies the objects' bytes as they are laid out in memory.
    std::vector<std::uint8_t> bytes(values.size() * sizeof(V));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}
// The template is defined only in this file, so other files can use only the types instantiated
// here.
template std::vector<std::uint8_t> float_bytes(const std::vector<Vec3>&);
template std::vector<std::uint8_t> float_bytes(const std::vector<Vec4>&);

}  // namespace brisolet::model::import
