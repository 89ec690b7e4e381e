#pragma once

// An example Vorn, built from source, loaded through V8 into a container of a scene world, as the
// host does it, with a stand-in renderer: imports give model handles named after the example model
// whose bytes they got, views and ray hits are what a test sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brisolet/camera.hpp"
#include "fake_renderer.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "tarnwick_lib/vm/container.hpp"
#include "tarnwick_lib/vm/event.hpp"

namespace guest_examples {

class ExampleVorn : public ::testing::Test {
  protected:
    ExampleVorn();

    /// Loads and initialises the module at `path` and gives it a container.
    void load(const char* path);
    tarnwick_lib::vm::VornContainer& vorn() { return containers_.front(); }

    // Each of these runs what the host runs and returns what reached standard output.
    /// Start-up: the Vorn's output, then its first command loop.
    std::string start();
    /// One frame at `seconds` after the clock started: update, output, the command loop, then the
    /// systems, which place the scene for the next ray cast.
    std::string frame(double seconds);
    /// Delivers `event` with the Vorn's command loop after it.
    std::string deliver(vornlib::event::Event event);

    /// The example model (as make_models.py names it) that `model` was imported from.
    const std::string& name_of(const brisolet::model::Model& model) const {
        return model_names_.at(&model);
    }
    /// The example model the entity has; empty for none.
    std::string model_of(std::uint32_t entity) const;
    std::vector<std::uint32_t> entities_with_model(const std::string& name) const;
    std::optional<std::uint32_t> parent_of(std::uint32_t entity) const;
    /// The entity's transform relative to its parent; the identity when it has none.
    brisolet_math::Mat4 transform_of(std::uint32_t entity) const;
    /// The transform of every entity the Vorn made, by entity.
    std::map<std::uint32_t, brisolet_math::Mat4> transforms() const;

    tarnwick_lib::ecs::World world;
    tarnwick_lib::ecs::Dispatcher dispatcher = tarnwick_lib::ecs::set_up_world(world);
    brisolet::camera::PitchYawCamera3 camera;
    tarnwick_lib::vm::test_support::FakeRenderer renderer;
    /// The name of every model imported, in import order.
    std::vector<std::string> imported;

  private:
    std::map<const brisolet::model::Model*, std::string> model_names_;
    std::vector<tarnwick_lib::vm::VornContainer> containers_;
    std::pair<tarnwick_lib::vm::event::EventSender, tarnwick_lib::vm::event::EventReceiver>
        channel_ = tarnwick_lib::vm::event::event_channel();
    tarnwick_lib::vm::event::EventDistributor distributor_{std::move(channel_.second)};
};

namespace events {

vornlib::event::Event key(vornlib::event::VirtualKeyCode key, vornlib::event::ElementState state);
vornlib::event::Event mouse(vornlib::event::MouseButton button, vornlib::event::ElementState state);

}  // namespace events

}  // namespace guest_examples
