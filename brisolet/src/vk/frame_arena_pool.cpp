/*
 * Lends FrameArenas of one slot shape as ArenaLease handles. The lease's deleter resets the arena
 * and puts it on the free list for the next borrower.
 */
#include "brisolet/vk/frame_arena_pool.hpp"

#include <algorithm>

namespace brisolet::vk {

void ArenaReturn::operator()(FrameArena* arena) const {
    pool->give_back(arena);
}

std::shared_ptr<FrameArenaPool> FrameArenaPool::create(std::shared_ptr<Device> device,
                                                       VkDeviceSize element_size,
                                                       VkBufferUsageFlags usage) {
    // Aligning to the largest of these makes each slot offset valid both to bind as a uniform
    // offset and to flush.
    const VkDeviceSize alignment =
        std::max({VkDeviceSize{1}, device->limits().minUniformBufferOffsetAlignment,
                  device->limits().nonCoherentAtomSize});
    // An element of 100 bytes with alignment 64 gives a stride of 128. A size of 0 counts as 1 and
    // gives 64.
    const VkDeviceSize stride =
        (std::max<VkDeviceSize>(element_size, 1) + alignment - 1) / alignment * alignment;
    return std::shared_ptr<FrameArenaPool>(new FrameArenaPool(
        std::move(device), UniformSlotShape{element_size, stride, slots_per_chunk, usage}));
}

ArenaLease FrameArenaPool::arena() {
    std::unique_ptr<FrameArena> arena;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            arena = std::move(free_.back());
            free_.pop_back();
        } else {
            // made_ counts arenas ever built. It is bumped under the lock, although the arena
            // itself is built after the lock is released.
            ++made_;
        }
    }
    if (!arena) {
        arena = std::make_unique<FrameArena>(device_, shape_);
    }
    // The deleter holds a shared_ptr to the pool, so the pool outlives every lease.
    return ArenaLease(arena.release(), ArenaReturn{shared_from_this()});
}

void FrameArenaPool::give_back(FrameArena* arena) {
    std::unique_ptr<FrameArena> returned(arena);
    // The arena is reset before the lock is taken, so the lock covers only the list push.
    returned->reset();
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(returned));
}

std::size_t FrameArenaPool::arenas_made() const {
    std::lock_guard lock(mutex_);
    return made_;
}

std::size_t FrameArenaPool::arenas_in_use() const {
    std::lock_guard lock(mutex_);
    return made_ - free_.size();
}

}  // namespace brisolet::vk
