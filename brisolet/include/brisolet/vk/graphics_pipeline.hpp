#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <string>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/pipeline_layout.hpp"
#include "brisolet/vk/render_pass.hpp"
#include "brisolet/vk/shader_module.hpp"

namespace brisolet::vk {

struct ShaderStage {
    VkShaderStageFlagBits stage = VK_SHADER_STAGE_VERTEX_BIT;
    std::shared_ptr<ShaderModule> module;
    std::string entry_point = "main";
};

/// Everything a graphics pipeline of the renderer varies in. Fixed for all of them: one dynamic
/// viewport with a scissor that covers it whatever its size, one sample, no stencil or depth-bounds
/// test, no depth bias, line width 1.
struct GraphicsPipelineDescription {
    std::vector<VkVertexInputBindingDescription> vertex_bindings;
    std::vector<VkVertexInputAttributeDescription> vertex_attributes;
    std::vector<ShaderStage> stages;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkCullModeFlags cull_mode = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    /// One entry per colour attachment of the subpass.
    std::vector<VkPipelineColorBlendAttachmentState> blend_attachments;
    std::shared_ptr<RenderPass> render_pass;
    uint32_t subpass = 0;
    std::shared_ptr<PipelineLayout> layout;
};

/// Owner of a graphics VkPipeline; keeps its layout and render pass alive.
class GraphicsPipeline {
  public:
    static Result<std::shared_ptr<GraphicsPipeline>> create(
        std::shared_ptr<Device> device, const GraphicsPipelineDescription& description);
    ~GraphicsPipeline();
    GraphicsPipeline(const GraphicsPipeline&) = delete;
    GraphicsPipeline& operator=(const GraphicsPipeline&) = delete;

    VkPipeline handle() const { return handle_; }
    const std::shared_ptr<PipelineLayout>& layout() const { return description_.layout; }
    const GraphicsPipelineDescription& description() const { return description_; }
    uint32_t subpass() const { return description_.subpass; }

  private:
    GraphicsPipeline(std::shared_ptr<Device> device, VkPipeline handle,
                     GraphicsPipelineDescription description)
        : device_(std::move(device)), handle_(handle), description_(std::move(description)) {}
    std::shared_ptr<Device> device_;
    VkPipeline handle_;
    GraphicsPipelineDescription description_;
};

}  // namespace brisolet::vk
