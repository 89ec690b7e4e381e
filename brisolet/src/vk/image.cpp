/*
 * Creates Vulkan images and views over them, and tracks for each mip level and array layer whether
 * that subresource has been put in its resting layout. Image::create checks the request against
 * the device's limits for the format, creates an optimally tiled image in undefined layout, and
 * binds device-only memory through bind_image_memory. from_raw wraps a handle made elsewhere and
 * does not take ownership of it. The resting layout comes from the create info, or from the usage
 * flags when the create info leaves it out. ImageView::create checks its subresource range against
 * the image and holds the image for as long as the view lives.
 */
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/structure.hpp"

#include <algorithm>
#include <bit>

#include "vk/resource_memory.hpp"

namespace brisolet::vk {

// Tests usage flags in a fixed priority: shader reads, then depth-stencil, colour, transfer
// source, transfer destination. Usage SAMPLED | COLOR_ATTACHMENT gives SHADER_READ_ONLY_OPTIMAL.
// Usage with none of these flags, such as STORAGE alone, gives GENERAL.
VkImageLayout infer_resting_layout(VkImageUsageFlags usage) {
    if (usage & (VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT)) {
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    if (usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) {
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    }
    if (usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) {
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    if (usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) {
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    }
    if (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    return VK_IMAGE_LAYOUT_GENERAL;
}

// resting_ holds one flag per subresource, mip_levels × array_layers of them, and all start false
// because a new image is not yet in its resting layout. memory_ stays empty for wrapped images,
// and the destructor depends on that.
Image::Image(std::shared_ptr<Device> device, VkImage handle, const ImageCreateInfo& info,
             std::optional<Allocation> memory)
    : device_(std::move(device)),
      handle_(handle),
      info_(info),
      resting_layout_(info.resting_layout.value_or(infer_resting_layout(info.usage))),
      memory_(memory),
      resting_(static_cast<std::size_t>(info.mip_levels) * info.array_layers, false) {}

namespace {

/// Whether the device can make the image at all: Vulkan leaves a create info outside the limits
/// that the device reports for its format, type, tiling and usage undefined, and a texture's size
/// comes from a Vorn's image file.
Result<void> check_limits(const Device& device, const ImageCreateInfo& info) {
    VkImageFormatProperties limits{};
    const VkResult supported =
        vkGetPhysicalDeviceImageFormatProperties(device.physical_device(), info.format, info.type,
                                                 VK_IMAGE_TILING_OPTIMAL, info.usage, 0, &limits);
    // An unsupported combination is reported as a refusal rather than as a Vulkan failure, so
    // callers can tell the two apart.
    if (supported == VK_ERROR_FORMAT_NOT_SUPPORTED) {
        return refuse("create_image", "the device cannot make images of this format and usage");
    }
    if (auto r = check(supported, "vkGetPhysicalDeviceImageFormatProperties"); !r) {
        return r;
    }
    const VkExtent3D& e = info.extent;
    // within requires 1 ≤ value ≤ most, so zero sides, levels or layers are refused as well.
    const auto within = [](uint32_t value, uint32_t most) { return value >= 1 && value <= most; };
    // A full mip chain, down to 1×1×1, has as many levels as the largest side has bits.
    const uint32_t largest = std::max({e.width, e.height, e.depth});
    const uint32_t chain = largest == 0 ? 0 : static_cast<uint32_t>(std::bit_width(largest));
    // For example, an extent of 300×200×1 gives largest 300 and bit_width 9, so mip_levels must
    // lie in 1..min(maxMipLevels, 9). samples is a single count bit, so the mask test refuses any
    // count the device does not list.
    if (!within(e.width, limits.maxExtent.width) || !within(e.height, limits.maxExtent.height) ||
        !within(e.depth, limits.maxExtent.depth) ||
        !within(info.mip_levels, std::min(limits.maxMipLevels, chain)) ||
        !within(info.array_layers, limits.maxArrayLayers) ||
        (limits.sampleCounts & info.samples) == 0) {
        return refuse("create_image", "the device cannot make an image of this size");
    }
    return {};
}

}  // namespace

Result<std::shared_ptr<Image>> Image::create(std::shared_ptr<Device> device,
                                             const ImageCreateInfo& info) {
    if (auto r = check_limits(*device, info); !r) {
        return r.take_error();
    }
    // families is kept as a local because set_sharing points the create info into it, and that
    // pointer must stay valid until vkCreateImage returns.
    const auto families = distinct_families(info.queue_families);
    auto create = structure<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    create.imageType = info.type;
    create.format = info.format;
    create.extent = info.extent;
    create.mipLevels = info.mip_levels;
    create.arrayLayers = info.array_layers;
    create.samples = info.samples;
    create.tiling = VK_IMAGE_TILING_OPTIMAL;
    create.usage = info.usage;
    // Every subresource starts undefined, which matches the all-false resting flags.
    create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    set_sharing(create, families);
    VkImage handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreateImage(device->handle(), &create, nullptr, &handle), "vkCreateImage");
        !r) {
        return r.take_error();
    }
    auto allocation = bind_image_memory(*device, handle, MemoryUse::DeviceOnly);
    if (!allocation) {
        // bind_image_memory leaves the image to its caller on failure, so the image is destroyed
        // here to avoid leaking it.
        vkDestroyImage(device->handle(), handle, nullptr);
        return allocation.take_error();
    }
    return std::shared_ptr<Image>(new Image(std::move(device), handle, info, *allocation));
}

// No allocation is recorded, so the destructor never destroys this handle. owner is held to keep
// whatever does own the handle alive for as long as this Image exists.
std::shared_ptr<Image> Image::from_raw(std::shared_ptr<Device> device, VkImage handle,
                                       const ImageCreateInfo& info,
                                       std::shared_ptr<const void> owner) {
    std::shared_ptr<Image> image(new Image(std::move(device), handle, info, std::nullopt));
    image->owner_ = std::move(owner);
    return image;
}

// Only images from create own both handle and memory. The image is destroyed before the memory
// bound to it is freed.
Image::~Image() {
    if (memory_) {
        vkDestroyImage(device_->handle(), handle_, nullptr);
        device_->allocator().free(*memory_);
    }
}

// Each level halves every side, rounding down, and never goes below 1. A width of 100 at level 3
// gives 12; a height of 1 stays 1.
VkExtent3D Image::level_extent(uint32_t level) const {
    return {std::max(1u, info_.extent.width >> level), std::max(1u, info_.extent.height >> level),
            std::max(1u, info_.extent.depth >> level)};
}

// Index is level × array_layers + layer. With 3 layers, level 2 layer 1 reads flag 7.
bool Image::in_resting_layout(uint32_t level, uint32_t layer) const {
    std::lock_guard lock(mutex_);
    return resting_[static_cast<std::size_t>(level) * info_.array_layers + layer];
}

void Image::mark_in_resting_layout(uint32_t level, uint32_t layer) {
    std::lock_guard lock(mutex_);
    resting_[static_cast<std::size_t>(level) * info_.array_layers + layer] = true;
}

Result<std::shared_ptr<ImageView>> ImageView::create(std::shared_ptr<Image> image,
                                                     const ImageViewCreateInfo& info) {
    // A view with no range covers every level and layer of the image.
    const VkImageSubresourceRange range = info.range.value_or(image->whole_range());
    // Compared without adding base and count, which could wrap around.
    const auto outside = [](uint32_t base, uint32_t count, uint32_t total) {
        // Example: base 2, count 3, total 4 gives 3 > 2, so the range is outside. Base 4 with
        // count 0 passes.
        return base > total || count > total - base;
    };
    if (outside(range.baseMipLevel, range.levelCount, image->mip_levels()) ||
        outside(range.baseArrayLayer, range.layerCount, image->array_layers())) {
        return refuse("create_image_view", "the range lies outside the image");
    }
    auto create = structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    create.image = image->handle();
    create.viewType = info.type;
    // The view's format falls back to the image's format. The resolved value is what the ImageView
    // keeps.
    create.format = info.format.value_or(image->format());
    create.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                         VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    create.subresourceRange = range;
    VkImageView handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreateImageView(image->device()->handle(), &create, nullptr, &handle),
                       "vkCreateImageView");
        !r) {
        return r.take_error();
    }
    const VkFormat format = create.format;
    return std::shared_ptr<ImageView>(new ImageView(std::move(image), handle, range, format));
}

// image_ keeps the image, and through it the device, alive until the view has been destroyed.
ImageView::~ImageView() {
    vkDestroyImageView(image_->device()->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
