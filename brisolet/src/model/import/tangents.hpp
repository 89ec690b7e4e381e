#pragma once

// Tangent spaces by Morten Mikkelsen's MikkTSpace method, with its default settings, so that
// normal maps baked against it shade as their authors saw them. The renderer's own
// implementation, written from the published description of the method.
//
// In short: corners with identical position, normal and texture coordinate are one vertex; each
// triangle gets the directions in which s and t grow (from its texture coordinates) and whether
// its texture mapping keeps or mirrors orientation; around every vertex, triangles that share
// edges and agree on orientation form a group, and each group's tangent is the angle-weighted
// mean of its triangles' s directions, projected into the plane of the vertex normal.
//
// Every input is untrusted: not-a-number and infinite values flow through as such, vertices are
// matched by exact comparison (never through a conversion to integers) and no step depends on
// ordering floats, so no input can make the work undefined or unbounded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brisolet_math/vector.hpp"

namespace brisolet::model::import {

/// One corner of a triangle, as MikkTSpace reads it.
struct TangentCorner {
    brisolet_math::Vec3 position;
    brisolet_math::Vec3 normal;
    brisolet_math::Vec2 tex_coord;
};

/// The basic tangent space of one corner: the tangent, and the sign with which the bitangent is
/// cross(normal, tangent) × sign.
struct CornerTangent {
    brisolet_math::Vec3 tangent;
    float sign = 0.0f;
};

/// Above this many triangles around one vertex, triangles whose tangents point in exactly opposite
/// directions are no longer split into separate subgroups: that comparison costs the square of
/// the count. Real meshes stay far below it.
inline constexpr std::size_t MAX_PAIRWISE_GROUP = 64;

/// The tangent space of every corner of `corners`, three per triangle in triangle order, each the
/// index of its vertex in `vertices`. Corners of triangles that no tangent can be computed for get
/// the tangent (1, 0, 0) with sign −1. A trailing incomplete triangle is ignored.
std::vector<CornerTangent> generate_tangents(std::span<const TangentCorner> vertices,
                                             std::span<const std::uint32_t> corners);

/// The same for triangles given corner by corner, three per triangle.
std::vector<CornerTangent> generate_tangents(std::span<const TangentCorner> corners);

}  // namespace brisolet::model::import
