/*
 * Runs a Vorn's command stream against the scene. process_commands pulls one command at a time
 * from the Vorn, execute hands it by kind to the scene helpers or to the renderer and camera, and
 * the answer goes back under the command's id before the next command is pulled. The container
 * owns the Vorn and the root entity made for it in the world. In this build, model creation and
 * ray tracing stop the program, and the Vorn's output reaches the host only through process_io.
 */
#include "tarnwick_lib/vm/container.hpp"

#include <utility>
#include <variant>

#include "brisolet/camera.hpp"
#include "fatal/stop.hpp"
#include "vm/container_scene.hpp"

namespace tarnwick_lib::vm {

namespace {

// Merges the lambdas into one visitor, so that std::visit calls the one whose parameter matches
// the held alternative; each command kind needs exactly one matching lambda.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} take its base types from the lambdas it is built from.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

VornContainer::VornContainer(std::unique_ptr<vornlib::VornInterface> vorn, ecs::Entity root_entity)
    : vorn_(std::move(vorn)), root_entity_(root_entity) {}

// Each container gets its own new root entity in `world`, which EntityRootGet later reports.
VornContainer VornContainer::new_(std::unique_ptr<vornlib::VornInterface> vorn, ecs::World& world) {
    return VornContainer{std::move(vorn), detail::create_vorn_root(world)};
}

VornContainer VornContainer::from_wasm(Vorn vorn, ecs::World& world) {
    return new_(std::make_unique<Vorn>(std::move(vorn)), world);
}

bool VornContainer::process_commands(Renderer& renderer, ecs::World& world,
                                     const brisolet::camera::Camera& camera, bool process_io_each) {
    // With process_io_each false, the Vorn's output waits until the caller runs process_io itself.
    const auto relay = [&] {
        if (process_io_each) {
            process_io();
        }
    };
    for (;;) {
        // No command means the Vorn has nothing more for now; false tells the caller that it did
        // not exit.
        std::optional<vornlib::Command> command = vorn_->send_command();
        relay();
        if (!command) {
            return false;
        }
        // Exit is answered here and never reaches execute, so its lambda there is never called;
        // true tells the caller that the Vorn asked to end.
        if (std::holds_alternative<vornlib::CommandKind::Exit>(command->kind.value)) {
            relay();
            return true;
        }
        // The response keeps the command's id, so the Vorn can match the answer to the command it
        // sent.
        vornlib::CommandResponse response{
            command->id, execute(std::move(command->kind), renderer, world, camera)};
        vorn_->receive_command_response(std::move(response));
        relay();
    }
}

void VornContainer::process_io() {
    const vornlib::IO io = vorn_->flush_io();
    detail::relay_output(io.out, io.err);
}

vornlib::CommandResponseKind VornContainer::execute(vornlib::CommandKind kind,
                                                    Renderer& renderer, ecs::World& world,
                                                    const brisolet::camera::Camera& camera) {
    using Command = vornlib::CommandKind;
    using Response = vornlib::CommandResponseKind;
    return std::visit(
        Overloaded{
            [&](Command::ModelCreate& c) -> Response {
                return {model_create(std::move(c), renderer)};
            },
            [&](Command::EntityRootGet&) -> Response {
                // Only the root's index is sent back, not the entity itself.
                return {Response::EntityRootGet{root_entity_.index}};
            },
            [&](Command::EntityCreate&) -> Response {
                return {Response::EntityCreate{detail::create_entity(world)}};
            },
            [&](Command::EntityParentSet& c) -> Response {
                return {Response::EntityParentSet{
                    detail::set_entity_parent(world, c.entity, c.parent_entity)}};
            },
            [&](Command::EntityModelSet& c) -> Response {
                return {Response::EntityModelSet{
                    detail::set_entity_model(world, models_, c.entity, c.model)}};
            },
            [&](Command::EntityTransformSet& c) -> Response {
                return {Response::EntityTransformSet{
                    detail::set_entity_transform(world, c.entity, c.transform)}};
            },
            [&](Command::GetViewOrientation&) -> Response {
                return {get_view_orientation(renderer, camera)};
            },
            [&](Command::RayTrace& c) -> Response { return {ray_trace(c, renderer, world)}; },
            [&](Command::Exit&) -> Response { return {Response::Exit{}}; },  // never reached
        },
        kind.value);
}

// Model import, the media's views and the render list's ray casts come with the renderer; until
// then a Vorn that asks for them ends the run in an orderly way rather than getting an answer
// that would mislead it.

vornlib::CommandResponseKind::ModelCreate VornContainer::model_create(
    vornlib::CommandKind::ModelCreate command, Renderer& renderer) {
    (void)renderer;
    // Decoded all the same, so that a payload that is no base64 ends the run with its own message.
    (void)std::move(command.data).into_bytes();
    // Ends the run, so no response is ever built for this command.
    fatal::stop("The command ModelCreate is not available in this build.");
}

vornlib::CommandResponseKind::GetViewOrientation VornContainer::get_view_orientation(
    const Renderer& renderer, const brisolet::camera::Camera& camera) {
    // Read now, so the pose holds this frame's camera movement.
    const brisolet_math::Mat4 camera_view =
        camera.get_view_rotation_matrix() * camera.get_view_translation_matrix();
    vornlib::CommandResponseKind::GetViewOrientation response;
    // A medium with no views still gets an empty list, so the responses stay in the same order as
    // the renderer's media.
    for (const auto& views : renderer.media_views()) {
        if (!views) {
            response.views_per_medium.emplace_back();
            continue;
        }
        std::vector<vornlib::View> poses;
        poses.reserve(views->size());
        for (const brisolet::View& view : *views) {
            const brisolet_math::Vec3& p = view.position;
            // The eye's view matrix is this offset applied after the camera's view; inverting that
            // product gives the pose.
            const brisolet_math::Mat4 offset = view.orientation.to_homogeneous() *
                                               brisolet_math::Mat4::translation(p.x, p.y, p.z);
            // The pose takes view space to the scene: the inverse of the eye's view matrix.
            const auto& [left, right, up, down] = view.fov;
            // The field of view passes on as four values in the order left, right, up, down.
            poses.push_back({(offset * camera_view).inverse(), {left, right, up, down}});
        }
        response.views_per_medium.emplace_back(std::move(poses));
    }
    return response;
}

vornlib::CommandResponseKind::RayTrace VornContainer::ray_trace(
    const vornlib::CommandKind::RayTrace& command, const Renderer& renderer,
    const ecs::World& world) {
    (void)command;
    (void)renderer;
    (void)world;
    // Ends the run before any answer is built, like ModelCreate.
    fatal::stop("The command RayTrace is not available in this build.");
}

}  // namespace tarnwick_lib::vm
