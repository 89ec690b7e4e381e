#pragma once

// What one command buffer's per-instance data lives in: uniform values in slots cut from
// host-visible buffers, and descriptor sets taken from descriptor-set pools, both handed out in
// order while the command buffer is recorded. The arena goes with the built command buffer, which
// the submission that runs it keeps until its fence has signalled; only then is the arena emptied,
// as a whole, and handed out again. Nothing in it is freed or counted one by one.
//
// An arena grows by adding chunks (another uniform buffer, another run of sets); memory that a
// descriptor set already points into never moves.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

class DescriptorSetPool;
class FrameArena;

/// A uniform value written into an arena, for a descriptor set of the same arena. Valid while the
/// arena is being recorded into and until the command buffer that holds it has finished.
struct UniformSlot {
    FrameArena* arena = nullptr;
    const Buffer* buffer = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
};

/// The values an arena's uniform slots hold: at most `element_size` bytes each, `stride` apart,
/// in buffers of `slots_per_chunk` slots with `usage`.
struct UniformSlotShape {
    VkDeviceSize element_size = 0;
    VkDeviceSize stride = 0;
    std::size_t slots_per_chunk = 0;
    VkBufferUsageFlags usage = 0;
};

class FrameArena {
  public:
    FrameArena(std::shared_ptr<Device> device, UniformSlotShape shape);
    /// Gives its descriptor sets back to their pools.
    ~FrameArena();
    FrameArena(const FrameArena&) = delete;
    FrameArena& operator=(const FrameArena&) = delete;

    /// Copies `bytes` (at most the element size) into the next uniform slot.
    Result<UniformSlot> uniform(std::span<const std::byte> bytes);
    template <typename T>
    Result<UniformSlot> uniform_value(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return uniform(std::as_bytes(std::span<const T>(&value, 1)));
    }

    /// Makes every slot and set free for the next command buffer; the chunks stay.
    void reset();

    std::size_t uniforms_used() const { return next_chunk_ * shape_.slots_per_chunk + next_slot_; }
    std::size_t uniform_chunk_count() const { return uniform_chunks_.size(); }
    /// Descriptor sets handed out since the last reset, over all pools.
    std::size_t sets_used() const;
    /// Descriptor sets the arena holds, handed out or not.
    std::size_t sets_held() const;

  private:
    friend class DescriptorSetPool;
    /// The next set of `pool`'s layout: the arena takes a run of further sets from `pool` when it
    /// has no spare one. Called under `pool`'s lock.
    Result<VkDescriptorSet> next_set(DescriptorSetPool& pool);

    /// The sets taken from one pool, handed out from the front.
    struct SetRun {
        std::shared_ptr<DescriptorSetPool> pool;
        std::vector<VkDescriptorSet> sets;
        std::size_t used = 0;
    };

    std::shared_ptr<Device> device_;
    UniformSlotShape shape_;
    std::vector<std::shared_ptr<Buffer>> uniform_chunks_;
    /// Where the next uniform goes.
    std::size_t next_chunk_ = 0;
    std::size_t next_slot_ = 0;
    std::vector<SetRun> set_runs_;
};

}  // namespace brisolet::vk
