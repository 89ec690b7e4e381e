#pragma once

// The renderer as the Vorns' commands reach it: the real renderer behind the container's narrow
// interface.

#include "brisolet/brisolet.hpp"
#include "tarnwick_lib/vm/renderer.hpp"

namespace tarnwick_lib {

class BrisoletRenderer final : public vm::Renderer {
  public:
    explicit BrisoletRenderer(brisolet::Brisolet& renderer) : renderer_(renderer) {}

    std::shared_ptr<brisolet::model::Model> load_model_slice(
        std::span<const std::uint8_t> bytes) override;
    std::vector<std::optional<std::vector<brisolet::View>>> media_views() const override;
    std::optional<brisolet::RaytraceHit> raytrace_distance(
        const brisolet::model::Model& model, const brisolet_math::Mat4& transform,
        const brisolet_math::Vec3& origin, const brisolet_math::Vec3& direction) const override;

  private:
    brisolet::Brisolet& renderer_;
};

}  // namespace tarnwick_lib
