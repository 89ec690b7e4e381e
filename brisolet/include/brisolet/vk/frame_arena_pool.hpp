#pragma once

// Per-frame uniform values (one per drawn instance and view) live in frame arenas (see
// frame_arena.hpp). The pool hands out arenas whose slots fit one kind of value and takes them back
// emptied: a command buffer holds its arena until the submission that ran it has finished, so an
// arena is handed out again only after the GPU is done with everything in it. Taking an arena never
// waits for the GPU: when none has come back, a new one is made.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/frame_arena.hpp"

namespace brisolet::vk {

class FrameArenaPool;

/// Gives a leased arena back to its pool, emptied.
struct ArenaReturn {
    std::shared_ptr<FrameArenaPool> pool;
    void operator()(FrameArena* arena) const;
};
/// An arena taken from a pool; it returns there when the lease ends.
using ArenaLease = std::unique_ptr<FrameArena, ArenaReturn>;

class FrameArenaPool : public std::enable_shared_from_this<FrameArenaPool> {
  public:
    /// Slots of `element_size` bytes, each starting at a multiple of the device's
    /// `minUniformBufferOffsetAlignment` (and `nonCoherentAtomSize`, so that flushing one slot
    /// never reaches into the next).
    static std::shared_ptr<FrameArenaPool> create(
        std::shared_ptr<Device> device, VkDeviceSize element_size,
        VkBufferUsageFlags usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);

    /// An empty arena: the one given back last, else a new one.
    ArenaLease arena();

    VkDeviceSize stride() const { return shape_.stride; }
    /// Arenas made so far, handed out or waiting here.
    std::size_t arenas_made() const;
    /// Arenas handed out and not yet given back.
    std::size_t arenas_in_use() const;

    static constexpr std::size_t slots_per_chunk = 256;

  private:
    friend struct ArenaReturn;
    FrameArenaPool(std::shared_ptr<Device> device, UniformSlotShape shape)
        : device_(std::move(device)), shape_(shape) {}
    void give_back(FrameArena* arena);

    std::shared_ptr<Device> device_;
    UniformSlotShape shape_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<FrameArena>> free_;
    std::size_t made_ = 0;
};

}  // namespace brisolet::vk
