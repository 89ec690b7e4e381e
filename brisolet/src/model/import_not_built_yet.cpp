// A placeholder for model import, which is being built. It lets the renderer link meanwhile and
// refuses every model.

#include "brisolet/model/import.hpp"
#include "brisolet/model/model.hpp"
#include "model/document.hpp"

namespace brisolet::model {

Model::Model() = default;
Model::~Model() = default;

std::vector<pipeline::GraphicsPipelineEntry> Model::get_pipelines_layouts(
    const Document&, pipeline::GraphicsPipelineSetCache&) {
    return {};
}

}  // namespace brisolet::model

namespace brisolet::model::import {

error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model_slice(
    const std::shared_ptr<vk::Device>&, const std::vector<std::uint32_t>&,
    pipeline::GraphicsPipelineSetCache&, const HelperResources&, std::span<const std::uint8_t>) {
    return error::Error::other("brisolet::model::import", "glTF import is not built yet.");
}

}  // namespace brisolet::model::import
