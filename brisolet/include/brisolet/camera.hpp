#pragma once

// The free-flying viewpoint that the user steers with the mouse and the keyboard. The host creates
// one camera, shares it between the window and the headset, and moves it once per frame.

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet::camera {

/// A key as the window library (SDL2) names it: its layout-dependent key code (`SDL_Keycode`), so
/// the host's input layer stores what the library reports unchanged, whether or not it is named
/// here. Only the keys that the camera reads have names.
enum class KeyCode : std::int32_t {
    Space = 0x20,
    A = 0x61,
    D = 0x64,
    S = 0x73,
    W = 0x77,
    LControl = 0x40000000 | 224,
    LShift = 0x40000000 | 225,
};

/// A mouse button as the window library numbers it (1 left, 2 middle, 3 right, then the others).
enum class MouseButton : std::uint8_t {};

/// What is held down at the moment, as far as the window reported presses and releases.
using HeldKeys = std::unordered_set<KeyCode>;
using HeldMouseButtons = std::unordered_set<MouseButton>;

/// A camera as the host uses it, through one shared handle.
class Camera {
  public:
    virtual ~Camera() = default;

    /// Moves the world so that the camera sits at the origin.
    virtual brisolet_math::Mat4 get_view_translation_matrix() const = 0;
    /// Turns the world so that the camera looks along −Z with +Y up.
    virtual brisolet_math::Mat4 get_view_rotation_matrix() const = 0;
    /// World to view space: first the translation, then the rotation.
    brisolet_math::Mat4 get_view_matrix() const {
        return get_view_rotation_matrix() * get_view_translation_matrix();
    }
    virtual brisolet_math::Vec3 get_position() const = 0;
    /// The forward direction in world space.
    virtual brisolet_math::Vec3 get_direction() const = 0;
    /// (pitch, yaw, roll) in radians.
    virtual brisolet_math::Vec3 get_rotation_axis_angles() const = 0;
    /// Turns by the cursor movement and moves by the held keys for `delta`, the time since the
    /// previous update (never negative).
    virtual void update(std::chrono::nanoseconds delta, double cursor_x, double cursor_y,
                        const HeldKeys& keys, const HeldMouseButtons& buttons) = 0;
    virtual std::string debug_text() const = 0;

  protected:
    Camera() = default;
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;
};

/// A camera that turns about +Y (yaw) and +X (pitch) only, never rolls, and flies at a constant
/// speed whatever keys are combined. A new camera stands at the origin and looks along +Z.
class PitchYawCamera3 final : public Camera {
  public:
    brisolet_math::Vec3 position{0.0f, 0.0f, 0.0f};
    /// Radians about +Y.
    double yaw = 3.141592653589793;
    /// Radians about +X, kept within −π/2 to π/2 by `update`.
    double pitch = 0.0;
    /// Radians per unit of cursor movement.
    double mouse_sensitivity = 0.002;
    /// World units per second.
    double speed = 4.0;
    /// Kept and shown, but no operation of the camera reads it.
    double fov = 1.5707963267948966;

    brisolet_math::Mat4 get_view_translation_matrix() const override;
    brisolet_math::Mat4 get_view_rotation_matrix() const override;
    brisolet_math::Vec3 get_position() const override;
    brisolet_math::Vec3 get_direction() const override;
    brisolet_math::Vec3 get_rotation_axis_angles() const override;
    /// The mouse buttons are accepted and not used.
    void update(std::chrono::nanoseconds delta, double cursor_x, double cursor_y,
                const HeldKeys& keys, const HeldMouseButtons& buttons) override;
    /// "PitchYawCamera3 { position: Vec3([0.0, 0.0, 0.0]), yaw: 3.141592653589793, ... }".
    std::string debug_text() const override;
};

}  // namespace brisolet::camera
