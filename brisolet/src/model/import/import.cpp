// Model import: glTF bytes to a model whose GPU objects are filled by the returned tasks.

#include "brisolet/model/import.hpp"

#include "model/import/reader.hpp"

namespace brisolet::model::import {

error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model_slice(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>&,
    pipeline::GraphicsPipelineSetCache&, const HelperResources&,
    std::span<const std::uint8_t> bytes) {
    auto read = read_gltf(bytes, device->limits().maxImageDimension2D);
    if (!read) {
        return read.take_error();
    }
    return error::Error::other("brisolet::model::import", "Model creation is not built yet.");
}

}  // namespace brisolet::model::import
