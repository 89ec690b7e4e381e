/*
 * Forwards the container's renderer calls to the brisolet renderer it holds by reference: model
 * loading and raytracing pass straight through, while media views are gathered into one entry per
 * medium.
 */
#include "brisolet_renderer.hpp"

namespace tarnwick_lib {

std::shared_ptr<brisolet::model::Model> BrisoletRenderer::load_model_slice(
    std::span<const std::uint8_t> bytes) {
    return renderer_.load_model_slice(bytes);
}

std::vector<std::optional<std::vector<brisolet::View>>> BrisoletRenderer::media_views() const {
    // The renderer keeps its media headset first, then window: the order the Vorns see.
    std::vector<std::optional<std::vector<brisolet::View>>> views;
    for (const auto& medium : renderer_.media()) {
        // Each medium adds exactly one entry, empty or not, so an index into the result is also
        // that medium's index.
        views.push_back(medium->views());
    }
    return views;
}

std::optional<brisolet::RaytraceHit> BrisoletRenderer::raytrace_distance(
    const brisolet::model::Model& model, const brisolet_math::Mat4& transform,
    const brisolet_math::Vec3& origin, const brisolet_math::Vec3& direction) const {
    return brisolet::raytrace_distance(model, transform, origin, direction);
}

}  // namespace tarnwick_lib
