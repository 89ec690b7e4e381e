#pragma once

// What buffers and images share when they are made: the sharing mode that their queue families
// call for, and memory chosen by intent, allocated and bound.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/memory.hpp"

namespace brisolet::vk {

/// `families` sorted, each once. A create info points into the result, so it must outlive the call
/// that takes the create info.
std::vector<uint32_t> distinct_families(std::vector<uint32_t> families);

/// Concurrent sharing among `families` (distinct) when they are two or more, exclusive otherwise:
/// Vulkan allows concurrent sharing only between distinct families.
template <typename CreateInfo>
void set_sharing(CreateInfo& create, const std::vector<uint32_t>& families) {
    if (families.size() >= 2) {
        create.sharingMode = VK_SHARING_MODE_CONCURRENT;
        create.queueFamilyIndexCount = static_cast<uint32_t>(families.size());
        create.pQueueFamilyIndices = families.data();
    } else {
        create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
}

/// Asks the driver what memory the resource needs, allocates it for `use` and binds it. On failure
/// no memory stays allocated; the resource itself is still the caller's to destroy.
Result<Allocation> bind_buffer_memory(Device& device, VkBuffer buffer, MemoryUse use);
Result<Allocation> bind_image_memory(Device& device, VkImage image, MemoryUse use);

}  // namespace brisolet::vk
