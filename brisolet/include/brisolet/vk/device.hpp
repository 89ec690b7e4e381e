#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "brisolet/vk/error.hpp"
#include "brisolet/vk/instance.hpp"
#include "brisolet/vk/memory.hpp"

namespace brisolet::vk {

class Queue;

/// Queues wanted from one family at device creation.
struct QueueRequest {
    uint32_t family = 0;
    /// One priority per queue.
    std::vector<float> priorities;
};

/// What `Device::create` makes: the device and its queues in request order.
struct CreatedDevice {
    std::shared_ptr<class Device> device;
    std::vector<std::shared_ptr<Queue>> queues;
};

/// Owner of a VkDevice, shared by every object made on it. Also keeps the device-wide recyclers
/// (command pools, fences, semaphores) and the memory allocator.
class Device : public std::enable_shared_from_this<Device> {
  public:
    /// Requests for the same family are merged into one VkDeviceQueueCreateInfo, as Vulkan demands.
    static Result<CreatedDevice> create(std::shared_ptr<Instance> instance,
                                        VkPhysicalDevice physical_device,
                                        const std::vector<QueueRequest>& queues,
                                        const std::vector<const char*>& extensions,
                                        const VkPhysicalDeviceFeatures& features);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    VkDevice handle() const { return handle_; }
    VkPhysicalDevice physical_device() const { return physical_device_; }
    const std::shared_ptr<Instance>& instance() const { return instance_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    const VkPhysicalDeviceLimits& limits() const { return properties_.limits; }
    const VkPhysicalDeviceFeatures& enabled_features() const { return features_; }
    MemoryAllocator& allocator() const { return *allocator_; }
    /// The optimal-tiling features of `format` (cached).
    VkFormatFeatureFlags optimal_tiling_features(VkFormat format) const;

    // Recyclers used by command buffers and futures. Objects handed back are reset and reused.
    Result<VkCommandPool> take_command_pool(uint32_t family);
    void recycle_command_pool(uint32_t family, VkCommandPool pool);
    Result<VkFence> take_fence();
    void recycle_fence(VkFence fence);
    Result<VkSemaphore> take_semaphore();
    void recycle_semaphore(VkSemaphore semaphore);

    /// Waits until the device is idle.
    Result<void> wait_idle() const;

  private:
    Device(std::shared_ptr<Instance> instance, VkPhysicalDevice physical_device, VkDevice handle,
           const VkPhysicalDeviceFeatures& features);

    std::shared_ptr<Instance> instance_;
    VkPhysicalDevice physical_device_;
    VkDevice handle_;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceFeatures features_{};
    std::unique_ptr<MemoryAllocator> allocator_;

    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, std::vector<VkCommandPool>> free_command_pools_;
    std::vector<VkFence> free_fences_;
    std::vector<VkSemaphore> free_semaphores_;
    mutable std::unordered_map<VkFormat, VkFormatFeatureFlags> format_features_;
};

}  // namespace brisolet::vk
