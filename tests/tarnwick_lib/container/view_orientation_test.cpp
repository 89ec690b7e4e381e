// GetViewOrientation: the views each medium last rendered, as poses in the scene.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "brisolet/camera.hpp"
#include "fake_renderer.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "tarnwick_lib/vm/container.hpp"

namespace tarnwick_lib::vm {
namespace {

using brisolet_math::Mat3;
using brisolet_math::Mat4;

/// Asks for the views once and keeps the answer.
class AskingVorn final : public vornlib::VornInterface {
  public:
    std::optional<vornlib::CommandResponse> answer;
    bool asked = false;

    void update(vornlib::Duration) override {}
    std::optional<vornlib::Command> send_command() override {
        if (asked) {
            return std::nullopt;
        }
        asked = true;
        return vornlib::Command{5, {vornlib::CommandKind::GetViewOrientation{}}};
    }
    void receive_command_response(vornlib::CommandResponse response) override {
        answer = std::move(response);
    }
    vornlib::IO flush_io() override { return {}; }
    void receive_event(vornlib::event::Event) override {}
};

class ViewOrientation : public ::testing::Test {
  protected:
    /// The views per medium that the Vorn is told, with the renderer's views set to `views`.
    std::vector<std::optional<std::vector<vornlib::View>>> ask(
        std::vector<std::optional<std::vector<brisolet::View>>> views) {
        renderer.views = std::move(views);
        auto vorn = std::make_unique<AskingVorn>();
        AskingVorn& asking = *vorn;
        VornContainer container = VornContainer::new_(std::move(vorn), world);
        container.process_commands(renderer, world, camera, true);
        EXPECT_EQ(asking.answer->command_id, 5u);
        return std::get<vornlib::CommandResponseKind::GetViewOrientation>(asking.answer->kind.value)
            .views_per_medium;
    }

    ecs::World world;
    ecs::Dispatcher dispatcher = ecs::set_up_world(world);
    brisolet::camera::PitchYawCamera3 camera;
    test_support::FakeRenderer renderer;
};

void expect_near(const Mat4& actual, const Mat4& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), 1e-5) << "row " << r << " column " << c;
        }
    }
}

TEST_F(ViewOrientation, IsAbsentForAMediumThatRenderedNothingYet) {
    const auto media = ask({std::nullopt, std::nullopt});
    ASSERT_EQ(media.size(), 2u);
    EXPECT_FALSE(media[0]);
    EXPECT_FALSE(media[1]);
}

TEST_F(ViewOrientation, GivesTheWindowViewThePoseOfTheCamera) {
    // A camera at (1, 2, 3) turned by π about +Y looks along +Z: its pose turns view space by π
    // about Y and moves it to the camera.
    camera.position = {1, 2, 3};
    const auto media = ask({std::nullopt, std::vector{brisolet::View::with_symmetric_fov(2, 1)}});
    ASSERT_TRUE(media[1]);
    ASSERT_EQ(media[1]->size(), 1u);
    expect_near(media[1]->at(0).pose,
                Mat4{{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {1, 2, 3, 1}}}});
    EXPECT_EQ(media[1]->at(0).fov, (vornlib::ViewFov{-1, 1, 0.5, -0.5}));
}

TEST_F(ViewOrientation, AddsEachEyesOffsetToTheCamera) {
    // An eye view turned by diag(1, -1, -1) and moved by (0, 3.3, 0) after the camera's view: the
    // eye sits at (0, -3.3, 0) in the scene, turned by the inverse of both turns.
    brisolet::View eye{Mat3::diagonal(1, -1, -1), {0, 3.3f, 0}, {-0.8f, 0.7f, 0.6f, -0.9f}};
    const auto media = ask({std::vector{eye, eye}, std::nullopt});
    ASSERT_TRUE(media[0]);
    ASSERT_EQ(media[0]->size(), 2u);
    expect_near(media[0]->at(1).pose,
                Mat4{{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, -3.3f, 0, 1}}}});
    EXPECT_EQ(media[0]->at(1).fov, (vornlib::ViewFov{-0.8f, 0.7f, 0.6f, -0.9f}));
}

TEST_F(ViewOrientation, StopsOnAViewThatCannotBeInverted) {
    brisolet::View flat{Mat3::diagonal(1, 0, 1), {0, 0, 0}, {}};
    EXPECT_EXIT(ask({std::vector{flat}}), ::testing::ExitedWithCode(1),
                "^Attempt to invert a non-invertible matrix\\.\n$");
}

}  // namespace
}  // namespace tarnwick_lib::vm
