#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <vector>

#include "brisolet/vk/error.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/render_pass.hpp"

namespace brisolet::vk {

/// Owner of a VkFramebuffer; keeps its render pass and attachments alive.
class Framebuffer {
  public:
    /// The attachments in the render pass's order; the framebuffer is as large as the smallest.
    static Result<std::shared_ptr<Framebuffer>> create(
        std::shared_ptr<RenderPass> render_pass,
        std::vector<std::shared_ptr<ImageView>> attachments);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    VkFramebuffer handle() const { return handle_; }
    const std::shared_ptr<RenderPass>& render_pass() const { return render_pass_; }
    const std::vector<std::shared_ptr<ImageView>>& attachments() const { return attachments_; }
    VkExtent2D extent() const { return extent_; }

  private:
    Framebuffer(std::shared_ptr<RenderPass> render_pass, VkFramebuffer handle,
                std::vector<std::shared_ptr<ImageView>> attachments, VkExtent2D extent)
        : render_pass_(std::move(render_pass)),
          handle_(handle),
          attachments_(std::move(attachments)),
          extent_(extent) {}
    std::shared_ptr<RenderPass> render_pass_;
    VkFramebuffer handle_;
    std::vector<std::shared_ptr<ImageView>> attachments_;
    VkExtent2D extent_;
};

}  // namespace brisolet::vk
