/*
 * Turns a RenderPassDescription into a VkRenderPass. Each described subpass becomes a graphics
 * VkSubpassDescription whose arrays point into the description, while attachments and dependencies
 * are passed as stored. The description is moved into the RenderPass only after creation, so those
 * pointers stay valid for the vkCreateRenderPass call.
 */
#include "brisolet/vk/render_pass.hpp"
#include "brisolet/vk/structure.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<RenderPass>> RenderPass::create(std::shared_ptr<Device> device,
                                                       RenderPassDescription description) {
    std::vector<VkSubpassDescription> subpasses;
    for (const auto& subpass : description.subpasses) {
        VkSubpassDescription s{};
        // Every subpass is built as a graphics subpass; the description has no way to choose
        // another bind point.
        s.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        s.inputAttachmentCount = static_cast<uint32_t>(subpass.input_attachments.size());
        s.pInputAttachments = subpass.input_attachments.data();
        s.colorAttachmentCount = static_cast<uint32_t>(subpass.color_attachments.size());
        s.pColorAttachments = subpass.color_attachments.data();
        // An attachment index of VK_ATTACHMENT_UNUSED means the subpass has no depth-stencil
        // attachment, so a null pointer is passed.
        s.pDepthStencilAttachment =
            subpass.depth_stencil_attachment.attachment == VK_ATTACHMENT_UNUSED
                ? nullptr
                : &subpass.depth_stencil_attachment;
        s.preserveAttachmentCount = static_cast<uint32_t>(subpass.preserve_attachments.size());
        s.pPreserveAttachments = subpass.preserve_attachments.data();
        subpasses.push_back(s);
    }
    auto info = structure<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = static_cast<uint32_t>(description.attachments.size());
    info.pAttachments = description.attachments.data();
    info.subpassCount = static_cast<uint32_t>(subpasses.size());
    info.pSubpasses = subpasses.data();
    info.dependencyCount = static_cast<uint32_t>(description.dependencies.size());
    info.pDependencies = description.dependencies.data();
    VkRenderPass handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreateRenderPass(device->handle(), &info, nullptr, &handle),
                       "vkCreateRenderPass");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<RenderPass>(
        new RenderPass(std::move(device), handle, std::move(description)));
}

RenderPass::~RenderPass() {
    vkDestroyRenderPass(device_->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
