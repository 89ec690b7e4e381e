#pragma once

// The commands that need the renderer (ModelCreate and RayTrace) answered in front of the
// container, which stops on them until model import and ray casts are built. Everything else the
// Vorn sends goes on to the container. The answers are those the container will give: a model
// handle is the model's position in this Vorn's list, EntityModelSet takes its handles from that
// list (through the container's own scene code), and a ray reports the nearest hit over the
// render list, the earlier entry of two at the same distance.
//
// Once the container carries these commands out, this layer goes and the tests run the Vorns
// straight in the container, with the same expectations.

#include <memory>
#include <optional>
#include <vector>

#include "tarnwick_lib/ecs/world.hpp"
#include "tarnwick_lib/vm/model_list.hpp"
#include "tarnwick_lib/vm/renderer.hpp"
#include "vornlib/vorn_interface.hpp"

namespace guest_examples {

class RendererCommands final : public vornlib::VornInterface {
  public:
    RendererCommands(std::unique_ptr<vornlib::VornInterface> vorn,
                     tarnwick_lib::vm::Renderer& renderer, tarnwick_lib::ecs::World& world);

    void update(vornlib::Duration elapsed) override { vorn_->update(elapsed); }
    /// The Vorn's next command that the container can carry out; the others are answered first.
    std::optional<vornlib::Command> send_command() override;
    void receive_command_response(vornlib::CommandResponse response) override {
        vorn_->receive_command_response(std::move(response));
    }
    vornlib::IO flush_io() override { return vorn_->flush_io(); }
    void receive_event(vornlib::event::Event event) override {
        vorn_->receive_event(std::move(event));
    }

  private:
    /// Carries out and answers `command` if it is one of this layer's; false for the container's.
    bool answered(vornlib::Command& command);

    std::unique_ptr<vornlib::VornInterface> vorn_;
    tarnwick_lib::vm::Renderer& renderer_;
    tarnwick_lib::ecs::World& world_;
    tarnwick_lib::vm::ModelList models_;
};

}  // namespace guest_examples
