#pragma once

// One swapchain per rendered view behind one interface, so that the render routine treats the
// desktop window and each eye of the headset alike; and the choices a window swapchain is made
// with.
//
// Image layouts: every swapchain image has a resting layout, the layout it is in between command
// buffers. Window images rest in PRESENT_SRC_KHR (presentation needs it); headset images rest in
// COLOR_ATTACHMENT_OPTIMAL (the runtime hands them over and takes them back in it). The render
// pass takes the image from UNDEFINED (it is cleared) to COLOR_ATTACHMENT_OPTIMAL, and the command
// buffer returns it to its resting layout.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <openxr/openxr.h>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/framebuffer.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/queue.hpp"

namespace brisolet::swapchain {

class XrSwapchain;

/// An acquired image: its index, the GPU work to wait for before using it, and whether the
/// swapchain no longer matches its surface exactly (it should be re-created soon).
struct AcquiredIndex {
    std::uint32_t index = 0;
    vk::GpuFuture future;
    bool suboptimal = false;
};

/// How a presentation went.
enum class PresentStatus { Presented, Suboptimal, OutOfDate };

/// The GPU work after a presentation, which the next submission must follow, and how it went.
struct Presented {
    vk::GpuFuture future;
    PresentStatus status = PresentStatus::Presented;
};

/// The outcome of a re-creation that Vulkan did not refuse.
enum class Recreation { Done, UnsupportedDimensions };

class Swapchain {
  public:
    virtual ~Swapchain() = default;

    /// The images, in index order, each viewed whole as a colour attachment.
    virtual const std::vector<std::shared_ptr<vk::ImageView>>& images() const = 0;
    /// The next image to draw into. An out-of-date window swapchain gives an error whose result is
    /// VK_ERROR_OUT_OF_DATE_KHR.
    virtual vk::Result<AcquiredIndex> acquire_next_image_index() = 0;
    /// A new swapchain of `dimensions` (width, height) in place of this one, all else alike.
    virtual vk::Result<Recreation> recreate_with_dimension(
        std::array<std::uint32_t, 2> dimensions) = 0;
    virtual std::array<std::uint32_t, 2> dimensions() const = 0;
    virtual VkFormat format() const = 0;
    /// Submits `future` (which holds the view's drawing) and shows image `index` after it. The
    /// returned future still orders the next submission after the drawing.
    virtual vk::Result<Presented> present(vk::GpuFuture future,
                                          const std::shared_ptr<vk::Queue>& queue,
                                          std::uint32_t index) = 0;
    /// The headset swapchain behind this interface, or null.
    virtual XrSwapchain* downcast_xr() { return nullptr; }
    /// Ends the use of the acquired image once its drawing is submitted (the headset releases it).
    virtual void finish_rendering() {}
    virtual const std::shared_ptr<vk::Device>& device() const = 0;
};

/// Surface formats in order of preference: R8G8B8(A8)_SRGB, then B8G8R8(A8)_SRGB, then all others;
/// true when `a` comes strictly before `b`.
bool swapchain_format_compare(const VkSurfaceFormatKHR& a, const VkSurfaceFormatKHR& b);
/// The window's format: B8G8R8A8_SRGB, the headset's format, wherever the surface offers it, so
/// that the window and the eyes can share one render pass; otherwise the first of the surface's
/// formats in `swapchain_format_compare` order (ties keep the surface's order).
VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> offered);
/// IMMEDIATE where offered, else MAILBOX, else FIFO, which every surface offers: the window never
/// holds the frame loop to the display's refresh where the surface lets it run free.
VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> offered);
/// The first of OPAQUE, PRE_MULTIPLIED, POST_MULTIPLIED and INHERIT that the surface supports.
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);
/// The usages of the surface's images that the format also supports on this device.
VkImageUsageFlags window_image_usage(VkImageUsageFlags surface_usage,
                                     VkFormatFeatureFlags format_features);
/// The surface's current extent when it reports one, else the window's size.
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities,
                         std::array<std::uint32_t, 2> window_size);
/// The present mode a window swapchain was made with; none for a headset swapchain.
std::optional<VkPresentModeKHR> present_mode(const Swapchain& swapchain);
/// The OpenXR swapchain usage flags of a Vulkan image usage; transient and input attachment use
/// have no counterpart and are dropped.
XrSwapchainUsageFlags xr_from_vk_usage(VkImageUsageFlags usage);

}  // namespace brisolet::swapchain

namespace brisolet {

/// A view's swapchain with the framebuffers built on its images.
struct ViewSwapchain {
    /// Prints "format: <format>".
    explicit ViewSwapchain(std::unique_ptr<swapchain::Swapchain> swapchain);

    std::unique_ptr<swapchain::Swapchain> swapchain;
    /// One per swapchain image; absent until the render routine builds them.
    std::optional<std::vector<std::shared_ptr<vk::Framebuffer>>> framebuffers;
    /// Set when the images no longer suit the window; the render routine then re-creates the
    /// swapchain before its next use.
    bool stale = false;

    /// What the host does when the window's size changed: drops the framebuffers and marks the
    /// swapchain stale.
    void mark_stale() {
        framebuffers.reset();
        stale = true;
    }
};

}  // namespace brisolet
