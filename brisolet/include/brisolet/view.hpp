#pragma once

// One rendered image's offset from the camera, and the projection of its field of view.

#include <array>
#include <span>
#include <vector>

#include "brisolet/xr_forward.hpp"
#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet {

/// One rendered view relative to the camera. The eye's view matrix is
/// orientation × translation by position × the camera's view matrix.
struct View {
    brisolet_math::Mat3 orientation;
    brisolet_math::Vec3 position;
    /// Radians: left, right, up, down. Left and down are negative for a view that looks straight
    /// ahead.
    std::array<float, 4> fov{};

    /// A view at the camera whose field of view is centred: `horizontal` and `vertical` are the
    /// full angles.
    static View with_symmetric_fov(float horizontal, float vertical);
    /// The inverse of a located view's pose (rotation undone, position negated), with its angles.
    static View inverse_from(const XrView& located);
};

/// The views of a headset frame, one per located eye view (STAGE space) and in the same order: the
/// inverse eye rotation followed by a flip of Y and Z, and the eye position (−x, y + 1.6, z); the
/// angles stay the eye's own.
std::vector<View> views_from_located(std::span<const XrView> located);

/// A perspective projection for an off-centre field of view. Views look along −Z; a point at
/// distance `near_distance` gets depth 0 and one at `far_distance` depth 1; view-space +Y stays
/// clip-space +Y. Note the order of the angles: right, up, left, down.
brisolet_math::Mat4 construct_perspective_projection_matrix_asymmetric(float near_distance,
                                                                       float far_distance,
                                                                       float right, float up,
                                                                       float left, float down);

}  // namespace brisolet
