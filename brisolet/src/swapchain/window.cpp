/*
 * Builds and drives the window's Vulkan swapchain. create_window_swapchain queries the surface's
 * capabilities, formats and present modes, picks parameters with the swapchain choice functions
 * and creates a VkSwapchain. VkSwapchain::create makes a new generation on every resize and moves
 * the old one to a retired list. present() has the frame's GPU future signal the image's present
 * semaphore, flushes the future and presents. The flushed submission then becomes the guard that
 * frees retired generations once it has finished.
 */
#include "swapchain/window.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "brisolet/vk/format.hpp"
#include "brisolet/vk/semaphore.hpp"
#include "brisolet/vk/structure.hpp"
#include "fatal/stop.hpp"

namespace brisolet::swapchain {

namespace {

/// Owner of one VkSwapchainKHR. Each image of it holds this owner, so the swapchain lives as long
/// as any command buffer that uses one of its images.
class Handle {
  public:
    // Keeps the device so that it outlives the swapchain, whose destruction needs the device
    // handle.
    Handle(std::shared_ptr<vk::Device> device, VkSwapchainKHR handle)
        : device_(std::move(device)), handle_(handle) {}
    ~Handle() { vkDestroySwapchainKHR(device_->handle(), handle_, nullptr); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    VkSwapchainKHR get() const { return handle_; }

  private:
    std::shared_ptr<vk::Device> device_;
    VkSwapchainKHR handle_;
};

/// One swapchain with its images and the semaphore each image's presentation waits for. A
/// presentation semaphore is used again only when its image has been acquired again, which
/// proves that the presentation that waited for it has begun.
struct Generation {
    // Shared with every image made from this swapchain, so the VkSwapchainKHR is destroyed only
    // after the last of these holders lets go.
    std::shared_ptr<Handle> handle;
    std::vector<std::shared_ptr<vk::ImageView>> images;
    // Follows the same order as images: the presentation of images[i] waits for
    // present_semaphores[i].
    std::vector<std::shared_ptr<vk::Semaphore>> present_semaphores;
};

/// A replaced swapchain and the first submission made after it was replaced: once that has
/// finished, so has every frame that drew into the old images.
struct Retired {
    Generation generation;
    // Stays null from retirement until the next present supplies a submission.
    std::shared_ptr<vk::Submission> after;
};

// Chosen once in create_window_swapchain and reused unchanged by every call to create().
struct Parameters {
    VkSurfaceFormatKHR format{};
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR composite_alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    VkImageUsageFlags usage = 0;
    uint32_t image_count = 0;
    uint32_t queue_family = 0;
};

// Any failure stops the program instead of returning an error.
VkSurfaceCapabilitiesKHR capabilities_of(VkPhysicalDevice physical_device, VkSurfaceKHR surface) {
    VkSurfaceCapabilitiesKHR capabilities{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &capabilities) !=
        VK_SUCCESS) {
        fatal::stop("Failed to retrieve surface capabilities.");
    }
    return capabilities;
}

// Calls the query once for the count and once to fill. The final resize drops any slots the second
// call did not write.
template <typename T, typename Query>
std::vector<T> enumerate(Query&& query) {
    uint32_t count = 0;
    query(&count, static_cast<T*>(nullptr));
    std::vector<T> values(count);
    query(&count, values.data());
    values.resize(count);
    return values;
}

class VkSwapchain final : public Swapchain {
  public:
    VkSwapchain(std::shared_ptr<vk::Device> device, std::shared_ptr<WindowSurface> surface,
                Parameters parameters)
        : device_(std::move(device)), surface_(std::move(surface)), parameters_(parameters) {}

    /// Creates a swapchain of `extent` in place of the current one (if any).
    vk::Result<void> create(VkExtent2D extent) {
        auto info =
            vk::structure<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
        info.surface = surface_->surface();
        info.minImageCount = parameters_.image_count;
        info.imageFormat = parameters_.format.format;
        info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        info.imageUsage = parameters_.usage;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
        info.compositeAlpha = parameters_.composite_alpha;
        info.presentMode = parameters_.present_mode;
        info.clipped = VK_TRUE;
        // Names the current swapchain as the one being replaced. Its Handle still stays alive in
        // retired_ until a later submission guarding it has finished.
        info.oldSwapchain = current_.handle ? current_.handle->get() : VK_NULL_HANDLE;
        VkSwapchainKHR handle = VK_NULL_HANDLE;
        // On failure current_ is left as it was and nothing is retired.
        if (auto r = vk::check(vkCreateSwapchainKHR(device_->handle(), &info, nullptr, &handle),
                               "vkCreateSwapchainKHR");
            !r) {
            return r;
        }
        Generation next;
        // Wrapping the handle right away means an early return below destroys the new swapchain,
        // once next and any views made so far go out of scope.
        next.handle = std::make_shared<Handle>(device_, handle);
        const auto raw = enumerate<VkImage>([&](uint32_t* count, VkImage* images) {
            return vkGetSwapchainImagesKHR(device_->handle(), handle, count, images);
        });
        vk::ImageCreateInfo image_info;
        image_info.format = parameters_.format.format;
        image_info.extent = {extent.width, extent.height, 1};
        image_info.usage = parameters_.usage;
        image_info.resting_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        // Each image gets one view and one semaphore, so the two lists stay aligned by index.
        for (VkImage image : raw) {
            auto view =
                vk::ImageView::whole(vk::Image::from_raw(device_, image, image_info, next.handle));
            if (!view) {
                return view.take_error();
            }
            next.images.push_back(std::move(view).value());
            auto semaphore = vk::Semaphore::create(device_);
            if (!semaphore) {
                return semaphore.take_error();
            }
            next.present_semaphores.push_back(std::move(semaphore).value());
        }
        // On the first creation there is no current handle, so nothing is retired. A retired
        // generation has no guard until the next present.
        if (current_.handle) {
            retired_.push_back(Retired{std::move(current_), nullptr});
        }
        current_ = std::move(next);
        extent_ = extent;
        return {};
    }

    const std::vector<std::shared_ptr<vk::ImageView>>& images() const override {
        return current_.images;
    }

    vk::Result<AcquiredIndex> acquire_next_image_index() override {
        // A new semaphore for every acquire is handed over to the returned future.
        auto semaphore = vk::Semaphore::create(device_);
        if (!semaphore) {
            return semaphore.take_error();
        }
        uint32_t index = 0;
        const VkResult result =
            vkAcquireNextImageKHR(device_->handle(), current_.handle->get(), UINT64_MAX,
                                  semaphore.value()->handle(), VK_NULL_HANDLE, &index);
        // A suboptimal acquire still yields a usable image and is reported through the flag. Out
        // of date and every other failure return an error.
        if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
            return vk::check(result, "vkAcquireNextImageKHR").take_error();
        }
        return AcquiredIndex{index,
                             vk::GpuFuture::from_semaphore(device_, std::move(semaphore).value()),
                             result == VK_SUBOPTIMAL_KHR};
    }

    vk::Result<Recreation> recreate_with_dimension(
        std::array<std::uint32_t, 2> dimensions) override {
        // Capabilities are read again on each call because the allowed extents follow the window.
        // A minimised 0×0 window gives UnsupportedDimensions, and the current swapchain is left
        // untouched.
        const auto capabilities = capabilities_of(device_->physical_device(), surface_->surface());
        const auto& low = capabilities.minImageExtent;
        const auto& high = capabilities.maxImageExtent;
        if (dimensions[0] == 0 || dimensions[1] == 0 || dimensions[0] < low.width ||
            dimensions[0] > high.width || dimensions[1] < low.height ||
            dimensions[1] > high.height) {
            return Recreation::UnsupportedDimensions;
        }
        if (auto r = create({dimensions[0], dimensions[1]}); !r) {
            return r.take_error();
        }
        return Recreation::Done;
    }

    std::array<std::uint32_t, 2> dimensions() const override {
        return {extent_.width, extent_.height};
    }
    VkFormat format() const override { return parameters_.format.format; }

    vk::Result<Presented> present(vk::GpuFuture future, const std::shared_ptr<vk::Queue>& queue,
                                  std::uint32_t index) override {
        if (index >= current_.images.size()) {
            return vk::refuse("present", "image " + std::to_string(index) + " does not exist");
        }
        const auto& semaphore = current_.present_semaphores[index];
        // The frame's work also signals this image's semaphore and is flushed with a fence. This
        // submits the signal before the presentation that waits for it.
        if (auto r = future.also_signal(semaphore); !r) {
            return r.take_error();
        }
        auto flushed = std::move(future).then_signal_fence_and_flush();
        if (!flushed) {
            return flushed.take_error();
        }
        auto info = vk::structure<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &semaphore->handle_ref();
        // Copied into a local because pSwapchains needs an address.
        const VkSwapchainKHR handle = current_.handle->get();
        info.swapchainCount = 1;
        info.pSwapchains = &handle;
        info.pImageIndices = &index;
        const VkResult result =
            queue->with_lock([&](VkQueue q) { return vkQueuePresentKHR(q, &info); });
        // The wait is carried out even when the presentation is refused as out of date.
        semaphore->mark_waited();
        // The submission just flushed guards any generations retired since the last present, and
        // finished guards free their generations.
        release_retired(flushed->last_submission());
        switch (result) {
            case VK_SUCCESS:
                return Presented{std::move(flushed).value(), PresentStatus::Presented};
            case VK_SUBOPTIMAL_KHR:
                return Presented{std::move(flushed).value(), PresentStatus::Suboptimal};
            // Out of date still returns the flushed future together with its status; only the
            // other failures become errors.
            case VK_ERROR_OUT_OF_DATE_KHR:
                return Presented{std::move(flushed).value(), PresentStatus::OutOfDate};
            default:
                return vk::check(result, "vkQueuePresentKHR").take_error();
        }
    }

    const std::shared_ptr<vk::Device>& device() const override { return device_; }
    VkPresentModeKHR present_mode() const { return parameters_.present_mode; }

  private:
    /// Gives the replaced swapchains that are not yet guarded the newest submission as guard, and
    /// releases those whose guard has finished.
    void release_retired(const std::shared_ptr<vk::Submission>& newest) {
        for (auto& retired : retired_) {
            if (!retired.after) {
                retired.after = newest;
            }
        }
        // Unguarded entries are never erased; they keep their generation until a later present.
        std::erase_if(retired_, [](const Retired& retired) {
            return retired.after && retired.after->is_finished();
        });
    }

    std::shared_ptr<vk::Device> device_;
    std::shared_ptr<WindowSurface> surface_;
    Parameters parameters_;
    Generation current_;
    VkExtent2D extent_{};
    std::vector<Retired> retired_;
};

}  // namespace

std::unique_ptr<Swapchain> create_window_swapchain(const std::shared_ptr<vk::Device>& device,
                                                   const std::shared_ptr<vk::Queue>& queue,
                                                   std::shared_ptr<WindowSurface> surface) {
    const VkPhysicalDevice physical_device = device->physical_device();
    const auto window_size = surface->inner_size(physical_device);
    // A zero-sized window stops the program, because no swapchain could be made for it.
    if (window_size[0] == 0) {
        fatal::stop("The width of the window must not be 0.");
    }
    if (window_size[1] == 0) {
        fatal::stop("The height of the window must not be 0.");
    }
    const VkSurfaceKHR handle = surface->surface();
    const auto capabilities = capabilities_of(physical_device, handle);

    Parameters parameters;
    parameters.composite_alpha = choose_composite_alpha(capabilities.supportedCompositeAlpha);
    // Uses the surface's current extent unless both sides hold 0xFFFFFFFF, in which case the
    // window size is used. A current extent of 0 is still possible, and the check below catches
    // it.
    const VkExtent2D extent = choose_extent(capabilities, window_size);
    if (extent.width == 0 || extent.height == 0) {
        fatal::stop(extent.width == 0 ? "The width of the window must not be 0."
                                      : "The height of the window must not be 0.");
    }

    const auto formats = enumerate<VkSurfaceFormatKHR>([&](uint32_t* count, auto* values) {
        return vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, handle, count, values);
    });
    std::string names;
    for (const auto& format : formats) {
        // Prints the names separated by ", ", with no separator before the first name.
        names += (names.empty() ? "" : ", ") + vk::format_name(format.format);
    }
    std::printf("Supported formats: [%s]\n", names.c_str());
    parameters.format = choose_surface_format(formats);

    // Asks for the surface's minimum image count; a minimum of 0 stops the program.
    if (capabilities.minImageCount == 0) {
        fatal::stop("Invalid swapchaing image count.");
    }
    parameters.image_count = capabilities.minImageCount;
    // Keeps only usages that the surface supports and that the chosen format's optimal-tiling
    // features allow.
    parameters.usage =
        window_image_usage(capabilities.supportedUsageFlags,
                           device->optimal_tiling_features(parameters.format.format));
    const auto modes = enumerate<VkPresentModeKHR>([&](uint32_t* count, auto* values) {
        return vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, handle, count, values);
    });
    parameters.present_mode = choose_present_mode(modes);
    parameters.queue_family = queue->family();

    auto swapchain = std::make_unique<VkSwapchain>(device, std::move(surface), parameters);
    // Failure to make the first swapchain stops the program.
    if (!swapchain->create(extent)) {
        fatal::stop("failed to create swapchain");
    }
    return swapchain;
}

std::optional<VkPresentModeKHR> present_mode(const Swapchain& swapchain) {
    // Only window swapchains have a present mode; the cast fails for any other kind, such as a
    // headset swapchain, which gives nullopt.
    if (const auto* window = dynamic_cast<const VkSwapchain*>(&swapchain)) {
        return window->present_mode();
    }
    return std::nullopt;
}

}  // namespace brisolet::swapchain
