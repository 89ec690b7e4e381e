// Placeholders for model import, drawing and ray casts against models, which are being built.
// They let the renderer link meanwhile; each refuses or draws nothing.

#include "brisolet/draw_context.hpp"
#include "brisolet/model/import.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/raytrace.hpp"

namespace brisolet::model {

// An empty definition, so that the Model members taking a Document compile and link in this build.
class Document {};

Model::Model() = default;
Model::~Model() = default;

// Index i is the subpass whose pipeline-set entry a material of mode i selects; Blend appears
// twice, so Blend materials use both subpasses 2 and 3.
std::array<AlphaMode, 4> Model::get_subpass_alpha_modes() {
    return {AlphaMode::Opaque, AlphaMode::Mask, AlphaMode::Blend, AlphaMode::Blend};
}

std::vector<pipeline::GraphicsPipelineEntry> Model::get_pipelines_layouts(
    const Document&, pipeline::GraphicsPipelineSetCache&) {
    // No entries, so no pipeline layouts are requested for any document.
    return {};
}

std::vector<pipeline::GraphicsPipelineEntry> Model::get_used_pipelines_layouts(
    pipeline::GraphicsPipelineSetCache& cache) const {
    return get_pipelines_layouts(*document, cache);
}

error::Result<vk::CommandBufferBuilder> Model::draw_scene(vk::CommandBufferBuilder builder,
                                                          const DrawContext&,
                                                          const pipeline::DescriptorSetMap&,
                                                          AlphaMode, std::uint8_t,
                                                          std::size_t) const {
    // The builder comes back unchanged and as a success, so drawing records nothing.
    return builder;
}

}  // namespace brisolet::model

namespace brisolet::model::import {

error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model_slice(
    const std::shared_ptr<vk::Device>&, const std::vector<std::uint32_t>&,
    pipeline::GraphicsPipelineSetCache&, const HelperResources&, std::span<const std::uint8_t>) {
    // Every import fails with this error, so callers always take their failure path.
    return error::Error::other("brisolet::model::import", "glTF import is not built yet.");
}

}  // namespace brisolet::model::import

namespace brisolet {

std::optional<RaytraceHit> raytrace_distance(const model::Model&, const brisolet_math::Mat4&,
                                             const brisolet_math::Vec3&,
                                             const brisolet_math::Vec3&) {
    // An empty result: no ray ever reports a hit on a model.
    return std::nullopt;
}

}  // namespace brisolet
