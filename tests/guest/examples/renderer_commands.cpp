/*
 * Wraps a Vorn and answers model-creation, entity-model and ray-trace commands itself, passing all
 * other traffic straight through. send_command pulls commands from the wrapped Vorn and hands each
 * one to answered(), which carries out the ones it owns against the renderer and the world and
 * feeds the response back before the next pull. The models_ list is shared by ModelCreate, which
 * appends to it, and EntityModelSet, which looks handles up in it.
 */
#include "renderer_commands.hpp"

#include <utility>
#include <variant>

#include "tarnwick_lib/ecs/components.hpp"
#include "vm/container_scene.hpp"

namespace guest_examples {

namespace ecs = tarnwick_lib::ecs;
using Command = vornlib::CommandKind;
using Response = vornlib::CommandResponseKind;

RendererCommands::RendererCommands(std::unique_ptr<vornlib::VornInterface> vorn,
                                   tarnwick_lib::vm::Renderer& renderer, ecs::World& world)
    : vorn_(std::move(vorn)), renderer_(renderer), world_(world) {}

// Answered commands are consumed in the loop. The first one the container must handle is returned,
// or nullopt once the Vorn has nothing left.
std::optional<vornlib::Command> RendererCommands::send_command() {
    for (;;) {
        std::optional<vornlib::Command> command = vorn_->send_command();
        if (!command || !answered(*command)) {
            return command;
        }
    }
}

bool RendererCommands::answered(vornlib::Command& command) {
    Command& kind = command.kind;
    if (auto* create = std::get_if<Command::ModelCreate>(&kind.value)) {
        models_.push_back(renderer_.load_model_slice(std::move(create->data).into_bytes()));
        // The handle is the new model's index: the third model imported gets 2.
        vorn_->receive_command_response({command.id, {Response::ModelCreate{models_.size() - 1}}});
        return true;
    }
    if (auto* set = std::get_if<Command::EntityModelSet>(&kind.value)) {
        // Returns the handle the entity had before, if any.
        const std::optional<std::uint64_t> previous =
            tarnwick_lib::vm::detail::set_entity_model(world_, models_, set->entity, set->model);
        vorn_->receive_command_response({command.id, {Response::EntityModelSet{previous}}});
        return true;
    }
    if (auto* ray = std::get_if<Command::RayTrace>(&kind.value)) {
        const brisolet_math::Vec3 origin{ray->origin[0], ray->origin[1], ray->origin[2]};
        const brisolet_math::Vec3 direction{ray->direction[0], ray->direction[1],
                                            ray->direction[2]};
        std::optional<vornlib::Intersection> closest;
        for (const ecs::RenderListEntry& entry :
             world_.read_resource<ecs::ResourceRenderList>()->entries) {
            const auto hit =
                renderer_.raytrace_distance(*entry.model, entry.transform, origin, direction);
            // The strict < keeps the earlier entry when two hits are at the same distance.
            if (hit && (!closest || hit->distance < closest->distance_from_origin)) {
                // The hit point is origin + direction × distance: (0,5,0) + (0,-1,0) × 5 gives
                // (0,0,0).
                closest = vornlib::Intersection{{origin[0] + direction[0] * hit->distance,
                                                 origin[1] + direction[1] * hit->distance,
                                                 origin[2] + direction[2] * hit->distance},
                                                hit->distance,
                                                entry.entity};
            }
        }
        vorn_->receive_command_response({command.id, {Response::RayTrace{closest}}});
        return true;
    }
    // Left unanswered, so send_command returns the command to the container.
    return false;
}

}  // namespace guest_examples
