#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "openxr.hpp"

// The runtime's side of the Vulkan binding: swapchain images made on the client's device, the
// layout hand-over and the read-back of submitted images. All work goes to the binding's queue
// after whatever the client submitted there, and the runtime waits for it before returning.
namespace simulated_headset {

/// Vulkan versions the runtime works with: it needs nothing beyond Vulkan 1.0, and has been run on
/// every 1.3 patch release the platform ships.
inline constexpr XrVersion vulkan_min_version = XR_MAKE_VERSION(1, 0, 0);
inline constexpr XrVersion vulkan_max_version = XR_MAKE_VERSION(1, 3, 4095);

/// The first physical device of `instance` whose API version lies in the range above, the rule the
/// client applies when it picks its own device.
XrResult find_graphics_device(VkInstance instance, VkPhysicalDevice& device);

struct GpuImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

struct ImageRequest {
    VkFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t array_size;
    uint32_t mip_count;
    VkImageUsageFlags usage;
    VkImageCreateFlags flags;
    uint32_t count;
};

/// One rectangle of one array layer (mip level 0) of an image resting in COLOR_ATTACHMENT_OPTIMAL.
struct CopyRegion {
    VkImage image;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t layer;
};

class Gpu {
  public:
    /// Fails with XR_ERROR_GRAPHICS_DEVICE_INVALID when the binding does not name a usable device
    /// and queue.
    static XrResult open(const XrGraphicsBindingVulkanKHR& binding, std::unique_ptr<Gpu>& gpu);
    ~Gpu();
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;

    /// The swapchain formats the device can render to, the preferred first. Each has 4-byte texels.
    const std::vector<int64_t>& formats() const { return formats_; }

    /// `wanted` without the usages the format cannot carry on this device.
    VkImageUsageFlags usable(VkFormat format, VkImageUsageFlags wanted) const;

    /// Creates the images, each in its own memory, and moves them to COLOR_ATTACHMENT_OPTIMAL.
    XrResult create_images(const ImageRequest& request, std::vector<GpuImage>& images);
    void destroy_images(std::vector<GpuImage>& images);

    /// Copies each region into `pixels` (its texels as stored, rows packed, regions one after the
    /// other) once everything submitted so far has run; images go back to COLOR_ATTACHMENT_OPTIMAL.
    XrResult read_back(std::span<const CopyRegion> regions, std::vector<std::byte>& pixels);

  private:
    struct Functions;
    Gpu();
    /// Records with `record`, submits on the binding's queue and waits for the work to finish.
    XrResult run(const std::function<void(VkCommandBuffer)>& record);
    bool memory_type(uint32_t allowed, VkMemoryPropertyFlags required,
                     VkMemoryPropertyFlags preferred, uint32_t& index) const;
    XrResult reserve_read_back(VkDeviceSize size);
    void release_read_back();

    std::unique_ptr<Functions> vk_;
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_{};
    std::vector<int64_t> formats_;
    VkBuffer read_back_buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory read_back_memory_ = VK_NULL_HANDLE;
    VkDeviceSize read_back_size_ = 0;
    bool read_back_coherent_ = false;
    void* read_back_mapping_ = nullptr;
};

}  // namespace simulated_headset
