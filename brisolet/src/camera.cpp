#include "brisolet/camera.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace brisolet::camera {

using brisolet_math::Mat4;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

namespace {

constexpr double half_pi = 1.5707963267948966;

}  // namespace

Mat4 PitchYawCamera3::get_view_translation_matrix() const {
    return Mat4::translation(-position.x, -position.y, -position.z);
}

Mat4 PitchYawCamera3::get_view_rotation_matrix() const {
    // The inverse of the camera's own rotation: negated angles, applied in the reverse order.
    const Vec3 angles = -get_rotation_axis_angles();
    return Mat4::rotation_pitch(angles.x) * Mat4::rotation_yaw(angles.y) *
           Mat4::rotation_roll(angles.z);
}

Vec3 PitchYawCamera3::get_position() const {
    return position;
}

Vec3 PitchYawCamera3::get_direction() const {
    const double sin_yaw = std::sin(yaw), cos_yaw = std::cos(yaw);
    const double sin_pitch = std::sin(pitch), cos_pitch = std::cos(pitch);
    return {static_cast<float>(-sin_yaw * cos_pitch), static_cast<float>(sin_pitch),
            static_cast<float>(-cos_yaw * cos_pitch)};
}

Vec3 PitchYawCamera3::get_rotation_axis_angles() const {
    return {static_cast<float>(pitch), static_cast<float>(yaw), 0.0f};
}

void PitchYawCamera3::update(std::chrono::nanoseconds delta, double cursor_x, double cursor_y,
                             const HeldKeys& keys, const HeldMouseButtons&) {
    // The turn is kept even when nothing moves below.
    yaw -= mouse_sensitivity * cursor_x;
    pitch -= mouse_sensitivity * cursor_y;
    if (pitch > half_pi) {
        pitch = half_pi;
    } else if (pitch < -half_pi) {
        pitch = -half_pi;
    }

    const double distance = static_cast<double>(delta.count()) / 1e9 * speed;
    if (distance == 0.0) {
        return;
    }

    const Mat4 rotation = Mat4::rotation_roll(0.0f) * Mat4::rotation_yaw(static_cast<float>(yaw)) *
                          Mat4::rotation_pitch(static_cast<float>(pitch));
    const Vec3 forward = (rotation * Vec4{0.0f, 0.0f, -1.0f, 0.0f}).into_projected();
    const Vec3 up{0.0f, 1.0f, 0.0f};
    const Vec3 right = forward.cross(up);

    // A fixed order, so that the sum does not depend on how the set happens to be stored.
    // Adding a negated vector rounds exactly as subtracting it.
    const std::array<std::pair<KeyCode, Vec3>, 6> steps{{
        {KeyCode::W, forward},
        {KeyCode::S, -forward},
        {KeyCode::A, -right},
        {KeyCode::D, right},
        {KeyCode::LShift, up},
        {KeyCode::LControl, -up},
    }};
    Vec3 movement{};
    for (const auto& [key, step] : steps) {
        if (keys.contains(key)) {
            movement += step;
        }
    }

    const float length = std::sqrt(movement.norm_squared());
    if (length == 0.0f) {
        return;  // no key held, or keys that cancel out
    }
    // The same speed along a diagonal as along one axis.
    movement *= static_cast<float>(distance) / length;
    if (keys.contains(KeyCode::Space)) {
        movement *= 0.1f;
    }
    position += movement;
}

std::string PitchYawCamera3::debug_text() const {
    using brisolet_math::vector::debug_float;
    return "PitchYawCamera3 { position: " + position.debug_text() + ", yaw: " + debug_float(yaw) +
           ", pitch: " + debug_float(pitch) +
           ", mouse_sensitivity: " + debug_float(mouse_sensitivity) +
           ", speed: " + debug_float(speed) + ", fov: " + debug_float(fov) + " }";
}

}  // namespace brisolet::camera
