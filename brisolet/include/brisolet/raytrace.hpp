#pragma once

// Ray queries against CPU copies of geometry.

#include <cstddef>
#include <optional>
#include <span>

#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet {

namespace model {
class Model;
}  // namespace model

/// Where a ray first meets a placed model.
struct RaytraceHit {
    std::size_t node_index = 0;
    std::size_t mesh_index = 0;
    std::size_t primitive_index = 0;
    /// The ray parameter t of the hit (origin + t × direction), never negative.
    float distance = 0.0f;
};

/// The closest hit of the ray (`origin`, `direction`, world space; the direction need not have
/// unit length) on the triangles of `model`'s first scene, the model placed by `transform`.
std::optional<RaytraceHit> raytrace_distance(const model::Model& model,
                                             const brisolet_math::Mat4& transform,
                                             const brisolet_math::Vec3& origin,
                                             const brisolet_math::Vec3& direction);

/// Where the ray origin + t × direction meets the convex polygon `vertices` (listed in order
/// around it, at least three, all in one plane), as the parameter t ≥ 0; nothing when it misses.
/// `origin` is homogeneous and projected before use (a w of 0 counts as 1); the w of `direction`
/// is ignored and its length need not be 1. Both windings are hit; a ray through a vertex or along
/// an edge counts as inside; no tolerance is applied, and degenerate input (a zero direction, a
/// polygon of zero area, not-a-number coordinates) misses.
std::optional<float> intersect_convex_polygon(std::span<const brisolet_math::Vec3> vertices,
                                              const brisolet_math::Vec4& origin,
                                              const brisolet_math::Vec4& direction);

}  // namespace brisolet
