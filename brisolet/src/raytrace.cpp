#include "brisolet/raytrace.hpp"

namespace brisolet {

using brisolet_math::Vec3;
using brisolet_math::Vec4;

std::optional<float> intersect_convex_polygon(std::span<const Vec3> vertices, const Vec4& origin,
                                              const Vec4& direction) {
    const std::size_t count = vertices.size();
    if (count < 3) {
        return std::nullopt;
    }
    const Vec3 o = origin.into_projected();
    const Vec3 d{direction.x, direction.y, direction.z};

    // The ray passes inside when it lies on the same side of every edge. An edge that the ray
    // touches gives a zero term and has no say; a not-a-number term counts as "not positive".
    bool have_side = false;
    bool positive_side = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& from = vertices[i];
        const Vec3& to = vertices[(i + 1) % count];
        const float side = (o - from).dot((to - from).cross(d));
        if (side == 0.0f) {
            continue;
        }
        const bool positive = side > 0.0f;
        if (!have_side) {
            have_side = true;
            positive_side = positive;
        } else if (positive != positive_side) {
            return std::nullopt;
        }
    }

    // A polygon of zero area has a not-a-number normal, which makes t not a number below.
    Vec3 normal = (vertices[1] - vertices[0]).cross(vertices[2] - vertices[1]);
    normal.normalize_mut();
    const float approach = normal.dot(d);
    if (approach == 0.0f) {
        return std::nullopt;  // parallel to the plane
    }
    const float t = -normal.dot(o - vertices[0]) / approach;
    if (t >= 0.0f) {
        return t;
    }
    return std::nullopt;  // behind the origin, or not a number
}

}  // namespace brisolet

namespace brisolet {

std::optional<RaytraceHit> raytrace_distance(const model::Model&, const brisolet_math::Mat4&,
                                             const brisolet_math::Vec3&,
                                             const brisolet_math::Vec3&) {
    return std::nullopt;
}

}  // namespace brisolet
