#pragma once

// Descriptor sets come from pools of one layout each. A set goes back to its pool when its last
// handle is dropped; command buffers hold a handle to every set they bind until the GPU has
// finished with them, so a set is only reused after the fence of its last use. Sets made anew for
// every frame belong to a frame arena instead (frame_arena.hpp), which a command buffer holds as a
// whole.

#include <vulkan/vulkan.h>

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/descriptor_set_layout.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/frame_arena.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/sampler.hpp"

namespace brisolet::vk {

/// Sets of one layout, taken from descriptor pools that grow as needed. Thread-safe.
class DescriptorSetPool : public std::enable_shared_from_this<DescriptorSetPool> {
  public:
    static std::shared_ptr<DescriptorSetPool> create(std::shared_ptr<DescriptorSetLayout> layout);
    ~DescriptorSetPool();
    DescriptorSetPool(const DescriptorSetPool&) = delete;
    DescriptorSetPool& operator=(const DescriptorSetPool&) = delete;

    const std::shared_ptr<DescriptorSetLayout>& layout() const { return layout_; }
    Result<VkDescriptorSet> take();
    void give_back(VkDescriptorSet set);
    void give_back(std::span<const VkDescriptorSet> sets);

    /// Under the pool's lock: takes `arena`'s next set of this pool's layout and writes `slot` at
    /// `binding`, which must be a uniform buffer. The set belongs to the arena, which uses it
    /// again after each reset; it comes back here only with the arena.
    Result<VkDescriptorSet> take_uniform_set(FrameArena& arena, uint32_t binding,
                                             const UniformSlot& slot);

  private:
    friend class FrameArena;
    explicit DescriptorSetPool(std::shared_ptr<DescriptorSetLayout> layout)
        : layout_(std::move(layout)) {}
    /// Fills `sets` with free sets, making descriptor pools as needed; all or none. The caller
    /// holds the lock.
    Result<void> take_locked(std::span<VkDescriptorSet> sets);

    std::shared_ptr<DescriptorSetLayout> layout_;
    std::mutex mutex_;
    std::vector<VkDescriptorPool> pools_;
    std::vector<VkDescriptorSet> free_;
    uint32_t next_capacity_ = 16;
};

/// What one binding of a new set holds.
struct DescriptorWrite {
    uint32_t binding = 0;
    BufferSlice buffer;
    std::shared_ptr<ImageView> image_view;
    std::shared_ptr<Sampler> sampler;

    static DescriptorWrite buffer_slice(uint32_t binding, BufferSlice slice) {
        return {binding, std::move(slice), {}, {}};
    }
    static DescriptorWrite image(uint32_t binding, std::shared_ptr<ImageView> view) {
        return {binding, {}, std::move(view), {}};
    }
    static DescriptorWrite sampler_only(uint32_t binding, std::shared_ptr<Sampler> sampler) {
        return {binding, {}, {}, std::move(sampler)};
    }
};

/// A written descriptor set; keeps the resources it refers to alive.
class DescriptorSet {
  public:
    /// Takes a set from `pool` and writes `writes` into it. Each write is checked against the
    /// binding's type: uniform buffers need UNIFORM_BUFFER usage and an offset aligned to
    /// `minUniformBufferOffsetAlignment`; images need SAMPLED or INPUT_ATTACHMENT usage.
    static Result<std::shared_ptr<DescriptorSet>> create(std::shared_ptr<DescriptorSetPool> pool,
                                                         std::vector<DescriptorWrite> writes);
    /// The same, from the layout's standard pool.
    static Result<std::shared_ptr<DescriptorSet>> create(
        const std::shared_ptr<DescriptorSetLayout>& layout, std::vector<DescriptorWrite> writes);
    ~DescriptorSet();
    DescriptorSet(const DescriptorSet&) = delete;
    DescriptorSet& operator=(const DescriptorSet&) = delete;

    VkDescriptorSet handle() const { return handle_; }
    const std::shared_ptr<DescriptorSetLayout>& layout() const { return pool_->layout(); }
    const std::vector<DescriptorWrite>& writes() const { return writes_; }

  private:
    DescriptorSet(std::shared_ptr<DescriptorSetPool> pool, VkDescriptorSet handle,
                  std::vector<DescriptorWrite> writes)
        : pool_(std::move(pool)), handle_(handle), writes_(std::move(writes)) {}
    std::shared_ptr<DescriptorSetPool> pool_;
    VkDescriptorSet handle_;
    std::vector<DescriptorWrite> writes_;
};

}  // namespace brisolet::vk
