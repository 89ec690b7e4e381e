#pragma once

// What the renderer needs to know about the formats it uses.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

namespace brisolet::vk {

/// Bytes per texel of the colour and depth formats the renderer uses; 0 for others.
uint32_t texel_size(VkFormat format);

/// The name of a format for messages, e.g. "B8G8R8A8_SRGB".
std::string format_name(VkFormat format);

/// The aspects of a format: depth and/or stencil for depth formats, colour otherwise.
VkImageAspectFlags aspect_of(VkFormat format);

}  // namespace brisolet::vk
