#pragma once

// A read document to a model: the ten steps of import and the pieces of steps 6 to 9. Every GPU
// object is created empty; the uploads that fill it are appended to the task list, in the order
// they must be recorded.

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
#include "brisolet/vk/sampler.hpp"
#include "brisolet_math/matrix.hpp"
#include "model/document.hpp"
#include "model/import/images.hpp"
#include "model/import/reader.hpp"

namespace brisolet::model::import {

using Tasks = std::vector<resource::InitializationTask>;

/// The error kind of import's own refusals (images without pixels).
inline constexpr const char* IMPORT_ERROR = "brisolet::model::import::ImportError";

/// Steps 1 to 10: the model of the read document with its upload tasks. Takes the document, the
/// buffer data and the images over; the images may go on decoding until step 6 needs them.
error::Result<resource::SimpleUninitializedResource<std::shared_ptr<Model>>> import_model(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    pipeline::GraphicsPipelineSetCache& cache, const HelperResources& helper_resources,
    ReadDocument read);

/// Step 6: one image view per glTF image, the empty image where no material slot uses it; one
/// upload task per textured slot of every material.
error::Result<std::vector<std::shared_ptr<vk::ImageView>>> import_device_images(
    const std::shared_ptr<vk::Device>& device, const HelperResources& helper_resources,
    const Document& document, std::vector<ImageData> image_data, Tasks& tasks);

/// The upload converter of three-channel pixels: each complete group of three bytes, then 0xFF.
/// Despite its name it widens three channels to four.
std::shared_ptr<const resource::PixelConverter> convert_double_channel_to_triple_channel();

/// Step 7: the world matrix of every node, the identity for nodes that no scene reaches.
std::vector<brisolet_math::Mat4> get_node_matrices(const Document& document);

/// Step 7: every node's uniform buffer with its NodeUniform task and its set 2 for each of
/// `layouts`.
error::Result<std::vector<pipeline::DescriptorSetMap>> create_node_sets(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    std::span<const pipeline::GraphicsPipelineEntry> layouts,
    const std::vector<brisolet_math::Mat4>& node_transforms, Tasks& tasks);

/// Step 8: one sampler per glTF sampler.
error::Result<std::vector<std::shared_ptr<vk::Sampler>>> create_samplers(
    const std::shared_ptr<vk::Device>& device, const Document& document);

/// Step 9: every material's uniform buffer with its MaterialUniform task and its set 3 for each
/// of `layouts`, binding the views of step 6 and the samplers of step 8.
error::Result<std::vector<pipeline::DescriptorSetMap>> create_material_sets(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    const HelperResources& helper_resources,
    std::span<const pipeline::GraphicsPipelineEntry> layouts, const Document& document,
    const std::vector<std::shared_ptr<vk::ImageView>>& device_images,
    const std::vector<std::shared_ptr<vk::Sampler>>& samplers, Tasks& tasks);

/// An uninitialised device-local buffer of `size` bytes with `usage` and TRANSFER_DST, shared by
/// `queue_families`.
error::Result<std::shared_ptr<vk::Buffer>> device_buffer(
    const std::shared_ptr<vk::Device>& device, const std::vector<std::uint32_t>& queue_families,
    std::size_t size, VkBufferUsageFlags usage);

}  // namespace brisolet::model::import
