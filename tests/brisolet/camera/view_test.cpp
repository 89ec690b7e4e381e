/*
 * Tests brisolet::View and the asymmetric perspective projection. They cover the symmetric-fov
 * constructor and the inverse of an OpenXR located pose. They also cover the per-eye views made
 * from a list of located XrViews, and the projection matrix's depth range and per-side angles.
 * `located` builds an XrView from a pose and a fov, and `turn` builds the quaternion for a
 * rotation about an axis.
 */
#include "brisolet/view.hpp"

#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using brisolet::View;
using brisolet_math::Mat3;
using brisolet_math::Mat4;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

constexpr float pi = std::numbers::pi_v<float>;

// Only the type, the pose and the fov are set; every other field stays zero.
XrView located(XrQuaternionf orientation, XrVector3f position, XrFovf fov) {
    XrView view{};
    view.type = XR_TYPE_VIEW;
    view.pose.orientation = orientation;
    view.pose.position = position;
    view.fov = fov;
    return view;
}

void expect_near(const Mat3& actual, const Mat3& expected, float tolerance = 1e-6f) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), tolerance) << r << ", " << c;
        }
    }
}

/// A unit quaternion for a turn of `angle` about the unit axis (x, y, z).
XrQuaternionf turn(float angle, float x, float y, float z) {
    const float s = std::sin(angle / 2);
    // OpenXR orders quaternion components x, y, z, w, with w the cosine term.
    return {s * x, s * y, s * z, std::cos(angle / 2)};
}

TEST(View, WithSymmetricFovCentresBothAnglesAtTheCamera) {
    // Each argument is a full angle that is split evenly about the axis, so the fov array holds
    // left, right, up, down (the XrFovf order): ±1 across and ±0.5 vertically.
    const View view = View::with_symmetric_fov(2, 1);
    EXPECT_EQ(view.fov, (std::array<float, 4>{-1, 1, 0.5f, -0.5f}));
    EXPECT_EQ(view.orientation, Mat3::identity());
    EXPECT_EQ(view.position, Vec3(0, 0, 0));
}

TEST(View, InverseFromUndoesTheLocatedPose) {
    const XrFovf fov{-0.8f, 0.7f, 0.6f, -0.9f};
    const View identity = View::inverse_from(located({0, 0, 0, 1}, {1, 2, 3}, fov));
    EXPECT_EQ(identity.orientation, Mat3::identity());
    // With no rotation, the inverse pose is just the negated position.
    EXPECT_EQ(identity.position, Vec3(-1, -2, -3));
    EXPECT_EQ(identity.fov, (std::array<float, 4>{-0.8f, 0.7f, 0.6f, -0.9f}));

    for (const XrQuaternionf q : {turn(0.5f, 0, 1, 0), turn(-1.2f, 0.6f, 0, 0.8f)}) {
        const View view = View::inverse_from(located(q, {0, 0, 0}, fov));
        // The product is the identity only if `orientation` is the inverse of the pose's rotation.
        expect_near(view.orientation * Mat3::from_quaternion({q.x, q.y, q.z, q.w}),
                    Mat3::identity());
    }
}

TEST(View, HeadsetViewsTurnAndRaiseEveryEyeInOrder) {
    const XrFovf left_fov{-0.8f, 0.7f, 0.6f, -0.9f};
    const XrFovf right_fov{-0.7f, 0.8f, 0.6f, -0.9f};
    const XrQuaternionf q = turn(0.5f, 0, 1, 0);
    const std::vector<XrView> eyes = {
        located({0, 0, 0, 1}, {0, 1.7f, 0}, left_fov),
        located(q, {0.25f, -1.5f, 2}, right_fov),
    };
    const std::vector<View> views = brisolet::views_from_located(eyes);
    ASSERT_EQ(views.size(), 2u);

    // For an unrotated pose the first eye gets diag(1, −1, −1), which flips y and z. Its y is
    // raised by 1.6.
    EXPECT_EQ(views[0].orientation, Mat3::diagonal(1, -1, -1));
    EXPECT_EQ(views[0].position, Vec3(0, 1.7f + 1.6f, 0));
    EXPECT_EQ(views[0].fov, (std::array<float, 4>{-0.8f, 0.7f, 0.6f, -0.9f}));

    // Negating w inverts the located rotation, and the y/z flip is applied after it.
    expect_near(views[1].orientation,
                Mat3::from_quaternion({q.x, q.y, q.z, -q.w}) * Mat3::diagonal(1, -1, -1));
    // The expected position negates x only and raises y by 1.6.
    EXPECT_EQ(views[1].position, Vec3(-0.25f, -1.5f + 1.6f, 2));
    EXPECT_EQ(views[1].fov, (std::array<float, 4>{-0.7f, 0.8f, 0.6f, -0.9f}));

    // An empty list of located views gives no views.
    EXPECT_TRUE(brisolet::views_from_located({}).empty());
}

TEST(Projection, SymmetricQuarterTurnsGiveTheTextbookMatrix) {
    // The arguments are near, far, then the right, up, left and down angles.
    const Mat4 m = brisolet::construct_perspective_projection_matrix_asymmetric(
        0.001f, 1000.0f, pi / 4, pi / 4, -pi / 4, -pi / 4);
    // tan(π/4) = 1, so both scales are 1. Depth row: −f/(f−n) = −1.000001 and −fn/(f−n) ≈
    // −0.001000001 for n = 0.001 and f = 1000. The last row copies −z into w.
    const float rows[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.000001f, -0.001000001f}, {0, 0, -1, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(m.at(r, c), rows[r][c]) << r << ", " << c;
        }
    }
    const Vec4 near_point = m * Vec4(0, 0, -0.001f, 1);
    const Vec4 far_point = m * Vec4(0, 0, -1000, 1);
    // After the divide, the near plane maps to depth 0 and the far plane to 1.
    EXPECT_NEAR(near_point.into_projected().z, 0.0f, 1e-6f);
    EXPECT_NEAR(far_point.into_projected().z, 1.0f, 1e-6f);
}

TEST(Projection, EachAngleBoundsItsOwnSideOfTheImage) {
    // Angles are passed right, up, left, down.
    const float right = 0.7f, up = 0.4f, left = -0.9f, down = -0.6f;
    const Mat4 m = brisolet::construct_perspective_projection_matrix_asymmetric(
        0.05f, 100.0f, right, up, left, down);
    struct Case {
        Vec3 direction;  // at depth −1
        Vec3 clip;       // x and y after the division by w
    };
    // A point at depth −1 whose x or y equals tan(angle) lies on that side of the frustum, so
    // after the divide it lands on ±1.
    const std::vector<Case> cases = {
        {{std::tan(right), 0, -1}, {1, 0, 0}},
        {{std::tan(left), 0, -1}, {-1, 0, 0}},
        {{0, std::tan(up), -1}, {0, 1, 0}},  // +Y stays +Y
        {{0, std::tan(down), -1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        // Scaling a point along its ray leaves x/w and y/w unchanged, so the same result must hold
        // at near, middle and far distances.
        for (const float distance : {0.05f, 3.0f, 100.0f}) {
            const Vec3 projected =
                (m * (c.direction * distance).into_homogeneous_position()).into_projected();
            // Because the angles are asymmetric, the −Z axis does not project to 0. The coordinate
            // that is not bounded is compared with where the axis itself lands.
            const Vec3 centre =
                (m * (Vec3(0, 0, -1) * distance).into_homogeneous_position()).into_projected();
            // Only the bounding coordinate reaches ±1; the other stays where the axis projects.
            if (c.clip.x != 0) {
                EXPECT_NEAR(projected.x, c.clip.x, 1e-5f);
                EXPECT_NEAR(projected.y, centre.y, 1e-5f);
            } else {
                EXPECT_NEAR(projected.y, c.clip.y, 1e-5f);
                EXPECT_NEAR(projected.x, centre.x, 1e-5f);
            }
            // Depth must stay within [0, 1] for every distance from near to far.
            EXPECT_GE(projected.z, -1e-6f);
            EXPECT_LE(projected.z, 1.0f + 1e-6f);
        }
    }
}

}  // namespace
