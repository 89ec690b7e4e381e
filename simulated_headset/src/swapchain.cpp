// Swapchains: images made on the client's device, handed out in COLOR_ATTACHMENT_OPTIMAL and
// expected back in it. Images are acquired in turn, waited for and released oldest first.
#include <algorithm>
#include <array>

#include "api.hpp"
#include "runtime.hpp"

namespace simulated_headset::api {
namespace {

// create_swapchain ORs together the Vulkan usage of every OpenXR bit the client requested.
constexpr std::array<std::pair<XrSwapchainUsageFlags, VkImageUsageFlags>, 6> usage_bits = {{
    {XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
    {XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT},
    {XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT, VK_IMAGE_USAGE_STORAGE_BIT},
    {XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_USAGE_TRANSFER_SRC_BIT},
    {XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT, VK_IMAGE_USAGE_TRANSFER_DST_BIT},
    {XR_SWAPCHAIN_USAGE_SAMPLED_BIT, VK_IMAGE_USAGE_SAMPLED_BIT},
}};
constexpr XrSwapchainUsageFlags known_usage = 0x7F;  // the bits above and MUTABLE_FORMAT

}  // namespace

XrResult XRAPI_CALL enumerate_swapchain_formats(XrSession session, uint32_t capacity,
                                                uint32_t* count, int64_t* formats) {
    std::lock_guard lock(runtime().mutex);
    const Session* s = find_session(session, "xrEnumerateSwapchainFormats");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // The formats come from the session's Gpu, opened in create_session on the client's device, so
    // the list depends on that device.
    const std::vector<int64_t>& offered = s->gpu->formats();
    return two_call(capacity, count, formats != nullptr, static_cast<uint32_t>(offered.size()),
                    [&](uint32_t i) {
                        formats[i] = offered[i];
                        return XR_SUCCESS;
                    });
}

XrResult XRAPI_CALL create_swapchain(XrSession session, const XrSwapchainCreateInfo* info,
                                     XrSwapchain* swapchain) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Session* s = find_session(session, "xrCreateSwapchain");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Unknown usage bits and createFlags above 0x3 count as malformed, while a non-zero
    // createFlags within that range reaches the FEATURE_UNSUPPORTED answer below.
    if (info == nullptr || swapchain == nullptr || info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO ||
        (info->usageFlags & ~known_usage) != 0 || info->createFlags > 0x3) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Neither protected nor static images are offered.
    if (info->createFlags != 0 || info->faceCount == 6) {
        return XR_ERROR_FEATURE_UNSUPPORTED;
    }
    const std::vector<int64_t>& offered = s->gpu->formats();
    // The format is checked before the size, so an unsupported format is reported even if the size
    // is also wrong.
    if (std::find(offered.begin(), offered.end(), info->format) == offered.end()) {
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    }
    // One sample, one face, at least one layer and one mip, and sides from 1 to max_image_side:
    // 4096 wide passes, 4097 fails.
    if (info->sampleCount != 1 || info->faceCount != 1 || info->width == 0 || info->height == 0 ||
        info->width > max_image_side || info->height > max_image_side || info->arraySize == 0 ||
        info->mipCount == 0) {
        return XR_ERROR_VALIDATION_FAILURE;
    }

    // For example, SAMPLED and TRANSFER_DST become VK_IMAGE_USAGE_SAMPLED_BIT and
    // VK_IMAGE_USAGE_TRANSFER_DST_BIT.
    VkImageUsageFlags wanted = 0;
    for (const auto& [xr, vk] : usage_bits) {
        if (info->usageFlags & xr) {
            wanted |= vk;
        }
    }
    const auto format = static_cast<VkFormat>(info->format);
    // A usage the format cannot carry (storage on an sRGB format) is left out rather than refused:
    // clients ask for every usage without using them all. The runtime itself renders nothing but
    // hands images over as colour attachments and copies from them.
    const VkImageUsageFlags usage = s->gpu->usable(format, wanted) |
                                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // MUTABLE_FORMAT has no entry in usage_bits; it becomes an image create flag instead.
    const VkImageCreateFlags flags = (info->usageFlags & XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT)
                                         ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT
                                         : 0;

    // The image list starts empty and create_images fills made.images.
    Swapchain made{session, format, info->width, info->height, info->arraySize, {}, {}, 0, {}};
    // If create_images fails, no handle is made and nothing is stored.
    if (XrResult result =
            s->gpu->create_images({format, info->width, info->height, info->arraySize,
                                   info->mipCount, usage, flags, images_per_swapchain},
                                  made.images);
        result != XR_SUCCESS) {
        return result;
    }
    // The handle is allocated only once the images exist, so a failed creation uses no handle.
    const XrSwapchain handle = r.new_handle<XrSwapchain>();
    r.instance->swapchains.emplace(handle, std::move(made));
    *swapchain = handle;
    return XR_SUCCESS;
}

XrResult XRAPI_CALL destroy_swapchain(XrSwapchain swapchain) {
    std::lock_guard lock(runtime().mutex);
    if (find_swapchain(swapchain, "xrDestroySwapchain") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    runtime().instance->destroy_swapchain(swapchain);
    return XR_SUCCESS;
}

XrResult XRAPI_CALL enumerate_swapchain_images(XrSwapchain swapchain, uint32_t capacity,
                                               uint32_t* count,
                                               XrSwapchainImageBaseHeader* images) {
    std::lock_guard lock(runtime().mutex);
    const Swapchain* s = find_swapchain(swapchain, "xrEnumerateSwapchainImages");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // The caller's array is treated as Vulkan images, and each element's type is checked before
    // its image is written.
    auto* vulkan_images = reinterpret_cast<XrSwapchainImageVulkanKHR*>(images);
    return two_call(capacity, count, images != nullptr, static_cast<uint32_t>(s->images.size()),
                    [&](uint32_t i) {
                        if (vulkan_images[i].type != XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR) {
                            return XR_ERROR_VALIDATION_FAILURE;
                        }
                        vulkan_images[i].image = s->images[i].image;
                        return XR_SUCCESS;
                    });
}

XrResult XRAPI_CALL acquire_swapchain_image(XrSwapchain swapchain,
                                            const XrSwapchainImageAcquireInfo* info,
                                            uint32_t* index) {
    std::lock_guard lock(runtime().mutex);
    Swapchain* s = find_swapchain(swapchain, "xrAcquireSwapchainImage");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (index == nullptr ||
        (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO)) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Every image is already held, so acquiring again would hand out one that is still in use.
    if (s->acquired.size() == s->images.size()) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    *index = s->next_index;
    // The queue keeps the order of acquisition, and each entry starts out not yet waited.
    s->acquired.push_back({s->next_index, false});
    // Indices go round in turn: with 3 images they run 0, 1, 2, 0; because releases are oldest
    // first, next_index lands on an image already released.
    s->next_index = (s->next_index + 1) % static_cast<uint32_t>(s->images.size());
    return XR_SUCCESS;
}

XrResult XRAPI_CALL wait_swapchain_image(XrSwapchain swapchain,
                                         const XrSwapchainImageWaitInfo* info) {
    std::lock_guard lock(runtime().mutex);
    Swapchain* s = find_swapchain(swapchain, "xrWaitSwapchainImage");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // The runtime never reads an image while the client holds it, so an acquired image is ready.
    for (Swapchain::Acquired& a : s->acquired) {
        if (!a.waited) {
            a.waited = true;
            return XR_SUCCESS;
        }
    }
    return XR_ERROR_CALL_ORDER_INVALID;
}

XrResult XRAPI_CALL release_swapchain_image(XrSwapchain swapchain,
                                            const XrSwapchainImageReleaseInfo* info) {
    std::lock_guard lock(runtime().mutex);
    Swapchain* s = find_swapchain(swapchain, "xrReleaseSwapchainImage");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Release takes the oldest acquisition and needs it to have been waited, which enforces
    // acquire, then wait, then release for each image.
    if (s->acquired.empty() || !s->acquired.front().waited) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    // Holds the index of the image given back most recently.
    s->last_released = s->acquired.front().index;
    s->acquired.pop_front();
    return XR_SUCCESS;
}

}  // namespace simulated_headset::api
