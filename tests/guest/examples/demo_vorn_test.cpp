// The demo Vorn in the host's container: its scene from the models it carries, the animation of
// every frame, the keys that change it, and the ray it casts from the view on a click.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "example_vorn.hpp"

namespace guest_examples {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using vornlib::event::ElementState;
using vornlib::event::MouseButton;
using vornlib::event::VirtualKeyCode;

constexpr double pi = std::numbers::pi;

/// The demo's floor lies at (0, -1.5, 7) and its turntable carries cubes at height 0 around the
/// vertical line through it, 2.5 away.
struct TurntableCube {
    std::uint32_t entity;
    brisolet_math::Mat4 transform;
};

class Demo : public ExampleVorn {
  protected:
    Demo() { load(DEMO_VORN); }

    /// The cubes that ride the turntable: those whose transform is a translation alone (the
    /// satellite beside the ship is scaled).
    std::vector<TurntableCube> turntable() const {
        std::vector<TurntableCube> cubes;
        for (std::uint32_t entity : entities_with_model("cube")) {
            const brisolet_math::Mat4 t = transform_of(entity);
            if (t.at(0, 0) == 1 && t.at(1, 1) == 1 && t.at(2, 2) == 1 && t.at(0, 1) == 0) {
                cubes.push_back({entity, t});
            }
        }
        return cubes;
    }
    /// The turntable's angle: where its first cube stands around the middle.
    double turntable_angle() const {
        const brisolet_math::Mat4 t = turntable().at(0).transform;
        return std::atan2(t.at(0, 3), t.at(2, 3) - 7);
    }
    /// How far the turntable turned from `before` to now, in (-π, π].
    double turned_since(double before) const {
        return std::remainder(turntable_angle() - before, 2 * pi);
    }
};

TEST_F(Demo, BuildsItsSceneFromTheModelsItCarries) {
    const std::string out = start();
    EXPECT_THAT(imported, ElementsAre("cube", "floor", "pyramid", "crystal", "spaceship"));
    EXPECT_THAT(out, HasSubstr("Demo: the scene is ready.\n"));

    const std::uint32_t root = vorn().root_entity().index;
    for (const char* model : {"floor", "crystal", "spaceship"}) {
        ASSERT_THAT(entities_with_model(model), SizeIs(1)) << model;
        EXPECT_EQ(parent_of(entities_with_model(model)[0]), root) << model;
    }
    EXPECT_EQ(transform_of(entities_with_model("floor")[0]),
              brisolet_math::Mat4::translation(0, -1.5f, 7));
    // Six cubes on the turntable and the satellite share a parent that has no model of its own.
    const std::vector<std::uint32_t> cubes = entities_with_model("cube");
    ASSERT_THAT(cubes, SizeIs(7));
    const std::optional<std::uint32_t> spinner = parent_of(cubes[0]);
    ASSERT_TRUE(spinner);
    for (std::uint32_t cube : cubes) {
        EXPECT_EQ(parent_of(cube), spinner);
    }
    EXPECT_EQ(parent_of(*spinner), root);
    EXPECT_EQ(model_of(*spinner), "");
    EXPECT_THAT(turntable(), SizeIs(6));
    // Nothing marked yet: the pyramid is imported but on no entity.
    EXPECT_THAT(entities_with_model("pyramid"), SizeIs(0));
    EXPECT_THAT(world.read_resource<tarnwick_lib::ecs::ResourceRenderList>()->entries, SizeIs(10));
}

TEST_F(Demo, EveryFrameMovesWhatIsAnimated) {
    start();
    frame(1);
    const auto before = transforms();
    const double angle = turntable_angle();
    frame(2);
    const auto after = transforms();

    // Everything moves but the floor.
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::string> unchanged;
    for (const auto& [entity, transform] : after) {
        if (before.at(entity) == transform) {
            unchanged.push_back(model_of(entity));
        }
    }
    EXPECT_THAT(unchanged, ElementsAre("floor"));

    // The turntable turned half a radian in the second, its cubes evenly around the middle.
    EXPECT_NEAR(turned_since(angle), 0.5, 1e-5);
    const std::vector<TurntableCube> cubes = turntable();
    for (std::size_t k = 0; k < cubes.size(); ++k) {
        const brisolet_math::Mat4& t = cubes[k].transform;
        EXPECT_NEAR(std::hypot(t.at(0, 3), t.at(2, 3) - 7), 2.5, 1e-5);
        EXPECT_NEAR(t.at(1, 3), 0, 1e-5);
        const double step = std::atan2(t.at(0, 3), t.at(2, 3) - 7) - turntable_angle();
        EXPECT_NEAR(std::remainder(step - 2 * pi * static_cast<double>(k) / 6, 2 * pi), 0, 1e-5);
    }
    // The spinner turns about its own centre and shrinks its children's model to 0.6.
    const brisolet_math::Mat4 spin = transform_of(*parent_of(cubes[0].entity));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(std::hypot(spin.at(0, c), spin.at(1, c), spin.at(2, c)), 0.6, 1e-5);
        EXPECT_EQ(spin.at(c, 3), 0);
    }
}

TEST_F(Demo, KeysStopRestartAndSpeedUpTheTurntable) {
    start();
    frame(1);
    EXPECT_EQ(deliver(events::key(VirtualKeyCode::P, ElementState::Pressed)),
              "Demo: the turntable stops.\n");
    double angle = turntable_angle();
    frame(2);
    // A key held down repeats its press: it acts once.
    EXPECT_EQ(deliver(events::key(VirtualKeyCode::P, ElementState::Pressed)), "");
    frame(3);
    EXPECT_NEAR(turned_since(angle), 0, 1e-6);

    EXPECT_EQ(deliver(events::key(VirtualKeyCode::P, ElementState::Released)), "");
    EXPECT_EQ(deliver(events::key(VirtualKeyCode::P, ElementState::Pressed)),
              "Demo: the turntable turns again.\n");
    angle = turntable_angle();
    frame(4);
    EXPECT_NEAR(turned_since(angle), 0.5, 1e-5);

    EXPECT_EQ(deliver(events::key(VirtualKeyCode::Up, ElementState::Pressed)),
              "Demo: the turntable turns 7.2 times a minute.\n");
    angle = turntable_angle();
    frame(5);
    EXPECT_NEAR(turned_since(angle), 0.75, 1e-5);

    deliver(events::key(VirtualKeyCode::Down, ElementState::Pressed));
    deliver(events::key(VirtualKeyCode::Down, ElementState::Released));
    deliver(events::key(VirtualKeyCode::Down, ElementState::Pressed));
    angle = turntable_angle();
    frame(6);
    EXPECT_NEAR(turned_since(angle), 0.5 / 1.5, 1e-5);
    // Keys the demo has no use for change nothing.
    EXPECT_EQ(deliver(events::key(VirtualKeyCode::W, ElementState::Pressed)), "");
}

class DemoRay : public Demo {
  protected:
    struct Ray {
        brisolet_math::Vec3 origin, direction;
    };

    DemoRay() {
        // A camera away from the origin, turned and tilted, so that the view's pose shows.
        camera.position = {1, 0.5f, -2};
        camera.yaw = pi - 0.2;
        camera.pitch = 0.1;
        renderer.views = {std::nullopt, std::vector{brisolet::View::with_symmetric_fov(2, 1.5f)}};
        // Every cube is hit, as far along the ray as it stands along Z: the nearest one counts.
        renderer.raytrace =
            [this](const brisolet::model::Model& model, const brisolet_math::Mat4& placed,
                   const brisolet_math::Vec3& origin,
                   const brisolet_math::Vec3& direction) -> std::optional<brisolet::RaytraceHit> {
            rays.push_back({origin, direction});
            if (!hit_cubes || name_of(model) != "cube") {
                return std::nullopt;
            }
            return brisolet::RaytraceHit{0, 0, 0, placed.at(2, 3)};
        };
    }

    /// The cube the ray hits: the one nearest along Z as the last dispatch placed it.
    std::pair<std::uint32_t, float> nearest_cube() const {
        std::pair<std::uint32_t, float> nearest{0, INFINITY};
        for (const auto& entry :
             world.read_resource<tarnwick_lib::ecs::ResourceRenderList>()->entries) {
            if (model_of(entry.entity) == "cube" && entry.transform.at(2, 3) < nearest.second) {
                nearest = {entry.entity, entry.transform.at(2, 3)};
            }
        }
        return nearest;
    }

    /// What the demo calls the cube `entity`: the turntable's in the order they were made, then
    /// the satellite.
    std::string cube_name(std::uint32_t entity) const {
        const std::vector<TurntableCube> cubes = turntable();
        for (std::size_t k = 0; k < cubes.size(); ++k) {
            if (cubes[k].entity == entity) {
                return "cube " + std::to_string(k + 1);
            }
        }
        return "satellite";
    }

    static vornlib::event::Event left(ElementState state) {
        return events::mouse({MouseButton::Left{}}, state);
    }

    /// Every ray cast against a placed model, one for each entry of the render list.
    std::vector<Ray> rays;
    bool hit_cubes = true;
};

TEST_F(DemoRay, AClickCastsARayFromTheViewThatMarksAndLiftsWhatItHits) {
    start();
    frame(1);
    // The turntable stands still, so that the same cube is nearest for both clicks.
    deliver(events::key(VirtualKeyCode::P, ElementState::Pressed));
    frame(2);
    const auto [cube, distance] = nearest_cube();
    const std::string out = deliver(left(ElementState::Pressed));

    // The ray starts at the camera and goes the way it looks.
    ASSERT_THAT(rays, ::testing::Not(::testing::IsEmpty()));
    const brisolet_math::Vec3 direction = camera.get_direction();
    for (const Ray& ray : rays) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(ray.origin[i], camera.position[i], 1e-5);
            EXPECT_NEAR(ray.direction[i], direction[i], 1e-5);
        }
    }
    EXPECT_THAT(out, HasSubstr("Demo: the ray from (1.00, 0.50, -2.00) hit " + cube_name(cube) +
                               " (entity " + std::to_string(cube) + ") at ("));
    EXPECT_THAT(out, ::testing::EndsWith("; it rises.\n"));

    // The pin stands on the point hit, and the cube hit rises while the others stay.
    frame(3);
    const std::vector<std::uint32_t> pins = entities_with_model("pyramid");
    ASSERT_THAT(pins, SizeIs(1));
    const brisolet_math::Mat4 pin = transform_of(pins[0]);
    for (int i = 0; i < 3; ++i) {
        const float hit = rays[0].origin[i] + rays[0].direction[i] * distance;
        EXPECT_NEAR(pin.at(i, 3), hit + (i == 1 ? 0.35f : 0), 1e-4) << i;
    }
    for (const TurntableCube& other : turntable()) {
        EXPECT_NEAR(other.transform.at(1, 3), other.entity == cube ? 1 : 0, 1e-5);
    }

    // Hit again, it sinks back.
    EXPECT_THAT(deliver(left(ElementState::Pressed)), ::testing::EndsWith("; it sinks.\n"));
    frame(4);
    for (const TurntableCube& other : turntable()) {
        EXPECT_NEAR(other.transform.at(1, 3), 0, 1e-5);
    }
    // Releasing the button or pressing another casts nothing.
    const std::size_t cast = rays.size();
    EXPECT_EQ(deliver(left(ElementState::Released)), "");
    EXPECT_EQ(deliver(events::mouse({MouseButton::Right{}}, ElementState::Pressed)), "");
    EXPECT_EQ(rays.size(), cast);
}

TEST_F(DemoRay, SaysWhenThereIsNoViewOrNothingIsHit) {
    start();
    frame(1);
    hit_cubes = false;
    EXPECT_EQ(deliver(left(ElementState::Pressed)),
              "Demo: the ray from (1.00, 0.50, -2.00) hit nothing.\n");
    const std::size_t cast = rays.size();
    EXPECT_EQ(cast, 10u);  // once for each drawn entity

    renderer.views = {std::nullopt, std::nullopt};
    EXPECT_EQ(deliver(left(ElementState::Pressed)),
              "Demo: there is no view to cast a ray from yet.\n");
    EXPECT_EQ(rays.size(), cast);
    frame(2);
    EXPECT_THAT(entities_with_model("pyramid"), SizeIs(0));
}

}  // namespace
}  // namespace guest_examples
