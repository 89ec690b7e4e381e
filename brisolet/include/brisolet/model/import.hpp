#pragma once

// glTF bytes to a model: the untrusted bytes are validated, parsed and decoded, and the model's
// GPU objects are created empty with the uploads that fill them.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "brisolet/model/error.hpp"
#include "brisolet/model/helper_resources.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/model/resource.hpp"
#include "brisolet/pipeline/cache.hpp"
#include "brisolet/vk/device.hpp"

namespace brisolet::model::import {

/// The model of a glTF or GLB document given as `bytes`, with its upload tasks, or why the bytes
/// were refused. `queue_families` share the model's buffers.
error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model_slice(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    pipeline::GraphicsPipelineSetCache& cache, const HelperResources& helper_resources,
    std::span<const std::uint8_t> bytes);

}  // namespace brisolet::model::import
