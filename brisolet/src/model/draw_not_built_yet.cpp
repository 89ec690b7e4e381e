// A placeholder for model drawing and ray casts against models, which are being built. It lets
// the renderer link meanwhile: it draws nothing and hits nothing.

#include "brisolet/draw_context.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/raytrace.hpp"

namespace brisolet::model {

std::array<AlphaMode, 4> Model::get_subpass_alpha_modes() {
    return {AlphaMode::Opaque, AlphaMode::Mask, AlphaMode::Blend, AlphaMode::Blend};
}

error::Result<vk::CommandBufferBuilder> Model::draw_scene(vk::CommandBufferBuilder builder,
                                                          const DrawContext&,
                                                          const pipeline::DescriptorSetMap&,
                                                          AlphaMode, std::uint8_t,
                                                          std::size_t) const {
    return builder;
}

}  // namespace brisolet::model

namespace brisolet {

std::optional<RaytraceHit> raytrace_distance(const model::Model&, const brisolet_math::Mat4&,
                                             const brisolet_math::Vec3&,
                                             const brisolet_math::Vec3&) {
    return std::nullopt;
}

}  // namespace brisolet
