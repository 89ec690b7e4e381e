#pragma once

// What the render routine hands to model drawing for one view of one frame.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>

#include "brisolet/view_slot.hpp"

namespace brisolet {

namespace vk {
class Device;
class Queue;
class FrameArenaPool;
}  // namespace vk
namespace pipeline {
class GraphicsPipelineSetCache;
}  // namespace pipeline
namespace model {
struct HelperResources;
}  // namespace model
namespace swapchain {
class Swapchain;
}  // namespace swapchain

struct DrawContext {
    const std::shared_ptr<vk::Device>& device;
    const std::uint32_t& queue_family;
    pipeline::GraphicsPipelineSetCache& pipeline_cache;
    /// The only dynamic state of the pipelines: one viewport over the whole view swapchain, depth
    /// range 0 to 1.
    VkViewport viewport;
    const model::HelperResources& helper_resources;
    /// The view swapchain being drawn; selects the composite set 4.
    ViewSlot slot;
    const swapchain::Swapchain& swapchain;
    const std::shared_ptr<vk::Queue>& queue;
    vk::FrameArenaPool& instance_pool;
};

}  // namespace brisolet
