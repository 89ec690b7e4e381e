#pragma once

// The free ranges of one memory block. A block outlives many of the resources cut from it: freed
// staging buffers leave gaps between the buffers of models that stay, so the ranges grow in number
// with every model a long run loads. They are kept by offset, to merge neighbours when freed, and
// by size, so that finding room costs the same however many gaps there are.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace brisolet::vk {

class FreeRanges {
  public:
    /// One free range of `size` bytes from offset 0.
    explicit FreeRanges(VkDeviceSize size);

    /// The offset of `wanted` bytes aligned to `alignment` (a power of two), cut from the
    /// smallest range that holds them, or nothing when no range does. A range whose start is
    /// badly aligned for its size is passed over for one at least `alignment` - 1 bytes larger.
    std::optional<VkDeviceSize> take(VkDeviceSize wanted, VkDeviceSize alignment);
    /// Frees [`offset`, `offset` + `length`), merged with the free ranges beside it.
    void give_back(VkDeviceSize offset, VkDeviceSize length);

    /// Whether the whole block is free.
    bool whole() const;
    std::size_t count() const { return by_offset_.size(); }

  private:
    void insert(VkDeviceSize offset, VkDeviceSize size);
    void erase(std::map<VkDeviceSize, VkDeviceSize>::iterator range);

    VkDeviceSize size_;
    std::map<VkDeviceSize, VkDeviceSize> by_offset_;           // offset -> size
    std::set<std::pair<VkDeviceSize, VkDeviceSize>> by_size_;  // (size, offset)
};

}  // namespace brisolet::vk
