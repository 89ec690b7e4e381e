/*
 * Wraps an OpenXR swapchain for one eye as a Swapchain of Vulkan image views. The constructor
 * creates the runtime swapchain, lists its Vulkan images in two calls and wraps each image in a
 * view. After that, acquire_next_image_index and finish_rendering must alternate; an atomic flag
 * enforces this by stopping the program on a repeated call. Each OpenXR call passes through
 * xr::check.
 */
#include "swapchain/headset.hpp"

#include "fatal/stop.hpp"
#include "xr/check.hpp"

namespace brisolet::swapchain {

XrSwapchain::XrSwapchain(std::shared_ptr<vk::Device> device, std::shared_ptr<xr::Session> session,
                         std::array<std::uint32_t, 2> dimensions, std::uint32_t array_layers,
                         VkImageUsageFlags usage, std::uint32_t sample_count)
    : device_(std::move(device)), session_(std::move(session)), dimensions_(dimensions) {
    auto info = xr::typed<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
    // Vulkan usage bits that have no OpenXR counterpart, such as input attachment, are left out of
    // the runtime's usage flags.
    info.usageFlags = xr_from_vk_usage(usage);
    info.format = image_format;
    info.sampleCount = sample_count;
    info.width = dimensions[0];
    info.height = dimensions[1];
    info.faceCount = 1;
    info.arraySize = array_layers;
    info.mipCount = 1;
    xr::check(xrCreateSwapchain(session_->handle(), &info, &handle_), "xrCreateSwapchain");

    uint32_t count = 0;
    // The first call only asks for the count. Every element of the second call's array carries the
    // Vulkan image type tag, so the runtime can write Vulkan image handles through the base-header
    // pointer.
    xr::check(xrEnumerateSwapchainImages(handle_, 0, &count, nullptr),
              "xrEnumerateSwapchainImages");
    std::vector<XrSwapchainImageVulkanKHR> raw(
        count, xr::typed<XrSwapchainImageVulkanKHR>(XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR));
    xr::check(xrEnumerateSwapchainImages(handle_, count, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(raw.data())),
              "xrEnumerateSwapchainImages");
    vk::ImageCreateInfo image_info;
    image_info.format = image_format;
    image_info.extent = {dimensions[0], dimensions[1], 1};
    image_info.array_layers = array_layers;
    image_info.usage = usage;
    image_info.resting_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    for (uint32_t i = 0; i < count; ++i) {
        // The runtime owns the image; the renderer only views it, at level 0, layer 0.
        auto image = vk::Image::from_raw(device_, raw[i].image, image_info);
        vk::ImageViewCreateInfo view_info;
        view_info.range = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        auto view = vk::ImageView::create(std::move(image), view_info);
        // Running out of memory is reported through vk::stop_with; any other failure to create a
        // view stops the program with the error's text.
        if (!view) {
            if (view.error().is_out_of_memory()) {
                vk::stop_with(view.error());
            }
            fatal::stop("Could not create swapchain view: " + view.error().to_string());
        }
        images_.push_back(std::move(view).value());
    }
}

XrSwapchain::~XrSwapchain() {
    // The views go before the images they show, which go with the swapchain; the session, held
    // until now, after it.
    images_.clear();
    xrDestroySwapchain(handle_);
}

vk::Result<AcquiredIndex> XrSwapchain::acquire_next_image_index() {
    // exchange sets the flag and returns its old value, so a second acquire before
    // finish_rendering stops the program.
    if (acquired_.exchange(true)) {
        fatal::stop("Swapchain image already acquired, call `finish_rendering` first.");
    }
    uint32_t index = 0;
    auto acquire = xr::typed<XrSwapchainImageAcquireInfo>(XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO);
    xr::check(xrAcquireSwapchainImage(handle_, &acquire, &index), "xrAcquireSwapchainImage");
    auto wait = xr::typed<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = XR_INFINITE_DURATION;
    // The wait uses an infinite timeout, so by the time it returns the image can be written to.
    // That is why the returned future is already complete and the suboptimal flag is false.
    xr::check(xrWaitSwapchainImage(handle_, &wait), "xrWaitSwapchainImage");
    return AcquiredIndex{index, vk::GpuFuture::now(device_), false};
}

void XrSwapchain::finish_rendering() {
    // Clearing the flag returns its old value, so a release with no acquired image stops the
    // program.
    if (!acquired_.exchange(false)) {
        fatal::stop("Swapchain image already released.");
    }
    auto release = xr::typed<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
    xr::check(xrReleaseSwapchainImage(handle_, &release), "xrReleaseSwapchainImage");
}

}  // namespace brisolet::swapchain
