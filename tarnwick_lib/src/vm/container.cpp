#include "tarnwick_lib/vm/container.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "brisolet/camera.hpp"
#include "fatal/stop.hpp"
#include "tarnwick_lib/ecs/components.hpp"
#include "vm/container_scene.hpp"

namespace tarnwick_lib::vm {

namespace {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

VornContainer::VornContainer(std::unique_ptr<vornlib::VornInterface> vorn, ecs::Entity root_entity)
    : vorn_(std::move(vorn)), root_entity_(root_entity) {}

VornContainer VornContainer::new_(std::unique_ptr<vornlib::VornInterface> vorn, ecs::World& world) {
    return VornContainer{std::move(vorn), detail::create_vorn_root(world)};
}

VornContainer VornContainer::from_wasm(Vorn vorn, ecs::World& world) {
    return new_(std::make_unique<Vorn>(std::move(vorn)), world);
}

bool VornContainer::process_commands(Renderer& renderer, ecs::World& world,
                                     const brisolet::camera::Camera& camera, bool process_io_each) {
    const auto relay = [&] {
        if (process_io_each) {
            process_io();
        }
    };
    for (;;) {
        std::optional<vornlib::Command> command = vorn_->send_command();
        relay();
        if (!command) {
            return false;
        }
        if (std::holds_alternative<vornlib::CommandKind::Exit>(command->kind.value)) {
            relay();
            return true;
        }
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

vornlib::CommandResponseKind VornContainer::execute(vornlib::CommandKind kind, Renderer& renderer,
                                                    ecs::World& world,
                                                    const brisolet::camera::Camera& camera) {
    using Command = vornlib::CommandKind;
    using Response = vornlib::CommandResponseKind;
    return std::visit(
        Overloaded{
            [&](Command::ModelCreate& c) -> Response {
                return {model_create(std::move(c), renderer)};
            },
            [&](Command::EntityRootGet&) -> Response {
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

vornlib::CommandResponseKind::ModelCreate VornContainer::model_create(
    vornlib::CommandKind::ModelCreate command, Renderer& renderer) {
    const std::vector<std::uint8_t> bytes = std::move(command.data).into_bytes();
    const std::uint64_t handle = models_.size();
    std::printf("Loading model #%llu.\n", static_cast<unsigned long long>(handle));
    const auto start = std::chrono::steady_clock::now();
    models_.push_back(renderer.load_model_slice(bytes));
    const auto took = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(took);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(took - secs);
    const float seconds =
        static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
    std::printf("Model #%llu loaded, took %.2f seconds.\n", static_cast<unsigned long long>(handle),
                static_cast<double>(seconds));
    return {handle};
}

vornlib::CommandResponseKind::GetViewOrientation VornContainer::get_view_orientation(
    const Renderer& renderer, const brisolet::camera::Camera& camera) {
    // Read now, so the pose holds this frame's camera movement.
    const brisolet_math::Mat4 camera_view =
        camera.get_view_rotation_matrix() * camera.get_view_translation_matrix();
    vornlib::CommandResponseKind::GetViewOrientation response;
    for (const auto& views : renderer.media_views()) {
        if (!views) {
            response.views_per_medium.emplace_back();
            continue;
        }
        std::vector<vornlib::View> poses;
        poses.reserve(views->size());
        for (const brisolet::View& view : *views) {
            const brisolet_math::Vec3& p = view.position;
            const brisolet_math::Mat4 offset = view.orientation.to_homogeneous() *
                                               brisolet_math::Mat4::translation(p.x, p.y, p.z);
            // The pose takes view space to the scene: the inverse of the eye's view matrix.
            const auto& [left, right, up, down] = view.fov;
            poses.push_back({(offset * camera_view).inverse(), {left, right, up, down}});
        }
        response.views_per_medium.emplace_back(std::move(poses));
    }
    return response;
}

vornlib::CommandResponseKind::RayTrace VornContainer::ray_trace(
    const vornlib::CommandKind::RayTrace& command, const Renderer& renderer,
    const ecs::World& world) {
    const brisolet_math::Vec3 origin(command.origin);
    const brisolet_math::Vec3 direction(command.direction);
    // The render list as the last dispatch left it. Distances are parameters of the one world ray
    // for every entry, so they compare directly; of equal ones the earlier entry stays.
    const auto render_list = world.read_resource<ecs::ResourceRenderList>();
    std::optional<vornlib::Intersection> closest;
    for (const ecs::RenderListEntry& entry : render_list->entries) {
        if (!entry.model) {
            continue;
        }
        const std::optional<brisolet::RaytraceHit> hit =
            renderer.raytrace_distance(*entry.model, entry.transform, origin, direction);
        if (!hit || (closest && !(hit->distance < closest->distance_from_origin))) {
            continue;
        }
        const float d = hit->distance;
        closest = vornlib::Intersection{{command.origin[0] + command.direction[0] * d,
                                         command.origin[1] + command.direction[1] * d,
                                         command.origin[2] + command.direction[2] * d},
                                        d,
                                        entry.entity};
    }
    return {closest};
}

}  // namespace tarnwick_lib::vm
