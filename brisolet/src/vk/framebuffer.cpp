/*
 * Builds a VkFramebuffer for a render pass from image views. It checks their count and formats
 * against the attachments the pass describes, and keeps the pass and views alive as long as the
 * framebuffer.
 */
#include "brisolet/vk/framebuffer.hpp"
#include "brisolet/vk/structure.hpp"

#include <algorithm>
#include <string>

namespace brisolet::vk {

Result<std::shared_ptr<Framebuffer>> Framebuffer::create(
    std::shared_ptr<RenderPass> render_pass, std::vector<std::shared_ptr<ImageView>> attachments) {
    const auto& described = render_pass->description().attachments;
    // An empty list is refused even when the pass describes no attachments.
    if (attachments.size() != described.size() || attachments.empty()) {
        return refuse("create_framebuffer",
                      "the render pass has " + std::to_string(described.size()) + " attachments, " +
                          std::to_string(attachments.size()) + " were given");
    }
    // Starting at the maximum lets min pick the smallest view. Views of 1920x1080 and 1280x720
    // give 1280x720.
    VkExtent2D extent{~0u, ~0u};
    std::vector<VkImageView> handles;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        // Attachments are matched by position, so the i-th view must have the format of the pass's
        // i-th attachment.
        if (attachments[i]->format() != described[i].format) {
            return refuse("create_framebuffer", "attachment " + std::to_string(i) +
                                                    " does not have the render pass's format");
        }
        const VkExtent3D size = attachments[i]->extent();
        extent.width = std::min(extent.width, size.width);
        extent.height = std::min(extent.height, size.height);
        handles.push_back(attachments[i]->handle());
    }
    auto info = structure<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = render_pass->handle();
    info.attachmentCount = static_cast<uint32_t>(handles.size());
    info.pAttachments = handles.data();
    info.width = extent.width;
    info.height = extent.height;
    // Exactly one layer, whatever layers the views have.
    info.layers = 1;
    VkFramebuffer handle = VK_NULL_HANDLE;
    if (auto r =
            check(vkCreateFramebuffer(render_pass->device()->handle(), &info, nullptr, &handle),
                  "vkCreateFramebuffer");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<Framebuffer>(
        new Framebuffer(std::move(render_pass), handle, std::move(attachments), extent));
}

Framebuffer::~Framebuffer() {
    // The device is reached through the held render pass, so it is still alive here.
    vkDestroyFramebuffer(render_pass_->device()->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
