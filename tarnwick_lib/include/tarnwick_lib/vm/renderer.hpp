#pragma once

// The part of the renderer that a Vorn's commands reach: model import, the views the media last
// rendered, and ray casts against placed models. The program passes the real renderer behind it;
// tests pass a small stand-in.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brisolet/raytrace.hpp"
#include "brisolet/view.hpp"
#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet::model {
class Model;
}  // namespace brisolet::model

namespace tarnwick_lib::vm {

class Renderer {
  public:
    virtual ~Renderer() = default;

    /// Imports a glTF or GLB model from `bytes`; bytes that are no importable model stop the
    /// program.
    virtual std::shared_ptr<brisolet::model::Model> load_model_slice(
        std::span<const std::uint8_t> bytes) = 0;
    /// The views each medium stored when it last rendered, headset media first, then window
    /// media; absent for a medium that has rendered none yet.
    virtual std::vector<std::optional<std::vector<brisolet::View>>> media_views() const = 0;
    /// The closest hit of the ray on `model` placed by `transform`.
    virtual std::optional<brisolet::RaytraceHit> raytrace_distance(
        const brisolet::model::Model& model, const brisolet_math::Mat4& transform,
        const brisolet_math::Vec3& origin, const brisolet_math::Vec3& direction) const = 0;

  protected:
    Renderer() = default;
    Renderer(const Renderer&) = default;
    Renderer& operator=(const Renderer&) = default;
};

}  // namespace tarnwick_lib::vm
