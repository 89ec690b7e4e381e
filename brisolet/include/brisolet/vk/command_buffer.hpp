#pragma once

// Primary command buffers. The builder records commands and inserts the pipeline barriers that
// they need (see barrier.hpp): images leave their resting layout at first use and return to it
// when the buffer is built; buffer writes are made visible to later reads. A built command buffer
// holds a handle to every resource it uses, and the submission that runs it keeps it until its
// fence has signalled.

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "brisolet/vk/barrier.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/format.hpp"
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
    /// Hands the pool back (freeing the buffer) and drops the resources it kept.
    void release();

    std::shared_ptr<Device> device_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer handle_ = VK_NULL_HANDLE;
    uint32_t family_ = 0;
    std::vector<std::shared_ptr<const void>> keep_alive_;
    std::vector<std::tuple<std::shared_ptr<Image>, uint32_t, uint32_t>> resting_after_;
};

/// Records one primary, one-time-submit command buffer for a queue family. Inside a subpass, a
/// binding or dynamic state equal to the one already in effect is not recorded again: a draw loop
/// over many instances of one model then records little more than each instance's own set and
/// its draw.
class CommandBufferBuilder {
  public:
    static Result<CommandBufferBuilder> primary(std::shared_ptr<Device> device,
                                                uint32_t queue_family);
    CommandBufferBuilder(CommandBufferBuilder&&) noexcept = default;
    CommandBufferBuilder& operator=(CommandBufferBuilder&&) noexcept = default;
    ~CommandBufferBuilder() = default;

    const std::shared_ptr<Device>& device() const { return buffer_.device_; }
    uint32_t queue_family() const { return buffer_.family_; }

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
    /// The same for sets that their owners hold already: a draw loop names them without copying
    /// a handle (and its reference count) per set and draw.
    void bind_descriptor_sets(const std::shared_ptr<PipelineLayout>& layout, uint32_t first_set,
                              std::span<const std::shared_ptr<DescriptorSet>* const> sets);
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
    CommandBufferBuilder() = default;

    struct ImageState {
        std::shared_ptr<Image> image;
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
        Access access;
    };
    struct BufferState {
        Access write;
        /// Stages that have read the buffer since its last write (or were made to see it).
        Access read;
    };
    using SubresourceKey = std::tuple<VkImage, uint32_t, uint32_t>;

    /// What the recorded commands have bound in the current subpass; a null handle is "unknown".
    struct BoundState {
        static constexpr std::size_t max_sets = 8;
        static constexpr std::size_t max_vertex_bindings = 16;
        static constexpr std::size_t max_push_bytes = 128;

        VkPipeline pipeline = VK_NULL_HANDLE;
        /// The layout of the bound pipeline: descriptor sets and push constants recorded with
        /// another layout are no longer known to be in effect once it changes.
        VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
        bool viewport_set = false;
        VkViewport viewport{};
        VkPipelineLayout sets_layout = VK_NULL_HANDLE;
        std::array<VkDescriptorSet, max_sets> sets{};
        VkPipelineLayout push_layout = VK_NULL_HANDLE;
        VkShaderStageFlags push_stages = 0;
        uint32_t push_offset = 0;
        uint32_t push_size = 0;
        std::array<std::byte, max_push_bytes> push_bytes{};
        std::array<VkBuffer, max_vertex_bindings> vertex_buffers{};
        std::array<VkDeviceSize, max_vertex_bindings> vertex_offsets{};
        VkBuffer index_buffer = VK_NULL_HANDLE;
        VkDeviceSize index_offset = 0;
        VkIndexType index_type = VK_INDEX_TYPE_UINT16;

        void forget_layout_state() {
            sets_layout = VK_NULL_HANDLE;
            sets.fill(VK_NULL_HANDLE);
            push_layout = VK_NULL_HANDLE;
        }
    };

    /// Adds `resource` to what the built buffer keeps alive. A draw loop binds the same pipeline,
    /// layout and buffers again and again: a resource found in the small table of recently kept
    /// ones is already held, so it costs neither a reference count nor a list entry.
    template <typename Resource>
    void keep(const std::shared_ptr<Resource>& resource) {
        const void* address = resource.get();
        const void*& slot = recently_kept_[(reinterpret_cast<std::uintptr_t>(address) >> 4) %
                                           recently_kept_.size()];
        if (slot == address && address != nullptr) {
            return;
        }
        slot = address;
        buffer_.keep_alive_.push_back(resource);
    }
    /// Brings the subresources of `view` (its levels from `base_level` on, `level_count` of them)
    /// into `layout` for `access`, adding the barriers to `batch`.
    void use_image(BarrierBatch& batch, const std::shared_ptr<Image>& image,
                   const VkImageSubresourceRange& range, VkImageLayout layout, Access access);
    void use_buffer(BarrierBatch& batch, const std::shared_ptr<Buffer>& buffer, Access access);
    Result<void> outside_render_pass(const char* operation) const;

    CommandBuffer buffer_;
    std::map<SubresourceKey, ImageState> images_;
    std::unordered_map<VkBuffer, BufferState> buffers_;
    std::shared_ptr<Framebuffer> framebuffer_;  // the render pass in progress
    uint32_t subpass_ = 0;
    bool pipeline_bound_ = false;
    BoundState bound_;
    std::array<const void*, 32> recently_kept_{};
};

}  // namespace brisolet::vk
