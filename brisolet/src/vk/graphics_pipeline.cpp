/*
 * Builds a VkPipeline from a description with some fixed choices: filled polygons, one sample, no
 * primitive restart, one dynamic viewport and a scissor as large as a signed int allows. The
 * render pass, subpass and layout are checked before any Vulkan struct is filled, and the pipeline
 * keeps its device for destruction.
 */
#include "brisolet/vk/graphics_pipeline.hpp"
#include "brisolet/vk/structure.hpp"

#include <climits>

namespace brisolet::vk {

Result<std::shared_ptr<GraphicsPipeline>> GraphicsPipeline::create(
    std::shared_ptr<Device> device, const GraphicsPipelineDescription& description) {
    // A null pass is refused, and so is a subpass index that is not below the pass's subpass
    // count. With 2 subpasses, index 2 is refused.
    if (!description.render_pass ||
        description.subpass >= description.render_pass->subpass_count()) {
        return refuse("create_graphics_pipeline",
                      "the render pass has no subpass " + std::to_string(description.subpass));
    }
    if (!description.layout) {
        return refuse("create_graphics_pipeline", "no pipeline layout");
    }
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    // Each stage's entry-point pointer refers to the description's string, which lives through the
    // create call.
    for (const auto& stage : description.stages) {
        auto s = structure<VkPipelineShaderStageCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        s.stage = stage.stage;
        s.module = stage.module->handle();
        s.pName = stage.entry_point.c_str();
        stages.push_back(s);
    }
    auto vertex_input = structure<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertex_input.vertexBindingDescriptionCount =
        static_cast<uint32_t>(description.vertex_bindings.size());
    // Binding and attribute data are borrowed from the description for the create call only.
    vertex_input.pVertexBindingDescriptions = description.vertex_bindings.data();
    vertex_input.vertexAttributeDescriptionCount =
        static_cast<uint32_t>(description.vertex_attributes.size());
    vertex_input.pVertexAttributeDescriptions = description.vertex_attributes.data();

    auto input_assembly = structure<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    input_assembly.topology = description.topology;
    input_assembly.primitiveRestartEnable = VK_FALSE;

    // The viewport is set when drawing; the scissor covers any viewport.
    const VkRect2D scissor{{0, 0},
                           {static_cast<uint32_t>(INT_MAX), static_cast<uint32_t>(INT_MAX)}};
    auto viewport = structure<VkPipelineViewportStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // One viewport is declared, but pViewports stays unset because the viewport is dynamic and
    // supplied when drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    // The scissor is a local that lives until vkCreateGraphicsPipelines returns.
    viewport.pScissors = &scissor;

    auto rasterization = structure<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = description.cull_mode;
    rasterization.frontFace = description.front_face;
    // A width of 1.0 is the only value Vulkan accepts without the wideLines feature.
    rasterization.lineWidth = 1.0f;

    auto multisample = structure<VkPipelineMultisampleStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // Single sampling means the render pass attachments used with this pipeline must be
    // single-sampled too.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    auto depth = structure<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depth.depthTestEnable = description.depth_test;
    depth.depthWriteEnable = description.depth_write;
    depth.depthCompareOp = description.depth_compare;
    depth.maxDepthBounds = 1.0f;

    auto blend = structure<VkPipelineColorBlendStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    // Vulkan requires this count to equal the subpass's color attachment count.
    blend.attachmentCount = static_cast<uint32_t>(description.blend_attachments.size());
    blend.pAttachments = description.blend_attachments.data();

    // The viewport is the only dynamic state, so every draw needs a viewport set first; the other
    // states are fixed at creation.
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT};
    auto dynamic = structure<VkPipelineDynamicStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 1;
    dynamic.pDynamicStates = dynamic_states;

    auto info =
        structure<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &input_assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = description.layout->handle();
    info.renderPass = description.render_pass->handle();
    info.subpass = description.subpass;
    VkPipeline handle = VK_NULL_HANDLE;
    // No pipeline cache is passed, so every pipeline is compiled from scratch.
    if (auto r = check(
            vkCreateGraphicsPipelines(device->handle(), VK_NULL_HANDLE, 1, &info, nullptr, &handle),
            "vkCreateGraphicsPipelines");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<GraphicsPipeline>(
        new GraphicsPipeline(std::move(device), handle, description));
}

GraphicsPipeline::~GraphicsPipeline() {
    // The held device keeps the handle's owner alive until this destroy call.
    vkDestroyPipeline(device_->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
