/*
 * Builds per-eye View values and an asymmetric perspective projection. A View holds an
 * orientation, a position and four field-of-view angles, listed left, right, up, down.
 * views_from_located inverts each located OpenXR eye through inverse_from, then applies a fixed
 * change of axes and an offset.
 */
#include "brisolet/view.hpp"

#include <cmath>

#include "xr/openxr.hpp"

namespace brisolet {

using brisolet_math::Mat3;
using brisolet_math::Mat4;
using brisolet_math::Vec3;

// A horizontal field h gives left -h/2 and right +h/2, and a vertical field v gives up +v/2 and
// down -v/2.
View View::with_symmetric_fov(float horizontal, float vertical) {
    return View{Mat3::identity(),
                Vec3{0.0f, 0.0f, 0.0f},
                {-horizontal / 2.0f, horizontal / 2.0f, vertical / 2.0f, -vertical / 2.0f}};
}

View View::inverse_from(const XrView& located) {
    const XrQuaternionf& q = located.pose.orientation;
    const XrVector3f& p = located.pose.position;
    const XrFovf& fov = located.fov;
    // A quaternion with only w negated describes the inverse rotation.
    return View{Mat3::from_quaternion({q.x, q.y, q.z, -q.w}),
                Vec3{-p.x, -p.y, -p.z},
                {fov.angleLeft, fov.angleRight, fov.angleUp, fov.angleDown}};
}

std::vector<View> views_from_located(std::span<const XrView> located) {
    std::vector<View> views;
    views.reserve(located.size());
    for (const XrView& eye : located) {
        View view = View::inverse_from(eye);
        // Right-multiplies by diag(1, -1, -1), negating the orientation's y and z axes.
        view.orientation = view.orientation * Mat3::diagonal(1.0f, -1.0f, -1.0f);
        // Traced from the eye position p, whose inverse starts at -p: y becomes -p.y - 1.6, x
        // becomes p.x, and the final negation gives (-p.x, p.y + 1.6, p.z).
        view.position.y += -1.6f;
        view.position.x = -view.position.x;
        view.position = -view.position;
        views.push_back(view);
    }
    return views;
}

// The angles come in the order right, up, left, down, unlike the left, right, up, down order of
// View.
Mat4 construct_perspective_projection_matrix_asymmetric(float near_distance, float far_distance,
                                                        float right, float up, float left,
                                                        float down) {
    const float n = near_distance, f = far_distance;
    // Angles become extents on the near plane: with n = 0.1 and a left angle of -45 degrees, l =
    // -0.1.
    const float l = std::tan(left) * n;
    const float r = std::tan(right) * n;
    const float u = std::tan(up) * n;
    const float d = std::tan(down) * n;
    Mat4 m = Mat4::zero();
    m.at(0, 0) = 2.0f * n / (r - l);
    m.at(0, 2) = (r + l) / (r - l);
    m.at(1, 1) = 2.0f * n / (u - d);
    m.at(1, 2) = (u + d) / (u - d);
    // With w = -z, depth maps the near plane to 0 and the far plane to 1. At z = -n the numerator
    // is (-fn + nf)/(n - f) = 0, and at z = -f it is f, divided by w = f.
    m.at(2, 2) = f / (n - f);
    m.at(2, 3) = n * f / (n - f);
    m.at(3, 2) = -1.0f;
    return m;
}

}  // namespace brisolet
