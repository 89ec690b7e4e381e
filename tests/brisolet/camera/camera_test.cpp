/*
 * Tests PitchYawCamera3. They check a new camera's pose and debug text, and the view matrix built
 * from position, yaw and pitch. They also check turning by cursor deltas scaled by mouse
 * sensitivity, pitch clamped to a quarter turn, and movement by held keys at `speed` units per
 * second. The static_asserts tie the camera's KeyCode values to SDL's codes, so cases can also
 * pass raw SDL codes as keys. Each case builds a fresh camera, sets its public fields directly,
 * then calls update with a time step, cursor deltas, held keys and held buttons.
 */
#include "brisolet/camera.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using brisolet::camera::HeldKeys;
using brisolet::camera::HeldMouseButtons;
using brisolet::camera::KeyCode;
using brisolet::camera::MouseButton;
using brisolet::camera::PitchYawCamera3;
using brisolet_math::Mat4;
using brisolet_math::Vec3;
using brisolet_math::Vec4;
using namespace std::chrono_literals;

// The host's input layer stores the window library's key codes unchanged.
static_assert(static_cast<SDL_Keycode>(KeyCode::W) == SDLK_w);
static_assert(static_cast<SDL_Keycode>(KeyCode::A) == SDLK_a);
static_assert(static_cast<SDL_Keycode>(KeyCode::S) == SDLK_s);
static_assert(static_cast<SDL_Keycode>(KeyCode::D) == SDLK_d);
static_assert(static_cast<SDL_Keycode>(KeyCode::Space) == SDLK_SPACE);
static_assert(static_cast<SDL_Keycode>(KeyCode::LShift) == SDLK_LSHIFT);
static_assert(static_cast<SDL_Keycode>(KeyCode::LControl) == SDLK_LCTRL);
// With equal sizes, a KeyCode built from an SDL code, as in KeyCode{SDLK_q}, keeps its full value.
static_assert(sizeof(KeyCode) == sizeof(SDL_Keycode));

// The pitch cases compare with EXPECT_EQ, so this double must equal the clamp limit exactly, not
// just approximately.
constexpr double half_pi = 1.5707963267948966;

// On failure it prints the whole actual vector, because one component alone rarely shows what went
// wrong.
void expect_near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual.debug_text();
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual.debug_text();
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual.debug_text();
}

void expect_near(const Vec4& actual, const Vec4& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

TEST(PitchYawCamera3, ANewCameraStandsAtTheOriginLookingAlongPlusZ) {
    const PitchYawCamera3 camera;
    expect_near(camera.get_direction(), Vec3(0, 0, 1));
    EXPECT_EQ(camera.get_position(), Vec3(0, 0, 0));
    // The angles are ordered (pitch, yaw, roll), as the view-matrix test below confirms. A yaw of
    // π is what makes the default direction +Z.
    EXPECT_EQ(camera.get_rotation_axis_angles(), Vec3(0, 3.14159265f, 0));
    // A half turn about Y: x and z negated.
    const Mat4 view = camera.get_view_matrix();
    // A half turn about Y negates x and z and keeps y and w. With the camera at the origin there
    // is no translation column.
    const Mat4 half_turn = Mat4::diagonal(-1, 1, -1, 1);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(view.at(r, c), half_turn.at(r, c), 1e-6f) << r << ", " << c;
        }
    }
    // The exact text also pins the defaults that the other tests calculate with: sensitivity
    // 0.002, speed 4 and fov π/2.
    EXPECT_EQ(camera.debug_text(),
              "PitchYawCamera3 { position: Vec3([0.0, 0.0, 0.0]), yaw: 3.141592653589793, "
              "pitch: 0.0, mouse_sensitivity: 0.002, speed: 4.0, fov: 1.5707963267948966 }");
}

TEST(PitchYawCamera3, ViewMatrixPutsTheCameraAtTheOriginLookingAlongMinusZ) {
    struct Case {
        Vec3 position;
        double yaw, pitch;
    };
    // The cases include a yaw outside ±π (5.0) and a pitch exactly at the quarter-turn limit.
    const std::vector<Case> cases = {
        {{0, 0, 0}, 3.141592653589793, 0}, {{1, 2, 3}, 0.0, 0.0},      {{-4, 0.5f, 7}, 0.8, -0.6},
        {{2, -3, -1}, -2.5, 1.2},          {{0, 10, 0}, 5.0, half_pi},
    };
    for (const Case& c : cases) {
        PitchYawCamera3 camera;
        camera.position = c.position;
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        const Mat4 view = camera.get_view_matrix();
        // The translation is applied first and the rotation second. Swapping the factors would
        // rotate the world about the origin rather than about the camera.
        EXPECT_EQ(view, camera.get_view_rotation_matrix() * camera.get_view_translation_matrix());
        EXPECT_EQ(camera.get_position(), c.position);
        EXPECT_EQ(camera.get_rotation_axis_angles(),
                  Vec3(static_cast<float>(c.pitch), static_cast<float>(c.yaw), 0));

        const Vec3 ahead = c.position + camera.get_direction();
        // The camera's own position must land at the view origin, and a point one unit along its
        // direction must land at (0, 0, −1). That means the view looks down −Z.
        expect_near(view * c.position.into_homogeneous_position(), Vec4(0, 0, 0, 1), 1e-5f);
        expect_near(view * ahead.into_homogeneous_position(), Vec4(0, 0, -1, 1), 1e-5f);
        // Without roll, world up never points below the view's horizon.
        EXPECT_GE((view * Vec4(0, 1, 0, 0)).y, -1e-6f);
    }
}

// This checks that turning does not depend on the time step.
TEST(PitchYawCamera3, CursorMovementTurnsEvenWithoutTime) {
    PitchYawCamera3 camera;
    // With 0 ns, W moves nothing because distance is speed times time. The cursor still turns the
    // camera: yaw drops by 0.002 × 10 = 0.02 and pitch rises by 0.002 × 20 = 0.04.
    camera.update(0ns, 10, -20, HeldKeys{KeyCode::W}, HeldMouseButtons{MouseButton{1}});
    EXPECT_EQ(camera.yaw, 3.141592653589793 - 0.002 * 10);
    EXPECT_EQ(camera.pitch, 0.0 - 0.002 * -20);
    EXPECT_EQ(camera.position, Vec3(0, 0, 0));
}

TEST(PitchYawCamera3, PitchStaysWithinAQuarterTurn) {
    struct Case {
        double cursor_y;
        double pitch;
    };
    // Each cursor y unit turns pitch by −0.002. So −785 gives 1.57, just under π/2, and is left
    // unclamped. −785.398… gives π/2 itself. ±1000 would give ∓2 radians and is clamped to ±π/2.
    const std::vector<Case> cases = {
        {-1000, half_pi},
        {1000, -half_pi},
        {-785, 0.002 * 785},
        {-785.3981633974483, half_pi},
    };
    for (const Case& c : cases) {
        PitchYawCamera3 camera;
        camera.update(16ms, 0, c.cursor_y, {}, {});
        EXPECT_EQ(camera.pitch, c.pitch) << c.cursor_y;
    }
}

TEST(PitchYawCamera3, HeldKeysMoveAtTheSpeedWhateverTheCombination) {
    // Speed 4 for 0.5 s gives a distance of 2 along the normalised sum of two unit axes, so each
    // component is 2/√2 ≈ 1.414.
    const float diagonal = 2.0f / std::sqrt(2.0f);
    struct Case {
        HeldKeys keys;
        Vec3 displacement;  // for a new camera (looking along +Z, right is −X) and half a second
    };
    // Space alone moves nothing, yet with W it cuts the distance from 2 to 0.2, a tenth. With
    // three axes held, each component is 2/√3 ≈ 1.1547.
    const std::vector<Case> cases = {
        {{KeyCode::W}, {0, 0, 2}},
        {{KeyCode::S}, {0, 0, -2}},
        {{KeyCode::A}, {2, 0, 0}},
        {{KeyCode::D}, {-2, 0, 0}},
        {{KeyCode::LShift}, {0, 2, 0}},
        {{KeyCode::LControl}, {0, -2, 0}},
        {{KeyCode::W, KeyCode::D}, {-diagonal, 0, diagonal}},
        {{KeyCode::W, KeyCode::Space}, {0, 0, 0.2f}},
        {{KeyCode::W, KeyCode::A, KeyCode::LShift}, {1.1547005f, 1.1547005f, 1.1547005f}},
        // Opposite keys cancel: no movement and no division by zero.
        {{KeyCode::W, KeyCode::S}, {0, 0, 0}},
        {{KeyCode::W, KeyCode::S, KeyCode::A, KeyCode::D, KeyCode::Space}, {0, 0, 0}},
        {{KeyCode{SDLK_q}, KeyCode{SDLK_F12}}, {0, 0, 0}},
        {{KeyCode::Space}, {0, 0, 0}},
        {{}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        PitchYawCamera3 camera;
        camera.position = Vec3(1, 2, 3);
        camera.update(500ms, 0, 0, c.keys, {});
        expect_near(camera.get_position() - Vec3(1, 2, 3), c.displacement, 1e-6f);
        // Only the cases that expect no motion are also checked with EXPECT_EQ. A cancelled move
        // must leave the position bit for bit unchanged, not merely near it.
        const bool moved = !(c.displacement == Vec3(0, 0, 0));
        if (!moved) {
            EXPECT_EQ(camera.get_position(), Vec3(1, 2, 3));
        }
    }
}

TEST(PitchYawCamera3, ForwardFollowsPitchAndYawButUpIsAlwaysTheWorldsY) {
    struct Case {
        double yaw, pitch;
        std::chrono::nanoseconds delta;
        float distance;
    };
    const std::vector<Case> cases = {
        {0.4, 1.2, 500ms, 2},
        {-2.0, -0.7, 1s + 250ms, 5},
        {3.0, half_pi, 125ms, 0.5f},
    };
    for (const Case& c : cases) {
        PitchYawCamera3 camera;
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        camera.update(c.delta, 0, 0, {KeyCode::W}, {});
        // W follows the full direction, pitch included. The distance is 4 × delta: 0.5 s gives 2,
        // 1.25 s gives 5 and 0.125 s gives 0.5.
        expect_near(camera.get_position(), camera.get_direction() * c.distance, 1e-5f);

        PitchYawCamera3 climbing;
        climbing.yaw = c.yaw;
        climbing.pitch = c.pitch;
        climbing.update(c.delta, 0, 0, {KeyCode::LShift}, {});
        // LShift moves along world Y exactly, whatever the yaw and pitch.
        EXPECT_EQ(climbing.get_position(), Vec3(0, c.distance, 0));
    }
}

TEST(PitchYawCamera3, SpeedScalesTheDistance) {
    PitchYawCamera3 camera;
    camera.speed = 10;
    // The distance is speed 10 × 0.25 s = 2.5, downward because LControl is held.
    camera.update(250ms, 0, 0, {KeyCode::LControl}, {});
    EXPECT_EQ(camera.get_position(), Vec3(0, -2.5f, 0));
}

}  // namespace
