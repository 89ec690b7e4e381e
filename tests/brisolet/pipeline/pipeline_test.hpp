#pragma once

// A pipeline-set cache on lavapipe for the pipeline tests, over one or more offscreen "swapchains"
// of one format.

#include <memory>
#include <vector>

#include "brisolet/pipeline/cache.hpp"
#include "vulkan_test.hpp"

namespace brisolet::testing {

class PipelineTest : public VulkanTest {
  protected:
    /// Makes the helper resources and the cache for `slots` view swapchains of `format`, records
    /// their uploads and runs them.
    std::shared_ptr<pipeline::GraphicsPipelineSetCache> make_cache(
        std::size_t slots, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
        auto helpers = model::HelperResources::new_(device(), {family()}).expect();
        auto b = builder();
        auto [resources, with_helpers] =
            std::move(helpers).initialize_resource(device(), family(), std::move(b)).expect();
        const std::vector<VkFormat> formats(slots, format);
        auto uninitialized = pipeline::GraphicsPipelineSetCache::create(
            device(), formats, std::move(resources), {family()});
        auto [cache, with_cache] =
            std::move(uninitialized)
                .initialize_resource(device(), family(), std::move(with_helpers))
                .expect();
        submit_and_wait(std::move(with_cache));
        return cache;
    }

    /// An offscreen image that stands in for a swapchain image.
    std::shared_ptr<vk::ImageView> target_image(uint32_t width, uint32_t height,
                                                VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
        return make_image_view(
            format, width, height, 1,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    }
};

inline pipeline::GraphicsPipelineProperties key(bool double_sided,
                                                vertex::VertexAttributePropertiesSet strides) {
    return pipeline::GraphicsPipelineProperties{double_sided, strides};
}

}  // namespace brisolet::testing
