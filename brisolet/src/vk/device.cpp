/*
 * Creates a Vulkan logical device and its queues, then serves as the shared store of reusable
 * command pools, fences and semaphores and of a lazily filled table of format features. create
 * merges the queue requests by family, so that one queue create info per family reaches
 * vkCreateDevice. It records where each requested priority landed, then wraps each fetched VkQueue
 * in a Queue that holds the Device. The take_* calls reuse a free handle under the mutex or else
 * create one with the lock released. The recycle_* calls put handles back on the free lists, which
 * the destructor destroys after the device goes idle.
 */
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/structure.hpp"

#include <map>

#include "brisolet/vk/queue.hpp"

namespace brisolet::vk {

Result<CreatedDevice> Device::create(std::shared_ptr<Instance> instance,
                                     VkPhysicalDevice physical_device,
                                     const std::vector<QueueRequest>& queues,
                                     const std::vector<const char*>& extensions,
                                     const VkPhysicalDeviceFeatures& features) {
    // family -> priorities of all requests for it, in request order
    std::map<uint32_t, std::vector<float>> per_family;
    std::vector<std::pair<uint32_t, uint32_t>> placement;  // (family, index in family) per queue
    for (const auto& request : queues) {
        // Two requests for family 0 with priorities {1.0} and {0.5, 0.5} give per_family[0] =
        // {1.0, 0.5, 0.5} and placements (0,0), (0,1), (0,2). The queues therefore come back in
        // request order, even when a family is requested twice.
        auto& priorities = per_family[request.family];
        for (float p : request.priorities) {
            // The index is read before push_back, so it equals the position of this priority
            // within its family's vector.
            placement.emplace_back(request.family, static_cast<uint32_t>(priorities.size()));
            priorities.push_back(p);
        }
    }
    std::vector<VkDeviceQueueCreateInfo> queue_infos;
    // std::map visits families in ascending order. Each family's priority vector stays alive in
    // per_family until vkCreateDevice returns.
    for (const auto& [family, priorities] : per_family) {
        auto info = structure<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        info.queueFamilyIndex = family;
        info.queueCount = static_cast<uint32_t>(priorities.size());
        // This points into per_family, which is not modified again in this function, so the
        // pointer stays valid through vkCreateDevice.
        info.pQueuePriorities = priorities.data();
        queue_infos.push_back(info);
    }
    auto info = structure<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    info.queueCreateInfoCount = static_cast<uint32_t>(queue_infos.size());
    info.pQueueCreateInfos = queue_infos.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &features;
    VkDevice handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreateDevice(physical_device, &info, nullptr, &handle), "vkCreateDevice");
        !r) {
        // On failure no device exists, so nothing needs destroying.
        return r.take_error();
    }
    CreatedDevice created;
    created.device =
        std::shared_ptr<Device>(new Device(std::move(instance), physical_device, handle, features));
    for (const auto& [family, index] : placement) {
        VkQueue queue = VK_NULL_HANDLE;
        // The index is below the queueCount given for this family, because that count is the
        // number of priorities placed in it.
        vkGetDeviceQueue(handle, family, index, &queue);
        // Every Queue holds a shared_ptr to the device, so the device outlives the queues handed
        // back.
        created.queues.push_back(std::make_shared<Queue>(created.device, queue, family, index));
    }
    return created;
}

Device::Device(std::shared_ptr<Instance> instance, VkPhysicalDevice physical_device,
               VkDevice handle, const VkPhysicalDeviceFeatures& features)
    : instance_(std::move(instance)),
      physical_device_(physical_device),
      handle_(handle),
      features_(features) {
    // The properties are read once and kept; apiVersion here is the version the physical device
    // supports.
    vkGetPhysicalDeviceProperties(physical_device_, &properties_);
    // Dedicated allocations are core from Vulkan 1.1 on.
    const bool dedicated = properties_.apiVersion >= VK_API_VERSION_1_1;
    // The allocator is built last, because it needs the version check derived from properties_.
    allocator_ = std::make_unique<MemoryAllocator>(handle_, physical_device_, dedicated);
}

Device::~Device() {
    // Waiting first means no pooled pool, fence or semaphore is still in use by the GPU when it is
    // destroyed.
    vkDeviceWaitIdle(handle_);
    for (auto& [family, pools] : free_command_pools_) {
        for (VkCommandPool pool : pools)
            vkDestroyCommandPool(handle_, pool, nullptr);
    }
    for (VkFence fence : free_fences_)
        vkDestroyFence(handle_, fence, nullptr);
    for (VkSemaphore semaphore : free_semaphores_)
        vkDestroySemaphore(handle_, semaphore, nullptr);
    // The allocator is released before vkDestroyDevice, since it was built on handle_ and must
    // free its memory while the device exists.
    allocator_.reset();
    vkDestroyDevice(handle_, nullptr);
}

VkFormatFeatureFlags Device::optimal_tiling_features(VkFormat format) const {
    // The first query for a format asks the physical device once; later calls for that format only
    // read the map.
    std::lock_guard lock(mutex_);
    auto it = format_features_.find(format);
    if (it == format_features_.end()) {
        VkFormatProperties properties;
        vkGetPhysicalDeviceFormatProperties(physical_device_, format, &properties);
        it = format_features_.emplace(format, properties.optimalTilingFeatures).first;
    }
    return it->second;
}

Result<VkCommandPool> Device::take_command_pool(uint32_t family) {
    {
        std::lock_guard lock(mutex_);
        // operator[] creates an empty list the first time a family is seen, so the empty check
        // below covers new families too.
        auto& pools = free_command_pools_[family];
        if (!pools.empty()) {
            VkCommandPool pool = pools.back();
            pools.pop_back();
            return pool;
        }
    }
    auto info = structure<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Pools are handed back whole and reset in one call, so the transient hint suits their
    // short-lived command buffers.
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    info.queueFamilyIndex = family;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (auto r = check(vkCreateCommandPool(handle_, &info, nullptr, &pool), "vkCreateCommandPool");
        !r) {
        return r.take_error();
    }
    return pool;
}

void Device::recycle_command_pool(uint32_t family, VkCommandPool pool) {
    // A pool that fails to reset is destroyed instead of kept, so the free list holds only reset
    // pools.
    if (vkResetCommandPool(handle_, pool, 0) != VK_SUCCESS) {
        vkDestroyCommandPool(handle_, pool, nullptr);
        return;
    }
    std::lock_guard lock(mutex_);
    free_command_pools_[family].push_back(pool);
}

Result<VkFence> Device::take_fence() {
    {
        std::lock_guard lock(mutex_);
        if (!free_fences_.empty()) {
            VkFence fence = free_fences_.back();
            free_fences_.pop_back();
            return fence;
        }
    }
    // No flags are set, so a new fence starts unsignalled, like the reset fences on the free list.
    auto info = structure<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    if (auto r = check(vkCreateFence(handle_, &info, nullptr, &fence), "vkCreateFence"); !r) {
        return r.take_error();
    }
    return fence;
}

void Device::recycle_fence(VkFence fence) {
    // Only fences that reset successfully return to the list, so take_fence can hand any of them
    // straight to a submit.
    if (vkResetFences(handle_, 1, &fence) != VK_SUCCESS) {
        vkDestroyFence(handle_, fence, nullptr);
        return;
    }
    std::lock_guard lock(mutex_);
    free_fences_.push_back(fence);
}

Result<VkSemaphore> Device::take_semaphore() {
    {
        std::lock_guard lock(mutex_);
        if (!free_semaphores_.empty()) {
            VkSemaphore semaphore = free_semaphores_.back();
            free_semaphores_.pop_back();
            return semaphore;
        }
    }
    auto info = structure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (auto r = check(vkCreateSemaphore(handle_, &info, nullptr, &semaphore), "vkCreateSemaphore");
        !r) {
        return r.take_error();
    }
    return semaphore;
}

void Device::recycle_semaphore(VkSemaphore semaphore) {
    // Semaphores go back on the list with no reset call, unlike pools and fences.
    std::lock_guard lock(mutex_);
    free_semaphores_.push_back(semaphore);
}

Result<void> Device::wait_idle() const {
    return check(vkDeviceWaitIdle(handle_), "vkDeviceWaitIdle");
}

}  // namespace brisolet::vk
