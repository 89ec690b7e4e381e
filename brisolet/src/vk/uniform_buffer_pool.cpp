/*
 * Hands out fixed-size uniform slices carved from upload buffers of slots_per_chunk slots each.
 * next takes a free slot under the mutex, adding a whole chunk when none is free, then writes
 * outside the lock. The returned slice aliases a Lease, whose destructor calls give_back once the
 * last copy is gone. Each lease holds the pool, so the pool outlives every slice.
 */
#include "brisolet/vk/uniform_buffer_pool.hpp"

#include <algorithm>

namespace brisolet::vk {

/// Owns one slot: the slices handed out share this object's lifetime through an aliasing
/// shared_ptr, so the slot returns when the last slice is gone.
struct UniformBufferPool::Lease {
    std::shared_ptr<UniformBufferPool> pool;
    std::shared_ptr<Buffer> chunk;
    std::size_t chunk_index;
    std::size_t slot;
    ~Lease() { pool->give_back(chunk_index, slot); }
};

std::shared_ptr<UniformBufferPool> UniformBufferPool::create(std::shared_ptr<Device> device,
                                                             VkDeviceSize element_size,
                                                             VkBufferUsageFlags usage) {
    // The 1 keeps alignment nonzero for the division below when both limits are zero.
    const VkDeviceSize alignment =
        std::max({VkDeviceSize{1}, device->limits().minUniformBufferOffsetAlignment,
                  device->limits().nonCoherentAtomSize});
    const VkDeviceSize stride =
        (std::max<VkDeviceSize>(element_size, 1) + alignment - 1) / alignment * alignment;
    return std::shared_ptr<UniformBufferPool>(
        new UniformBufferPool(std::move(device), element_size, stride, usage));
}

Result<BufferSlice> UniformBufferPool::next(std::span<const std::byte> bytes) {
    if (bytes.size() > element_size_) {
        return refuse("uniform_pool_next", "the value is larger than a slot");
    }
    std::size_t chunk_index = 0, slot = 0;
    std::shared_ptr<Buffer> chunk;
    {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            auto buffer = Buffer::create(
                device_,
                BufferCreateInfo{stride_ * slots_per_chunk, usage_, MemoryUse::Upload, {}});
            if (!buffer)
                return buffer.take_error();
            chunks_.push_back(std::move(buffer).value());
            const std::size_t index = chunks_.size() - 1;
            // Slots are pushed in descending order, so back() yields slot 0 of a new chunk first.
            for (std::size_t s = slots_per_chunk; s-- > 0;)
                free_.emplace_back(index, s);
        }
        std::tie(chunk_index, slot) = free_.back();
        free_.pop_back();
        chunk = chunks_[chunk_index];
        ++in_use_;
    }
    // shared_from_this needs the pool owned by a shared_ptr, which create ensures. The lease
    // exists before the write, so a failed write still returns the slot when the lease drops.
    auto lease = std::shared_ptr<Lease>(new Lease{shared_from_this(), chunk, chunk_index, slot});
    const VkDeviceSize offset = stride_ * slot;
    if (auto r = chunk->write(offset, bytes); !r) {
        return r.take_error();
    }
    // The slice's buffer handle shares the lease's lifetime.
    std::shared_ptr<Buffer> leased(lease, chunk.get());
    return BufferSlice{std::move(leased), offset, element_size_};
}

void UniformBufferPool::give_back(std::size_t chunk, std::size_t slot) {
    std::lock_guard lock(mutex_);
    free_.emplace_back(chunk, slot);
    --in_use_;
}

std::size_t UniformBufferPool::slots_in_use() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

std::size_t UniformBufferPool::chunk_count() const {
    std::lock_guard lock(mutex_);
    return chunks_.size();
}

}  // namespace brisolet::vk
