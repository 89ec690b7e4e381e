/*
 * A Renderer for container tests whose three overrides forward to public members a test fills in:
 * an unset load or raytrace function makes model loading give nullptr and raytracing give no hit,
 * and media_views hands back whatever views holds at that moment. Tests assign these before
 * running the container's command loop.
 */
#pragma once

// A stand-in for the renderer as the container sees it: imports nothing and hits nothing until a
// test says otherwise, and has no views.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tarnwick_lib/vm/renderer.hpp"

namespace tarnwick_lib::vm::test_support {

class FakeRenderer final : public Renderer {
  public:
    std::function<std::shared_ptr<brisolet::model::Model>(std::span<const std::uint8_t>)> load;
    // One entry per medium, in order; nullopt stands for a medium that has no views yet.
    std::vector<std::optional<std::vector<brisolet::View>>> views;
    std::function<std::optional<brisolet::RaytraceHit>(const brisolet::model::Model&,
                                                       const brisolet_math::Mat4&,
                                                       const brisolet_math::Vec3&,
                                                       const brisolet_math::Vec3&)>
        raytrace;

    std::shared_ptr<brisolet::model::Model> load_model_slice(
        std::span<const std::uint8_t> bytes) override {
        // Testing the std::function first matters, since calling an empty one throws
        // std::bad_function_call.
        return load ? load(bytes) : nullptr;
    }
    std::vector<std::optional<std::vector<brisolet::View>>> media_views() const override {
        return views;
    }
    std::optional<brisolet::RaytraceHit> raytrace_distance(
        const brisolet::model::Model& model, const brisolet_math::Mat4& transform,
        const brisolet_math::Vec3& origin, const brisolet_math::Vec3& direction) const override {
        return raytrace ? raytrace(model, transform, origin, direction) : std::nullopt;
    }
};

}  // namespace tarnwick_lib::vm::test_support
