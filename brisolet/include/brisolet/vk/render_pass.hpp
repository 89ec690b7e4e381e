#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

struct SubpassDescription {
    std::vector<VkAttachmentReference> color_attachments;
    std::vector<VkAttachmentReference> input_attachments;
    /// `VK_ATTACHMENT_UNUSED` as attachment when the subpass has none.
    VkAttachmentReference depth_stencil_attachment{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    std::vector<uint32_t> preserve_attachments;
};

/// A render pass as data.
struct RenderPassDescription {
    std::vector<VkAttachmentDescription> attachments;
    std::vector<SubpassDescription> subpasses;
    std::vector<VkSubpassDependency> dependencies;
};

/// Owner of a VkRenderPass, with the description it was made from (command buffers read the
/// attachments' initial and final layouts from it).
class RenderPass {
  public:
    static Result<std::shared_ptr<RenderPass>> create(std::shared_ptr<Device> device,
                                                      RenderPassDescription description);
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    VkRenderPass handle() const { return handle_; }
    const RenderPassDescription& description() const { return description_; }
    uint32_t subpass_count() const { return static_cast<uint32_t>(description_.subpasses.size()); }
    const std::shared_ptr<Device>& device() const { return device_; }

  private:
    RenderPass(std::shared_ptr<Device> device, VkRenderPass handle,
               RenderPassDescription description)
        : device_(std::move(device)), handle_(handle), description_(std::move(description)) {}
    std::shared_ptr<Device> device_;
    VkRenderPass handle_;
    RenderPassDescription description_;
};

}  // namespace brisolet::vk
