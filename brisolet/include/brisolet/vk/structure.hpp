#pragma once

#include <vulkan/vulkan.h>

namespace brisolet::vk {

/// A zeroed Vulkan structure with its type (and optionally its extension chain) set.
template <typename T>
T structure(VkStructureType type, void* next = nullptr) {
    T value{};
    value.sType = type;
    value.pNext = next;
    return value;
}

}  // namespace brisolet::vk
