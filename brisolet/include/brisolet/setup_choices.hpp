#pragma once

// The renderer's start-up choices that depend on nothing but their inputs, apart from the builder's
// steps that make them: the device's version range, the runtime's extension lists and the queue
// families.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisolet {

/// Whether a device of Vulkan API version `device` lies within the runtime's range [lowest,
/// highest], comparing major and minor only: a runtime that reports 1.3.0 takes any 1.3.x device.
bool version_in_range(std::uint32_t device, std::uint32_t lowest, std::uint32_t highest);

/// Extension names in a runtime's list: pieces between ASCII white space (space, tab, line feed,
/// form feed, carriage return; not vertical tab), empty pieces skipped.
std::vector<std::string> split_extension_names(std::string_view names);

/// The queue families of the renderer, or the stop message that explains why there are none.
struct QueueFamilyChoice {
    std::uint32_t graphics = 0;
    std::uint32_t transfer = 0;
    std::uint32_t compute = 0;
    /// Empty when every role found a family.
    std::string missing;
};

/// Picks, in family order, the best family for each role; a later family replaces the kept one
/// only when strictly better. Graphics: graphics support and presentation to every surface
/// (`presents[i]`), more queues better. Transfer: explicit transfer support, better without
/// graphics, then without compute, then with more queues. Compute: compute support, better without
/// graphics, then with more queues.
QueueFamilyChoice choose_queue_families(std::span<const VkQueueFamilyProperties> families,
                                        const std::vector<bool>& presents);

}  // namespace brisolet
