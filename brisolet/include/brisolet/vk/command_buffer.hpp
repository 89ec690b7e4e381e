#pragma once

// Primary command buffers. The builder records commands and inserts the pipeline barriers that
// they need (see barrier.hpp): images leave their resting layout at first use and return to it
// when the buffer is built; buffer writes are made visible to later reads. A built command buffer
// holds a handle to every resource it uses (each distinct object once, however often it is used),
// and its frame arenas; the submission that runs it keeps it until its fence has signalled.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "brisolet/vk/barrier.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/format.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "brisolet/vk/framebuffer.hpp"
#include "brisolet/vk/graphics_pipeline.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/pipeline_layout.hpp"

namespace brisolet::vk {

/// A recorded primary command buffer, ready to be submitted once.
class CommandBuffer {
  public:
    CommandBuffer(CommandBuffer&&) noexcept;
    CommandBuffer& operator=(CommandBuffer&&) noexcept;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;
    ~CommandBuffer();

    VkCommandBuffer handle() const { return handle_; }
    uint32_t queue_family() const { return family_; }
    /// Called when the buffer is submitted: every image it used is from then on in its resting
    /// layout with defined contents.
    void mark_images_resting() const;

  private:
    friend class CommandBufferBuilder;
    CommandBuffer() = default;
    /// Hands the pool back (freeing the buffer), then drops the resources it kept and gives its
    /// arenas back.
    void release();

    std::shared_ptr<Device> device_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer handle_ = VK_NULL_HANDLE;
    uint32_t family_ = 0;
    std::vector<std::shared_ptr<const void>> keep_alive_;
    std::vector<std::tuple<std::shared_ptr<Image>, uint32_t, uint32_t>> resting_after_;
    std::vector<ArenaLease> arenas_;
};

/// Records one primary, one-time-submit command buffer for a queue family. Inside a subpass, a
/// binding or dynamic state equal to the one already in effect is not recorded again: a draw loop
/// over many instances of one model then records little more than each instance's own set and
/// its draw. The builder's state lies behind one pointer, so that handing the builder from one
/// drawing function to the next costs a pointer's move.
class CommandBufferBuilder {
  public:
    static Result<CommandBufferBuilder> primary(std::shared_ptr<Device> device,
                                                uint32_t queue_family);
    // Moving hands the state over; only the last owner has any to drop.
    CommandBufferBuilder(CommandBufferBuilder&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)) {}
    CommandBufferBuilder& operator=(CommandBufferBuilder&& other) noexcept {
        if (this != &other) {
            drop_state();
            state_ = std::exchange(other.state_, nullptr);
        }
        return *this;
    }
    CommandBufferBuilder(const CommandBufferBuilder&) = delete;
    CommandBufferBuilder& operator=(const CommandBufferBuilder&) = delete;
    ~CommandBufferBuilder() { drop_state(); }

    const std::shared_ptr<Device>& device() const;
    uint32_t queue_family() const;

    /// The arena of this command buffer for values of `pool`'s kind: taken from `pool` on first
    /// use, kept with the built command buffer and given back to `pool` once that is released,
    /// after its submission has finished (or unsubmitted).
    FrameArena& arena(FrameArenaPool& pool);

    /// Keeps `resource` alive as long as the built command buffer (once per distinct object).
    template <typename Resource>
    void keep(const std::shared_ptr<Resource>& resource) {
        if (newly_kept(resource.get())) {
            hold(resource);
        }
    }
    /// The same for an object owned through shared handles (enable_shared_from_this): a handle is
    /// made only the first time, so a draw loop may name the same owner for every draw.
    template <typename Object>
    void keep_shared(const Object& object) {
        if (newly_kept(&object)) {
            hold(object.shared_from_this());
        }
    }

    // Transfers (outside a render pass). Each checks usages, ranges and formats first and
    // records nothing when it refuses.

    /// Copies all of `src` to the start of `dst`, which must be at least as large.
    Result<void> copy_buffer(const BufferSlice& src, const BufferSlice& dst);
    /// Writes `bytes` into `dst` inline (at most 65536 bytes; offset and size multiples of 4).
    Result<void> update_buffer(const BufferSlice& dst, std::span<const std::byte> bytes);
    /// Copies tightly packed texels into the first mip level of `dst` (all its layers, full
    /// extent).
    Result<void> copy_buffer_to_image(const BufferSlice& src,
                                      const std::shared_ptr<ImageView>& dst);
    /// Copies the first mip level of `src` (full extent, all its layers) into `dst`, tightly
    /// packed.
    Result<void> copy_image_to_buffer(const std::shared_ptr<ImageView>& src,
                                      const BufferSlice& dst);
    /// Blits the region from the origin to `src_end` of `src`'s first level into the region from
    /// the origin to `dst_end` of `dst`'s first level (first layer of each).
    Result<void> blit_image(const std::shared_ptr<ImageView>& src, VkOffset3D src_end,
                            const std::shared_ptr<ImageView>& dst, VkOffset3D dst_end,
                            VkFilter filter);

    // Drawing.
    Result<void> begin_render_pass(const std::shared_ptr<Framebuffer>& framebuffer,
                                   std::span<const VkClearValue> clear_values);
    Result<void> next_subpass();
    Result<void> end_render_pass();
    void bind_pipeline(const std::shared_ptr<GraphicsPipeline>& pipeline);
    void set_viewport(const VkViewport& viewport);
    void bind_descriptor_sets(const std::shared_ptr<PipelineLayout>& layout, uint32_t first_set,
                              std::span<const std::shared_ptr<DescriptorSet>> sets);
    /// The same for sets that live as long as the command buffer without it holding each: sets of
    /// this builder's arenas, and sets owned by something the caller keeps (`keep`). A draw loop
    /// then binds them without a reference count per set and draw.
    void bind_descriptor_sets(const std::shared_ptr<PipelineLayout>& layout, uint32_t first_set,
                              std::span<const VkDescriptorSet> sets);
    void push_constants(const std::shared_ptr<PipelineLayout>& layout, VkShaderStageFlags stages,
                        uint32_t offset, std::span<const std::byte> bytes);
    Result<void> bind_vertex_buffers(uint32_t first_binding, std::span<const BufferSlice> buffers);
    Result<void> bind_index_buffer(const BufferSlice& buffer, VkIndexType type);
    Result<void> draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                      uint32_t first_instance);
    Result<void> draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                              int32_t vertex_offset, uint32_t first_instance);

    /// Returns every image to its resting layout and ends recording.
    Result<CommandBuffer> build() &&;

  private:
    struct State;
    explicit CommandBufferBuilder(State* state) : state_(state) {}
    void drop_state() {
        if (state_ != nullptr) {
            destroy(state_);
            state_ = nullptr;
        }
    }
    static void destroy(State* state);

    /// Whether `address` is not yet among what the command buffer keeps; it is from now on.
    bool newly_kept(const void* address);
    void hold(std::shared_ptr<const void> resource);
    /// Brings the subresources of `view` (its levels from `base_level` on, `level_count` of them)
    /// into `layout` for `access`, adding the barriers to `batch`.
    void use_image(BarrierBatch& batch, const std::shared_ptr<Image>& image,
                   const VkImageSubresourceRange& range, VkImageLayout layout, Access access);
    void use_buffer(BarrierBatch& batch, const std::shared_ptr<Buffer>& buffer, Access access);
    Result<void> outside_render_pass(const char* operation) const;

    /// Owned; null once moved from.
    State* state_ = nullptr;
};

}  // namespace brisolet::vk
