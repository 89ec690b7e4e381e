#include "brisolet/swapchain.hpp"

#include <algorithm>
#include <vector>

namespace brisolet::swapchain {

namespace {

int format_rank(VkFormat format) {
    switch (format) {
        case VK_FORMAT_R8G8B8_SRGB:
        case VK_FORMAT_R8G8B8A8_SRGB:
            return 0;
        case VK_FORMAT_B8G8R8_SRGB:
        case VK_FORMAT_B8G8R8A8_SRGB:
            return 1;
        default:
            return 2;
    }
}

/// The format the headset's swapchains always have.
constexpr VkFormat headset_format = VK_FORMAT_B8G8R8A8_SRGB;

}  // namespace

bool swapchain_format_compare(const VkSurfaceFormatKHR& a, const VkSurfaceFormatKHR& b) {
    return format_rank(a.format) < format_rank(b.format);
}

VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> offered) {
    for (const auto& format : offered) {
        if (format.format == headset_format) {
            return format;
        }
    }
    std::vector<VkSurfaceFormatKHR> sorted(offered.begin(), offered.end());
    std::stable_sort(sorted.begin(), sorted.end(), swapchain_format_compare);
    return sorted.empty()
               ? VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
               : sorted.front();
}

VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> offered) {
    // The window's acquire and present run on the thread that also runs the headset's frames, so
    // a mode that waits for the display's refresh (FIFO) would hold the headset to the desktop's
    // rate, or stall it while the compositor sends a hidden window no frame callbacks. MAILBOX
    // never waits for the display; FIFO is the last resort, which every surface offers.
    for (VkPresentModeKHR mode : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
        if (std::find(offered.begin(), offered.end(), mode) != offered.end()) {
            return mode;
        }
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
    for (VkCompositeAlphaFlagBitsKHR mode :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR}) {
        if (supported & mode) {
            return mode;
        }
    }
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

VkImageUsageFlags window_image_usage(VkImageUsageFlags surface_usage,
                                     VkFormatFeatureFlags format_features) {
    // Each usage with the format feature it needs. Transient attachments cannot be presented, and
    // an image of that usage may have no other.
    struct Need {
        VkImageUsageFlagBits usage;
        VkFormatFeatureFlags features;
    };
    constexpr Need needs[] = {
        {VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT},
        {VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_FORMAT_FEATURE_TRANSFER_DST_BIT},
        {VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT},
        {VK_IMAGE_USAGE_STORAGE_BIT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT},
        {VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT},
        {VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
         VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT},
        {VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT,
         VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT},
    };
    VkImageUsageFlags usage = 0;
    for (const Need& need : needs) {
        if ((surface_usage & need.usage) && (format_features & need.features)) {
            usage |= need.usage;
        }
    }
    return usage;
}

VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities,
                         std::array<std::uint32_t, 2> window_size) {
    if (capabilities.currentExtent.width != 0xFFFFFFFF ||
        capabilities.currentExtent.height != 0xFFFFFFFF) {
        return capabilities.currentExtent;
    }
    return {window_size[0], window_size[1]};
}

XrSwapchainUsageFlags xr_from_vk_usage(VkImageUsageFlags usage) {
    XrSwapchainUsageFlags flags = 0;
    if (usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
        flags |= XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    if (usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)
        flags |= XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (usage & VK_IMAGE_USAGE_STORAGE_BIT)
        flags |= XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT;
    if (usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
        flags |= XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT;
    if (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT)
        flags |= XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
    if (usage & VK_IMAGE_USAGE_SAMPLED_BIT)
        flags |= XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    return flags;
}

}  // namespace brisolet::swapchain
