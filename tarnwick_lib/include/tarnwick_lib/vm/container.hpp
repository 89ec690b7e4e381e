#pragma once

// One loaded Vorn with what belongs to it in the host: the Vorn itself, the models it created and
// its root entity in the shared scene. The container runs the Vorn's command loop and relays its
// text output.

#include <memory>
#include <span>

#include "tarnwick_lib/ecs/entity.hpp"
#include "tarnwick_lib/ecs/world.hpp"
#include "tarnwick_lib/vm/model_list.hpp"
#include "tarnwick_lib/vm/renderer.hpp"
#include "tarnwick_lib/vm/vorn.hpp"
#include "vornlib/vorn_interface.hpp"

namespace brisolet {
namespace camera {
class Camera;
}  // namespace camera
namespace model {
class Model;
}  // namespace model
}  // namespace brisolet

namespace tarnwick_lib::vm {

class VornContainer {
  public:
    using ModelHandle = std::shared_ptr<brisolet::model::Model>;

    /// Gives the Vorn a root entity below the world's root, with the identity as its transform,
    /// and an empty model list.
    static VornContainer new_(std::unique_ptr<vornlib::VornInterface> vorn, ecs::World& world);
    /// The same for a loaded, initialised module.
    static VornContainer from_wasm(Vorn vorn, ecs::World& world);

    /// Fetches the Vorn's commands and carries them out against `world` and `renderer` until the
    /// Vorn has none left (false) or sends `Exit` (true). Every command but `Exit` is answered.
    /// With `process_io_each`, the Vorn's output is relayed after every fetch, after every answer
    /// and at the end.
    bool process_commands(Renderer& renderer, ecs::World& world,
                          const brisolet::camera::Camera& camera, bool process_io_each);

    /// Relays what the Vorn wrote since the last time: its standard output to the host's, then its
    /// standard error to the host's.
    void process_io();

    vornlib::VornInterface& vorn() { return *vorn_; }
    /// The models this Vorn created; a model handle on the wire is a position in this list.
    std::span<const ModelHandle> models() const { return models_.all(); }
    ecs::Entity root_entity() const { return root_entity_; }

  private:
    VornContainer(std::unique_ptr<vornlib::VornInterface> vorn, ecs::Entity root_entity);

    vornlib::CommandResponseKind execute(vornlib::CommandKind kind, Renderer& renderer,
                                         ecs::World& world, const brisolet::camera::Camera& camera);

    // The commands that need the renderer: model import, the media's views and ray casts.
    vornlib::CommandResponseKind::ModelCreate model_create(
        vornlib::CommandKind::ModelCreate command, Renderer& renderer);
    vornlib::CommandResponseKind::GetViewOrientation get_view_orientation(
        const Renderer& renderer, const brisolet::camera::Camera& camera);
    vornlib::CommandResponseKind::RayTrace ray_trace(const vornlib::CommandKind::RayTrace& command,
                                                     const Renderer& renderer,
                                                     const ecs::World& world);

    std::unique_ptr<vornlib::VornInterface> vorn_;
    ModelList models_;
    ecs::Entity root_entity_;
};

}  // namespace tarnwick_lib::vm
