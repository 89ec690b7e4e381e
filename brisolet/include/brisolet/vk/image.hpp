#pragma once

// Images and their views. Every image has a resting layout: the layout it is in between command
// buffers. Command buffers move an image out of it for a use that needs another layout and back
// at their end; a new image has undefined contents until its first command buffer has run.

#include <vulkan/vulkan.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/format.hpp"
#include "brisolet/vk/memory.hpp"

namespace brisolet::vk {

struct ImageCreateInfo {
    VkImageType type = VK_IMAGE_TYPE_2D;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent3D extent{1, 1, 1};
    uint32_t mip_levels = 1;
    uint32_t array_layers = 1;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    VkImageUsageFlags usage = 0;
    /// Concurrent sharing when two or more distinct families are named, exclusive otherwise.
    std::vector<uint32_t> queue_families;
    /// The layout between command buffers; inferred from `usage` when not given.
    std::optional<VkImageLayout> resting_layout;
};

/// The resting layout an image of this usage gets when none is given: the layout of its most
/// frequent use (sampling, then attachment use, then transfers).
VkImageLayout infer_resting_layout(VkImageUsageFlags usage);

/// Owner of a VkImage and its memory, or a wrapper of an image owned elsewhere (swapchains).
class Image {
  public:
    /// A new image in device-local memory, optimal tiling. Refused when the device cannot make
    /// it: its format and usage unsupported, or a size, level or layer count beyond its limits.
    static Result<std::shared_ptr<Image>> create(std::shared_ptr<Device> device,
                                                 const ImageCreateInfo& info);
    /// Wraps an image that someone else created and destroys; the renderer never destroys it.
    /// `owner`, when given, is kept alive as long as the wrapper (a swapchain whose image it is).
    static std::shared_ptr<Image> from_raw(std::shared_ptr<Device> device, VkImage handle,
                                           const ImageCreateInfo& info,
                                           std::shared_ptr<const void> owner = nullptr);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    VkImage handle() const { return handle_; }
    const ImageCreateInfo& info() const { return info_; }
    VkFormat format() const { return info_.format; }
    VkExtent3D extent() const { return info_.extent; }
    uint32_t mip_levels() const { return info_.mip_levels; }
    uint32_t array_layers() const { return info_.array_layers; }
    VkImageUsageFlags usage() const { return info_.usage; }
    VkImageLayout resting_layout() const { return resting_layout_; }
    VkImageAspectFlags aspect() const { return aspect_of(info_.format); }
    const std::shared_ptr<Device>& device() const { return device_; }
    VkImageSubresourceRange whole_range() const {
        return {aspect(), 0, info_.mip_levels, 0, info_.array_layers};
    }
    /// Size of mip level `level`.
    VkExtent3D level_extent(uint32_t level) const;

    /// Whether the subresource holds defined contents in the resting layout (set once a command
    /// buffer that left it there has been submitted).
    bool in_resting_layout(uint32_t level, uint32_t layer) const;
    void mark_in_resting_layout(uint32_t level, uint32_t layer);

  private:
    Image(std::shared_ptr<Device> device, VkImage handle, const ImageCreateInfo& info,
          std::optional<Allocation> memory);

    std::shared_ptr<Device> device_;
    VkImage handle_;
    ImageCreateInfo info_;
    VkImageLayout resting_layout_;
    std::optional<Allocation> memory_;   // absent for images owned elsewhere
    std::shared_ptr<const void> owner_;  // what owns an image made elsewhere, if anyone
    mutable std::mutex mutex_;
    std::vector<bool> resting_;  // per (level, layer): level * layers + layer
};

struct ImageViewCreateInfo {
    VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
    /// The image's own format when absent.
    std::optional<VkFormat> format;
    /// The whole image when absent.
    std::optional<VkImageSubresourceRange> range;
};

/// Owner of a VkImageView; keeps its image alive. Identity swizzle.
class ImageView {
  public:
    static Result<std::shared_ptr<ImageView>> create(std::shared_ptr<Image> image,
                                                     const ImageViewCreateInfo& info);
    /// A 2D view of the whole image.
    static Result<std::shared_ptr<ImageView>> whole(std::shared_ptr<Image> image) {
        return create(std::move(image), {});
    }
    ~ImageView();
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;

    VkImageView handle() const { return handle_; }
    const std::shared_ptr<Image>& image() const { return image_; }
    const VkImageSubresourceRange& range() const { return range_; }
    VkFormat format() const { return format_; }
    /// The layout the viewed image rests in between command buffers.
    VkImageLayout resting_layout() const { return image_->resting_layout(); }
    /// Size of the view's first mip level.
    VkExtent3D extent() const { return image_->level_extent(range_.baseMipLevel); }

  private:
    ImageView(std::shared_ptr<Image> image, VkImageView handle,
              const VkImageSubresourceRange& range, VkFormat format)
        : image_(std::move(image)), handle_(handle), range_(range), format_(format) {}

    std::shared_ptr<Image> image_;
    VkImageView handle_;
    VkImageSubresourceRange range_;
    VkFormat format_;
};

}  // namespace brisolet::vk
