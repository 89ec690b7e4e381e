/*
 * Allocates and binds memory for a single buffer or image, and reduces a list of queue families to
 * distinct ones. bind_buffer_memory and bind_image_memory both go through bind_memory, which
 * queries the requirements, asks the device's allocator and binds the allocation at its offset.
 */
#include "vk/resource_memory.hpp"

#include <algorithm>

#include "brisolet/vk/structure.hpp"

namespace brisolet::vk {

namespace {

/// One of `buffer` and `image` is the resource; the other is null.
Result<Allocation> bind_memory(Device& device, VkBuffer buffer, VkImage image, MemoryUse use) {
    AllocationRequest request;
    request.use = use;
    // Buffers are tagged Linear and images Optimal, so the allocator keeps them in separate
    // blocks.
    request.tiling = buffer != VK_NULL_HANDLE ? ResourceTiling::Linear : ResourceTiling::Optimal;
    request.dedicated_buffer = buffer;
    request.dedicated_image = image;
    // Devices on Vulkan 1.1 or later can report whether the driver prefers or requires dedicated
    // memory, through the chained VkMemoryDedicatedRequirements.
    if (device.properties().apiVersion >= VK_API_VERSION_1_1) {
        auto dedicated = structure<VkMemoryDedicatedRequirements>(
            VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS);
        auto requirements =
            structure<VkMemoryRequirements2>(VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated);
        if (buffer != VK_NULL_HANDLE) {
            auto query = structure<VkBufferMemoryRequirementsInfo2>(
                VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2);
            query.buffer = buffer;
            vkGetBufferMemoryRequirements2(device.handle(), &query, &requirements);
        } else {
            auto query = structure<VkImageMemoryRequirementsInfo2>(
                VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2);
            query.image = image;
            vkGetImageMemoryRequirements2(device.handle(), &query, &requirements);
        }
        request.requirements = requirements.memoryRequirements;
        request.dedicated =
            dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
    } else if (buffer != VK_NULL_HANDLE) {
        // Older devices give only the plain requirements, and request.dedicated keeps its default.
        vkGetBufferMemoryRequirements(device.handle(), buffer, &request.requirements);
    } else {
        vkGetImageMemoryRequirements(device.handle(), image, &request.requirements);
    }
    auto allocation = device.allocator().allocate(request);
    if (!allocation) {
        return allocation;
    }
    auto bound = buffer != VK_NULL_HANDLE
                     ? check(vkBindBufferMemory(device.handle(), buffer, allocation->memory,
                                                allocation->offset),
                             "vkBindBufferMemory")
                     : check(vkBindImageMemory(device.handle(), image, allocation->memory,
                                               allocation->offset),
                             "vkBindImageMemory");
    if (!bound) {
        // A failed bind frees the allocation, so no memory stays allocated for a resource that
        // never received it.
        device.allocator().free(*allocation);
        return bound.take_error();
    }
    return allocation;
}

}  // namespace

// Sorts, then removes adjacent repeats; {2, 0, 2} becomes {0, 2}, and an empty list stays empty.
std::vector<uint32_t> distinct_families(std::vector<uint32_t> families) {
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

Result<Allocation> bind_buffer_memory(Device& device, VkBuffer buffer, MemoryUse use) {
    return bind_memory(device, buffer, VK_NULL_HANDLE, use);
}

Result<Allocation> bind_image_memory(Device& device, VkImage image, MemoryUse use) {
    return bind_memory(device, VK_NULL_HANDLE, image, use);
}

}  // namespace brisolet::vk
