// The camera transforms of a view: the view's offset applied after the camera's view, and the
// projection of its field of view.

#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick_lib/medium/medium_data.hpp"

namespace tarnwick_lib::medium {
namespace {

using brisolet_math::Mat3;
using brisolet_math::Mat4;

void expect_near(const Mat4& actual, const Mat4& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), 1e-5) << "row " << r << " column " << c;
        }
    }
}

class Transforms : public ::testing::Test {
  protected:
    std::shared_ptr<brisolet::camera::PitchYawCamera3> camera =
        std::make_shared<brisolet::camera::PitchYawCamera3>();
    MediumData data{UniformMediumData::new_(camera, std::make_shared<vm::event::DeviceStore>(),
                                            vm::event::event_channel().first),
                    SpecializedMediumData::new_headset()};
};

TEST_F(Transforms, OfTheWindowViewAreTheCamerasOwn) {
    const float h = 2 * std::atan(1280.0f / 720.0f);
    const auto t = data.get_camera_transforms(0, brisolet::View::with_symmetric_fov(h, 1.5707964f),
                                              {1280, 720});
    EXPECT_EQ(t.camera_position, (brisolet_math::Vec3{0, 0, 0}));
    expect_near(t.view, camera->get_view_matrix());
    // Near 0.001 and far 1000: depth 0 at z = -0.001, depth 1 at z = -1000.
    const auto depth = [&](float z) {
        const auto clip = t.projection * brisolet_math::Vec4{0, 0, z, 1};
        return clip.into_inner()[2] / clip.into_inner()[3];
    };
    EXPECT_NEAR(depth(-0.001f), 0.0f, 1e-6);
    EXPECT_NEAR(depth(-1000.0f), 1.0f, 1e-6);
    EXPECT_NEAR(t.projection.at(1, 1), 1.0f, 1e-6);  // tan(π/4) = 1: vertical field of 90°
}

TEST_F(Transforms, OfAnEyePlaceItInTheWorld) {
    // The camera at (1, 0, 0), turned by π about Y. An eye view moved by p = (0.2, -1.6, 0.1)
    // after the camera's view sits at the camera plus -p turned back into the world: -p is
    // (-0.2, 1.6, -0.1), and the half turn negates its x and z.
    camera->position = {1, 0, 0};
    const brisolet::View eye{Mat3::identity(), {0.2f, -1.6f, 0.1f}, {-0.8f, 0.7f, 0.6f, -0.9f}};
    const auto t = data.get_camera_transforms(1, eye, {64, 64});
    EXPECT_NEAR(t.camera_position.x, 1 + 0.2f, 1e-6);
    EXPECT_NEAR(t.camera_position.y, 1.6f, 1e-6);
    EXPECT_NEAR(t.camera_position.z, 0.1f, 1e-6);
    expect_near(t.view, Mat4::translation(0.2f, -1.6f, 0.1f) * camera->get_view_matrix());
    // Asymmetric angles: the centre of the projection moves towards the wider side.
    const float l = std::tan(-0.8f), r = std::tan(0.7f);
    EXPECT_NEAR(t.projection.at(0, 2), (r + l) / (r - l), 1e-5);
}

}  // namespace
}  // namespace tarnwick_lib::medium
