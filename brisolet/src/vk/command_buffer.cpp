/*
 * Records primary command buffers and tracks the last layout and access of each image subresource
 * and each buffer, so that every transfer, render pass and draw gets the barriers and layout
 * transitions it needs just before it. primary takes a pool from the device, allocates one buffer
 * and begins recording. The copy, blit and render-pass methods check their arguments, pass each
 * resource through use_image or use_buffer into a BarrierBatch, record that batch and then the
 * command, and keep the resources alive. The bind and set calls skip Vulkan calls that BoundState
 * shows to be redundant. build, allowed only outside a render pass, returns every touched
 * subresource to its image's resting layout and ends the buffer.
 */
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/format.hpp"
#include "brisolet/vk/structure.hpp"
#include "vk/call_array.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace brisolet::vk {

namespace {

// The accesses a copy or blit makes: a transfer-stage read of its source and a transfer-stage
// write of its destination.
constexpr Access transfer_read{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
constexpr Access transfer_write{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
// What came before this command buffer: submissions are ordered by semaphores, and a barrier from
// all commands covers earlier work on the same queue as well.
constexpr Access earlier_work{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT};
// Every way a render pass may use an attachment, so a transition into or out of a pass waits for,
// or blocks, all of them.
constexpr Access attachment_use{
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
        VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
        VK_ACCESS_INPUT_ATTACHMENT_READ_BIT};
// Everything a draw may read from buffers written earlier in the same command buffer.
constexpr Access draw_reads{
    VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
        VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
    VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_INDEX_READ_BIT |
        VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT |
        VK_ACCESS_SHADER_READ_BIT};

// Formats a byte range as half-open: offset 16 and size 8 give [16, 24).
std::string range_text(VkDeviceSize offset, VkDeviceSize size) {
    return "[" + std::to_string(offset) + ", " + std::to_string(offset + size) + ")";
}

Result<void> check_slice(const char* operation, const BufferSlice& slice, VkBufferUsageFlags usage,
                         const char* usage_name) {
    // A slice with no buffer is refused before any member of the buffer is read.
    if (!slice.buffer) {
        return refuse(operation, "no buffer");
    }
    if (!(slice.buffer->usage() & usage)) {
        return refuse(operation, std::string("the buffer lacks the ") + usage_name + " usage");
    }
    // Same overflow-proof form as the host range check: the size is compared with what remains
    // after the offset.
    if (slice.offset > slice.buffer->size() || slice.size > slice.buffer->size() - slice.offset) {
        return refuse(operation, "the range " + range_text(slice.offset, slice.size) +
                                     " lies outside a buffer of " +
                                     std::to_string(slice.buffer->size()) + " bytes");
    }
    return {};
}

/// The addresses of the objects a command buffer keeps, so that each is kept once: an open-
/// addressing table that is looked up on every use of a resource while recording.
class KeptSet {
  public:
    /// Whether `address` was not in the set; it is from now on.
    bool insert(const void* address) {
        // The table grows whenever this insert would leave it more than half full, so probing
        // always meets a null slot. The first insert grows the empty table to 64 slots.
        if ((size_ + 1) * 2 > slots_.size()) {
            grow();
        }
        // Linear probing that wraps with a mask, which needs the slot count to be a power of two.
        for (std::size_t i = index(address);; i = (i + 1) & (slots_.size() - 1)) {
            // Null marks a free slot and is never stored as a key; newly_kept keeps it out.
            if (slots_[i] == address) {
                return false;
            }
            if (slots_[i] == nullptr) {
                slots_[i] = address;
                ++size_;
                return true;
            }
        }
    }

  private:
    std::size_t index(const void* address) const {
        // Fibonacci hashing of the address without its alignment bits.
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address) >> 4);
        // Keeps the top bits_ bits of the product, an index in [0, 2^bits_). insert grows the
        // table before it hashes, so bits_ is at least 6 here and the shift stays below 64.
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }
    void grow() {
        std::vector<const void*> old = std::exchange(slots_, {});
        // The slot count doubles each time: 64, 128, 256 and so on.
        bits_ = old.empty() ? 6 : bits_ + 1;
        slots_.assign(std::size_t{1} << bits_, nullptr);
        // size_ restarts because reinserting counts each address again. Reinserting cannot grow
        // the table a second time, since the new table is twice the size of one that was at most
        // half full.
        size_ = 0;
        for (const void* address : old) {
            if (address != nullptr) {
                insert(address);
            }
        }
    }

    std::vector<const void*> slots_;
    std::size_t size_ = 0;
    int bits_ = 0;
};

// Tracked per image handle, mip level and array layer: the layout the recorded commands leave it
// in, and the accesses since its last barrier. The image pointer lets build reach its resting
// layout and aspect.
struct ImageState {
    std::shared_ptr<Image> image;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    Access access;
};
// write is the last write in this command buffer; a zero stage mask means none has been recorded.
struct BufferState {
    Access write;
    /// Stages that have read the buffer since its last write (or were made to see it).
    Access read;
};
using SubresourceKey = std::tuple<VkImage, uint32_t, uint32_t>;

/// What the recorded commands have bound in the current subpass; a null handle is "unknown".
struct BoundState {
    // Calls that reach past these counts are not tracked and are always recorded.
    static constexpr std::size_t max_sets = 8;
    static constexpr std::size_t max_vertex_bindings = 16;
    static constexpr std::size_t max_push_bytes = 128;

    VkPipeline pipeline = VK_NULL_HANDLE;
    /// The layout of the bound pipeline: descriptor sets and push constants recorded with
    /// another layout are no longer known to be in effect once it changes.
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    // False means the viewport in effect is unknown, so the next set_viewport is always recorded.
    bool viewport_set = false;
    VkViewport viewport{};
    // The layout the tracked sets were bound with; null means no tracked set is relied on.
    VkPipelineLayout sets_layout = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, max_sets> sets{};
    // The layout of the one remembered push; null means no push is remembered.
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

    // Runs when the bound pipeline's layout changes. Vertex, index and viewport tracking are left
    // alone.
    void forget_layout_state() {
        sets_layout = VK_NULL_HANDLE;
        sets.fill(VK_NULL_HANDLE);
        push_layout = VK_NULL_HANDLE;
    }
};

}  // namespace

// Everything a builder owns while recording; it is freed through destroy, and build moves its
// buffer out.
struct CommandBufferBuilder::State {
    CommandBuffer buffer;
    // A sorted map, so build walks the subresources in key order and its transitions come out
    // grouped by image handle.
    std::map<SubresourceKey, ImageState> images;
    std::unordered_map<VkBuffer, BufferState> buffers;
    std::shared_ptr<Framebuffer> framebuffer;  // the render pass in progress
    uint32_t subpass = 0;
    // Whether a pipeline was bound in the current subpass; draws are refused until it is.
    bool pipeline_bound = false;
    BoundState bound;
    KeptSet kept;
};

CommandBuffer::CommandBuffer(CommandBuffer&& other) noexcept {
    *this = std::move(other);
}

// Releases whatever this buffer held before taking over the other's pool, handle, kept resources,
// resting list and arenas. The other is left with null pool and handle, so its release makes no
// Vulkan calls.
CommandBuffer& CommandBuffer::operator=(CommandBuffer&& other) noexcept {
    if (this != &other) {
        release();
        device_ = std::move(other.device_);
        pool_ = std::exchange(other.pool_, VK_NULL_HANDLE);
        handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
        family_ = other.family_;
        keep_alive_ = std::move(other.keep_alive_);
        resting_after_ = std::move(other.resting_after_);
        arenas_ = std::move(other.arenas_);
    }
    return *this;
}

CommandBuffer::~CommandBuffer() {
    release();
}

void CommandBuffer::release() {
    if (pool_ != VK_NULL_HANDLE) {
        // Only one buffer is ever allocated from a pool. Resetting the pool only resets its
        // buffers, so the buffer is freed first: a pool used again would otherwise keep every
        // buffer it ever gave out.
        if (handle_ != VK_NULL_HANDLE) {
            vkFreeCommandBuffers(device_->handle(), pool_, 1, &handle_);
        }
        // The pool goes back through recycle_command_pool rather than being destroyed here.
        device_->recycle_command_pool(family_, pool_);
        pool_ = VK_NULL_HANDLE;
        handle_ = VK_NULL_HANDLE;
    }
    // keep_alive_ holds the references the buffer took to what it recorded. Clearing it only after
    // the handle is freed means none of them is dropped while the handle exists.
    keep_alive_.clear();
    resting_after_.clear();
    // Only now, with the buffer that recorded their sets gone, may the arenas be used again.
    arenas_.clear();
}

// Marks each subresource build listed as resting, so a later builder's first use of it starts from
// the resting layout instead of UNDEFINED.
void CommandBuffer::mark_images_resting() const {
    for (const auto& [image, level, layer] : resting_after_) {
        image->mark_in_resting_layout(level, layer);
    }
}

// The builder's deleter for its State.
void CommandBufferBuilder::destroy(State* state) {
    delete state;
}

Result<CommandBufferBuilder> CommandBufferBuilder::primary(std::shared_ptr<Device> device,
                                                           uint32_t queue_family) {
    // The pool is taken before the State exists. On any later failure the builder is dropped with
    // the error, and its buffer, which already owns the pool, releases it.
    auto pool = device->take_command_pool(queue_family);
    if (!pool)
        return pool.take_error();
    CommandBufferBuilder builder(new State());
    CommandBuffer& buffer = builder.state_->buffer;
    buffer.device_ = std::move(device);
    buffer.pool_ = *pool;
    buffer.family_ = queue_family;
    auto allocate =
        structure<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = *pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkDevice handle = buffer.device_->handle();
    if (auto r = check(vkAllocateCommandBuffers(handle, &allocate, &buffer.handle_),
                       "vkAllocateCommandBuffers");
        !r) {
        return r.take_error();
    }
    auto begin = structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    // The buffer is recorded once for a single submission.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (auto r = check(vkBeginCommandBuffer(buffer.handle_, &begin), "vkBeginCommandBuffer"); !r) {
        return r.take_error();
    }
    return builder;
}

const std::shared_ptr<Device>& CommandBufferBuilder::device() const {
    return state_->buffer.device_;
}

uint32_t CommandBufferBuilder::queue_family() const {
    return state_->buffer.family_;
}

// One arena per pool per command buffer: a second request for the same pool returns the arena
// already leased, found through the lease's deleter.
FrameArena& CommandBufferBuilder::arena(FrameArenaPool& pool) {
    auto& arenas = state_->buffer.arenas_;
    for (const ArenaLease& arena : arenas) {
        if (arena.get_deleter().pool.get() == &pool) {
            return *arena;
        }
    }
    arenas.push_back(pool.arena());
    return *arenas.back();
}

// True only the first time a non-null address is seen, so each object needs holding only once
// however often it is used.
bool CommandBufferBuilder::newly_kept(const void* address) {
    return address != nullptr && state_->kept.insert(address);
}

void CommandBufferBuilder::hold(std::shared_ptr<const void> resource) {
    state_->buffer.keep_alive_.push_back(std::move(resource));
}

// Splits the range into single subresources and tracks each one alone, since levels and layers of
// one image can be in different layouts.
void CommandBufferBuilder::use_image(BarrierBatch& batch, const std::shared_ptr<Image>& image,
                                     const VkImageSubresourceRange& range, VkImageLayout layout,
                                     Access access) {
    for (uint32_t level = range.baseMipLevel; level < range.baseMipLevel + range.levelCount;
         ++level) {
        for (uint32_t layer = range.baseArrayLayer; layer < range.baseArrayLayer + range.layerCount;
             ++layer) {
            const VkImageSubresourceRange one{range.aspectMask, level, 1, layer, 1};
            auto [it, first_use] =
                state_->images.try_emplace(SubresourceKey{image->handle(), level, layer});
            ImageState& state = it->second;
            if (first_use) {
                state.image = image;
                // Before this buffer touches it, a subresource is either in the image's resting
                // layout, left there by an earlier build, or its contents are treated as
                // undefined.
                const VkImageLayout old_layout = image->in_resting_layout(level, layer)
                                                     ? image->resting_layout()
                                                     : VK_IMAGE_LAYOUT_UNDEFINED;
                // From UNDEFINED only execution is ordered, with no source access. From the
                // resting layout the barrier waits on all earlier memory writes. When the old
                // layout already equals the wanted one, no barrier is added.
                if (old_layout != layout) {
                    batch.add_image(image->handle(), one, old_layout, layout,
                                    old_layout == VK_IMAGE_LAYOUT_UNDEFINED
                                        ? Access{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0}
                                        : earlier_work,
                                    access);
                }
                state.layout = layout;
                state.access = access;
                continue;
            }
            // A barrier is needed for a layout change or when either access writes. A read after a
            // read in the same layout only widens the tracked access, so a later write's barrier
            // waits for both reads.
            if (state.layout != layout || writes(state.access.access) || writes(access.access)) {
                batch.add_image(image->handle(), one, state.layout, layout, state.access, access);
                state.layout = layout;
                state.access = access;
            } else {
                state.access.stages |= access.stages;
                state.access.access |= access.access;
            }
        }
    }
}

void CommandBufferBuilder::use_buffer(BarrierBatch& batch, const std::shared_ptr<Buffer>& buffer,
                                      Access access) {
    // operator[] creates a BufferState with empty accesses on first use.
    BufferState& state = state_->buffers[buffer->handle()];
    // A write must wait for the last write and for every read since then, so the source stages
    // join both while the source access names only the write.
    if (writes(access.access)) {
        if (state.write.stages != 0 || state.read.stages != 0) {
            batch.add_buffer(buffer->handle(),
                             Access{state.write.stages | state.read.stages, state.write.access},
                             access);
        }
        state.write = access;
        // Nothing has read the new contents yet.
        state.read = {};
        return;
    }
    // A read whose stages and accesses all appear among the reads already made of this write needs
    // no new barrier: a second vertex-input read is covered, a first uniform read is not.
    const bool seen = (state.read.stages & access.stages) == access.stages &&
                      (state.read.access & access.access) == access.access;
    // Nothing to wait for when this command buffer has not written the buffer.
    if (state.write.stages != 0 && !seen) {
        batch.add_buffer(buffer->handle(), state.write, access);
    }
    state.read.stages |= access.stages;
    state.read.access |= access.access;
}

// Transfers and a second render pass may only be recorded between render passes.
Result<void> CommandBufferBuilder::outside_render_pass(const char* operation) const {
    if (state_->framebuffer) {
        return refuse(operation, "not allowed inside a render pass");
    }
    return {};
}

// Copies src.size bytes from src to dst after barriers on both buffers, keeping both until the
// buffer is released.
Result<void> CommandBufferBuilder::copy_buffer(const BufferSlice& src, const BufferSlice& dst) {
    if (auto r = outside_render_pass("copy_buffer"); !r)
        return r;
    if (auto r = check_slice("copy_buffer", src, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, "TRANSFER_SRC");
        !r)
        return r;
    if (auto r = check_slice("copy_buffer", dst, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "TRANSFER_DST");
        !r)
        return r;
    // The copy size is src.size, so dst must be at least that large. Zero is refused because a
    // copy region must not be empty.
    if (src.size == 0 || src.size > dst.size) {
        return refuse("copy_buffer", "cannot copy " + std::to_string(src.size) + " bytes into " +
                                         std::to_string(dst.size));
    }
    // Overlap of two half-open ranges of src.size bytes: offsets 0 and 8 with 16 bytes overlap,
    // offsets 0 and 16 do not.
    if (src.buffer == dst.buffer && src.offset < dst.offset + src.size &&
        dst.offset < src.offset + src.size) {
        return refuse("copy_buffer", "source and destination overlap");
    }
    // The barriers are recorded before the copy so that it waits on earlier use of either buffer.
    BarrierBatch batch;
    use_buffer(batch, src.buffer, transfer_read);
    use_buffer(batch, dst.buffer, transfer_write);
    batch.record(state_->buffer.handle_);
    const VkBufferCopy region{src.offset, dst.offset, src.size};
    vkCmdCopyBuffer(state_->buffer.handle_, src.buffer->handle(), dst.buffer->handle(), 1, &region);
    keep(src.buffer);
    keep(dst.buffer);
    return {};
}

Result<void> CommandBufferBuilder::update_buffer(const BufferSlice& dst,
                                                 std::span<const std::byte> bytes) {
    if (auto r = outside_render_pass("update_buffer"); !r)
        return r;
    if (auto r =
            check_slice("update_buffer", dst, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "TRANSFER_DST");
        !r)
        return r;
    // vkCmdUpdateBuffer takes at most 65536 bytes, with size and offset both multiples of 4, and
    // the bytes must fit the slice.
    if (bytes.empty() || bytes.size() > 65536 || bytes.size() % 4 != 0 || dst.offset % 4 != 0 ||
        bytes.size() > dst.size) {
        return refuse("update_buffer", "an inline update of " + std::to_string(bytes.size()) +
                                           " bytes at " + std::to_string(dst.offset) +
                                           " is not possible");
    }
    BarrierBatch batch;
    use_buffer(batch, dst.buffer, transfer_write);
    batch.record(state_->buffer.handle_);
    vkCmdUpdateBuffer(state_->buffer.handle_, dst.buffer->handle(), dst.offset, bytes.size(),
                      bytes.data());
    keep(dst.buffer);
    return {};
}

Result<void> CommandBufferBuilder::copy_buffer_to_image(const BufferSlice& src,
                                                        const std::shared_ptr<ImageView>& dst) {
    if (auto r = outside_render_pass("copy_buffer_to_image"); !r)
        return r;
    if (auto r = check_slice("copy_buffer_to_image", src, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                             "TRANSFER_SRC");
        !r) {
        return r;
    }
    const auto& image = dst->image();
    if (!(image->usage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        return refuse("copy_buffer_to_image", "the image lacks the TRANSFER_DST usage");
    }
    // A texel size of 0 marks a format that has no size for copies.
    const uint32_t texel = texel_size(dst->format());
    if (texel == 0) {
        return refuse("copy_buffer_to_image", "format not supported for copies");
    }
    const VkExtent3D extent = dst->extent();
    const VkImageSubresourceRange& range = dst->range();
    // The whole view is copied: a 256x256x1 view of 4-byte texels with one layer needs 4*256*256 =
    // 262144 bytes, and the slice must hold exactly that.
    const VkDeviceSize needed =
        VkDeviceSize{texel} * extent.width * extent.height * extent.depth * range.layerCount;
    if (src.size != needed) {
        return refuse("copy_buffer_to_image", "the image needs " + std::to_string(needed) +
                                                  " bytes, " + std::to_string(src.size) +
                                                  " were given");
    }
    // The buffer offset must be a multiple of both the texel size and 4.
    if (src.offset % texel != 0 || src.offset % 4 != 0) {
        return refuse("copy_buffer_to_image", "the source offset is not aligned");
    }
    // Only the view's base mip level takes part, across all of its layers.
    const VkImageSubresourceRange level{range.aspectMask, range.baseMipLevel, 1,
                                        range.baseArrayLayer, range.layerCount};
    BarrierBatch batch;
    use_buffer(batch, src.buffer, transfer_read);
    use_image(batch, image, level, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, transfer_write);
    batch.record(state_->buffer.handle_);
    // Zero row length and image height mean the buffer rows are tightly packed at the extent's
    // width and height.
    VkBufferImageCopy region{};
    region.bufferOffset = src.offset;
    region.imageSubresource = {range.aspectMask, range.baseMipLevel, range.baseArrayLayer,
                               range.layerCount};
    region.imageExtent = extent;
    vkCmdCopyBufferToImage(state_->buffer.handle_, src.buffer->handle(), image->handle(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    keep(src.buffer);
    keep(dst);
    return {};
}

Result<void> CommandBufferBuilder::copy_image_to_buffer(const std::shared_ptr<ImageView>& src,
                                                        const BufferSlice& dst) {
    if (auto r = outside_render_pass("copy_image_to_buffer"); !r)
        return r;
    if (auto r = check_slice("copy_image_to_buffer", dst, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             "TRANSFER_DST");
        !r) {
        return r;
    }
    const auto& image = src->image();
    if (!(image->usage() & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
        return refuse("copy_image_to_buffer", "the image lacks the TRANSFER_SRC usage");
    }
    const uint32_t texel = texel_size(src->format());
    const VkExtent3D extent = src->extent();
    const VkImageSubresourceRange& range = src->range();
    const VkDeviceSize needed =
        VkDeviceSize{texel} * extent.width * extent.height * extent.depth * range.layerCount;
    // Unlike the upload, the buffer range may be larger than the image data.
    if (texel == 0 || dst.size < needed || dst.offset % 4 != 0 || dst.offset % texel != 0) {
        return refuse("copy_image_to_buffer", "the buffer range does not fit the image");
    }
    const VkImageSubresourceRange level{range.aspectMask, range.baseMipLevel, 1,
                                        range.baseArrayLayer, range.layerCount};
    BarrierBatch batch;
    use_image(batch, image, level, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, transfer_read);
    use_buffer(batch, dst.buffer, transfer_write);
    batch.record(state_->buffer.handle_);
    VkBufferImageCopy region{};
    region.bufferOffset = dst.offset;
    region.imageSubresource = {range.aspectMask, range.baseMipLevel, range.baseArrayLayer,
                               range.layerCount};
    region.imageExtent = extent;
    vkCmdCopyImageToBuffer(state_->buffer.handle_, image->handle(),
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.buffer->handle(), 1, &region);
    keep(src);
    keep(dst.buffer);
    return {};
}

Result<void> CommandBufferBuilder::blit_image(const std::shared_ptr<ImageView>& src,
                                              VkOffset3D src_end,
                                              const std::shared_ptr<ImageView>& dst,
                                              VkOffset3D dst_end, VkFilter filter) {
    if (auto r = outside_render_pass("blit_image"); !r)
        return r;
    const Device& device = *state_->buffer.device_;
    const auto& src_image = src->image();
    const auto& dst_image = dst->image();
    if (!(src_image->usage() & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) ||
        !(dst_image->usage() & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        return refuse("blit_image", "the images lack the TRANSFER_SRC or TRANSFER_DST usage");
    }
    // Blits need format support on both sides, as the device reports it for optimal tiling.
    const VkFormatFeatureFlags src_features = device.optimal_tiling_features(src_image->format());
    const VkFormatFeatureFlags dst_features = device.optimal_tiling_features(dst_image->format());
    if (!(src_features & VK_FORMAT_FEATURE_BLIT_SRC_BIT) ||
        !(dst_features & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
        return refuse("blit_image", "the device cannot blit images of this format");
    }
    if (filter == VK_FILTER_LINEAR &&
        !(src_features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)) {
        return refuse("blit_image", "the device cannot filter images of this format linearly");
    }
    const VkExtent3D src_extent = src->extent();
    const VkExtent3D dst_extent = dst->extent();
    // end is the far corner of a region that starts at the origin. Each coordinate must be
    // positive and within the level's extent, so {128, 128, 1} fits a 128x128 level.
    const auto inside = [](VkOffset3D end, VkExtent3D extent) {
        return end.x > 0 && end.y > 0 && end.z > 0 &&
               static_cast<uint32_t>(end.x) <= extent.width &&
               static_cast<uint32_t>(end.y) <= extent.height &&
               static_cast<uint32_t>(end.z) <= extent.depth;
    };
    if (!inside(src_end, src_extent) || !inside(dst_end, dst_extent)) {
        return refuse("blit_image", "a region lies outside its image level");
    }
    const VkImageSubresourceRange& sr = src->range();
    const VkImageSubresourceRange& dr = dst->range();
    // The same level of one image cannot be both a transfer source and a transfer destination.
    // Different levels of the same image may be blitted.
    if (src_image == dst_image && sr.baseMipLevel == dr.baseMipLevel) {
        return refuse("blit_image", "source and destination are the same level");
    }
    BarrierBatch batch;
    // Only the base level and base layer of each view take part.
    use_image(batch, src_image, {sr.aspectMask, sr.baseMipLevel, 1, sr.baseArrayLayer, 1},
              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, transfer_read);
    use_image(batch, dst_image, {dr.aspectMask, dr.baseMipLevel, 1, dr.baseArrayLayer, 1},
              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, transfer_write);
    batch.record(state_->buffer.handle_);
    VkImageBlit region{};
    region.srcSubresource = {sr.aspectMask, sr.baseMipLevel, sr.baseArrayLayer, 1};
    // srcOffsets[0] and dstOffsets[0] stay at the origin from the zero initialisation.
    region.srcOffsets[1] = src_end;
    region.dstSubresource = {dr.aspectMask, dr.baseMipLevel, dr.baseArrayLayer, 1};
    region.dstOffsets[1] = dst_end;
    vkCmdBlitImage(state_->buffer.handle_, src_image->handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst_image->handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, filter);
    keep(src);
    keep(dst);
    return {};
}

// Starts a render pass, first recording one batch that makes pending buffer writes visible to
// draws and brings each attachment subresource into the pass's initial layout after its earlier
// use.
Result<void> CommandBufferBuilder::begin_render_pass(
    const std::shared_ptr<Framebuffer>& framebuffer, std::span<const VkClearValue> clear_values) {
    if (auto r = outside_render_pass("begin_render_pass"); !r)
        return r;
    const auto& render_pass = framebuffer->render_pass();
    const auto& attachments = render_pass->description().attachments;
    // vkCmdBeginRenderPass reads one clear value per attachment, in attachment order.
    if (clear_values.size() != attachments.size()) {
        return refuse("begin_render_pass", "one clear value per attachment is needed");
    }
    BarrierBatch batch;
    // Buffers written earlier in this command buffer (uniforms, vertices) become visible to draws.
    Access pending_writes;
    // Draws inside the pass record no barriers, so every buffer written in this command buffer
    // whose reads do not yet cover draw_reads is folded into one global memory barrier here.
    for (auto& [handle, state] : state_->buffers) {
        if (state.write.stages != 0 &&
            (state.read.access & draw_reads.access) != draw_reads.access) {
            pending_writes.stages |= state.write.stages;
            pending_writes.access |= state.write.access;
            // Marked as read by draws, so a later render pass does not repeat the barrier until
            // the buffer is written again.
            state.read.stages |= draw_reads.stages;
            state.read.access |= draw_reads.access;
        }
    }
    if (pending_writes.stages != 0) {
        batch.add_memory(pending_writes, draw_reads);
    }
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const auto& view = framebuffer->attachments()[i];
        const auto& image = view->image();
        const VkImageSubresourceRange& range = view->range();
        for (uint32_t level = range.baseMipLevel; level < range.baseMipLevel + range.levelCount;
             ++level) {
            for (uint32_t layer = range.baseArrayLayer;
                 layer < range.baseArrayLayer + range.layerCount; ++layer) {
                const VkImageSubresourceRange one{range.aspectMask, level, 1, layer, 1};
                auto [it, first_use] =
                    state_->images.try_emplace(SubresourceKey{image->handle(), level, layer});
                ImageState& state = it->second;
                const VkImageLayout initial = attachments[i].initialLayout;
                if (first_use) {
                    state.image = image;
                    const VkImageLayout resting = image->in_resting_layout(level, layer)
                                                      ? image->resting_layout()
                                                      : VK_IMAGE_LAYOUT_UNDEFINED;
                    // On first use, a barrier is added only when the pass expects a defined
                    // initial layout other than the one the image is in. An UNDEFINED initial
                    // layout lets the pass discard the contents, so no barrier is added then.
                    if (initial != VK_IMAGE_LAYOUT_UNDEFINED && initial != resting) {
                        batch.add_image(image->handle(), one, resting, initial, earlier_work,
                                        attachment_use);
                    }
                } else {
                    // Order the render pass after this command buffer's earlier use of the image.
                    const VkImageLayout target =
                        initial == VK_IMAGE_LAYOUT_UNDEFINED ? state.layout : initial;
                    // Even in an unchanged layout this barrier orders the pass after earlier use.
                    // A subresource left in TRANSFER_DST_OPTIMAL by a copy, with an initial layout
                    // of COLOR_ATTACHMENT_OPTIMAL, is moved between the two after the transfer
                    // write.
                    batch.add_image(image->handle(), one, state.layout, target, state.access,
                                    attachment_use);
                }
                // The pass leaves each attachment in its final layout, which is what later uses
                // and build start from.
                state.layout = attachments[i].finalLayout;
                state.access = attachment_use;
            }
        }
        keep(view);
    }
    // All of the pass's barriers go into one call, recorded before the pass begins.
    batch.record(state_->buffer.handle_);

    auto begin = structure<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    begin.renderPass = render_pass->handle();
    begin.framebuffer = framebuffer->handle();
    // The render area always covers the whole framebuffer.
    begin.renderArea = {{0, 0}, framebuffer->extent()};
    begin.clearValueCount = static_cast<uint32_t>(clear_values.size());
    begin.pClearValues = clear_values.data();
    vkCmdBeginRenderPass(state_->buffer.handle_, &begin, VK_SUBPASS_CONTENTS_INLINE);
    state_->framebuffer = framebuffer;
    state_->subpass = 0;
    state_->pipeline_bound = false;
    // Tracking starts empty, so the first bind of each kind in the pass is always recorded.
    state_->bound = BoundState{};
    keep(framebuffer);
    return {};
}

Result<void> CommandBufferBuilder::next_subpass() {
    if (!state_->framebuffer)
        return refuse("next_subpass", "no render pass in progress");
    // Subpasses count from 0: with 2 subpasses only one next_subpass is allowed.
    if (state_->subpass + 1 >= state_->framebuffer->render_pass()->subpass_count()) {
        return refuse("next_subpass", "the render pass has no further subpass");
    }
    vkCmdNextSubpass(state_->buffer.handle_, VK_SUBPASS_CONTENTS_INLINE);
    ++state_->subpass;
    state_->pipeline_bound = false;
    state_->bound = BoundState{};
    return {};
}

Result<void> CommandBufferBuilder::end_render_pass() {
    if (!state_->framebuffer)
        return refuse("end_render_pass", "no render pass in progress");
    // The pass may end only in its last subpass, subpass_count - 1.
    if (state_->subpass + 1 != state_->framebuffer->render_pass()->subpass_count()) {
        return refuse("end_render_pass", "not all subpasses were run");
    }
    vkCmdEndRenderPass(state_->buffer.handle_);
    // With no framebuffer, transfers are allowed again and draws are refused.
    state_->framebuffer.reset();
    return {};
}

void CommandBufferBuilder::bind_pipeline(const std::shared_ptr<GraphicsPipeline>& pipeline) {
    // Set before the early return, so draws are allowed even when the bind is skipped as
    // redundant.
    state_->pipeline_bound = true;
    if (pipeline->handle() == state_->bound.pipeline) {
        return;
    }
    vkCmdBindPipeline(state_->buffer.handle_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->handle());
    state_->bound.pipeline = pipeline->handle();
    // A pipeline that does not take the viewport as dynamic state disturbs it.
    state_->bound.viewport_set = false;
    // A pipeline without a layout counts as the null layout.
    const VkPipelineLayout layout =
        pipeline->layout() ? pipeline->layout()->handle() : VK_NULL_HANDLE;
    // Sets and push constants tracked under another layout are no longer relied on.
    if (layout != state_->bound.pipeline_layout) {
        state_->bound.pipeline_layout = layout;
        state_->bound.forget_layout_state();
    }
    keep(pipeline);
}

void CommandBufferBuilder::set_viewport(const VkViewport& viewport) {
    const VkViewport& last = state_->bound.viewport;
    // Exact field-by-field equality, so any change at all is recorded.
    if (state_->bound.viewport_set && last.x == viewport.x && last.y == viewport.y &&
        last.width == viewport.width && last.height == viewport.height &&
        last.minDepth == viewport.minDepth && last.maxDepth == viewport.maxDepth) {
        return;
    }
    vkCmdSetViewport(state_->buffer.handle_, 0, 1, &viewport);
    state_->bound.viewport = viewport;
    state_->bound.viewport_set = true;
}

void CommandBufferBuilder::bind_descriptor_sets(
    const std::shared_ptr<PipelineLayout>& layout, uint32_t first_set,
    std::span<const std::shared_ptr<DescriptorSet>> sets) {
    // Handles are gathered on the stack for up to 16 sets. Every set is kept, even one the handle
    // overload then skips as already bound.
    CallArray<VkDescriptorSet> handles(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        handles[i] = sets[i]->handle();
        keep(sets[i]);
    }
    bind_descriptor_sets(layout, first_set,
                         std::span<const VkDescriptorSet>(handles.data(), handles.size()));
}

// Binds descriptor sets, recording only the changed run of them while tracking applies.
void CommandBufferBuilder::bind_descriptor_sets(const std::shared_ptr<PipelineLayout>& layout,
                                                uint32_t first_set,
                                                std::span<const VkDescriptorSet> sets) {
    BoundState& bound = state_->bound;
    const std::size_t count = sets.size();
    // Trackable when the sets fit in the 8 tracked slots: first_set 6 with 3 sets does not, as 3 >
    // 2.
    const bool trackable =
        first_set <= BoundState::max_sets && count <= BoundState::max_sets - first_set;
    // Only the run from the first to the last set that differs from what is bound is recorded.
    std::size_t from = 0;
    std::size_t to = count;
    if (trackable && layout->handle() == bound.sets_layout) {
        // Trims matching sets from both ends: bound {A, B, C} and new {A, X, C} from set 0 records
        // only X at set 1.
        while (from < to && bound.sets[first_set + from] == sets[from]) {
            ++from;
        }
        while (to > from && bound.sets[first_set + to - 1] == sets[to - 1]) {
            --to;
        }
        if (from == to) {
            return;
        }
    } else {
        // Another layout or an untrackable call: every tracked set is forgotten, and only a
        // trackable call starts tracking under this layout.
        bound.sets.fill(VK_NULL_HANDLE);
        bound.sets_layout = trackable ? layout->handle() : VK_NULL_HANDLE;
        keep(layout);
    }
    if (trackable) {
        std::copy(sets.begin() + from, sets.begin() + to, bound.sets.begin() + first_set + from);
    }
    vkCmdBindDescriptorSets(state_->buffer.handle_, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            layout->handle(), first_set + static_cast<uint32_t>(from),
                            static_cast<uint32_t>(to - from), sets.data() + from, 0, nullptr);
}

// Pushes constants unless the very same push was the last one recorded.
void CommandBufferBuilder::push_constants(const std::shared_ptr<PipelineLayout>& layout,
                                          VkShaderStageFlags stages, uint32_t offset,
                                          std::span<const std::byte> bytes) {
    // Only pushes of up to 128 bytes are remembered; a larger one is always recorded and clears
    // what was remembered.
    const bool trackable = bytes.size() <= BoundState::max_push_bytes;
    // Skipped only when layout, stages, offset, size and every byte match the last push, the only
    // one remembered.
    if (trackable && state_->bound.push_layout == layout->handle() &&
        state_->bound.push_stages == stages && state_->bound.push_offset == offset &&
        state_->bound.push_size == bytes.size() &&
        std::equal(bytes.begin(), bytes.end(), state_->bound.push_bytes.begin())) {
        return;
    }
    vkCmdPushConstants(state_->buffer.handle_, layout->handle(), stages, offset,
                       static_cast<uint32_t>(bytes.size()), bytes.data());
    state_->bound.push_layout = trackable ? layout->handle() : VK_NULL_HANDLE;
    if (trackable) {
        state_->bound.push_stages = stages;
        state_->bound.push_offset = offset;
        state_->bound.push_size = static_cast<uint32_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), state_->bound.push_bytes.begin());
    }
    keep(layout);
}

// Binds vertex buffers, skipping the call when every slice is already bound at its offset.
Result<void> CommandBufferBuilder::bind_vertex_buffers(uint32_t first_binding,
                                                       std::span<const BufferSlice> buffers) {
    BoundState& bound = state_->bound;
    const bool trackable = first_binding <= BoundState::max_vertex_bindings &&
                           buffers.size() <= BoundState::max_vertex_bindings - first_binding;
    // A draw loop binds the same buffers again and again. A buffer already bound at the same
    // offset was checked when it was bound: only its range is looked at again.
    bool already_bound = trackable;
    for (std::size_t i = 0; already_bound && i < buffers.size(); ++i) {
        const BufferSlice& slice = buffers[i];
        // The size test cannot wrap, because the offset matched one that check_slice accepted when
        // it was bound.
        already_bound = slice.buffer &&
                        bound.vertex_buffers[first_binding + i] == slice.buffer->handle() &&
                        bound.vertex_offsets[first_binding + i] == slice.offset &&
                        slice.size <= slice.buffer->size() - slice.offset;
    }
    if (already_bound) {
        return {};
    }
    // Every slice is checked before anything is recorded or tracked, so a refused call leaves the
    // tracking as it was.
    for (const BufferSlice& slice : buffers) {
        if (auto r = check_slice("bind_vertex_buffers", slice, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                                 "VERTEX_BUFFER");
            !r) {
            return r;
        }
    }
    CallArray<VkBuffer> handles(buffers.size());
    CallArray<VkDeviceSize> offsets(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const BufferSlice& slice = buffers[i];
        handles[i] = slice.buffer->handle();
        offsets[i] = slice.offset;
        if (trackable) {
            state_->bound.vertex_buffers[first_binding + i] = handles[i];
            state_->bound.vertex_offsets[first_binding + i] = offsets[i];
        }
        keep(slice.buffer);
    }
    // An untrackable call may have replaced tracked bindings, so all of them become unknown.
    if (!trackable) {
        state_->bound.vertex_buffers.fill(VK_NULL_HANDLE);
    }
    vkCmdBindVertexBuffers(state_->buffer.handle_, first_binding,
                           static_cast<uint32_t>(buffers.size()), handles.data(), offsets.data());
    return {};
}

// Binds an index buffer, skipping the call when the same buffer, offset and index type are bound.
Result<void> CommandBufferBuilder::bind_index_buffer(const BufferSlice& buffer, VkIndexType type) {
    BoundState& bound = state_->bound;
    // As for vertex buffers: the same buffer at the same offset was checked when it was bound.
    if (buffer.buffer && bound.index_buffer == buffer.buffer->handle() &&
        bound.index_offset == buffer.offset && bound.index_type == type &&
        buffer.size <= buffer.buffer->size() - buffer.offset) {
        return {};
    }
    if (auto r = check_slice("bind_index_buffer", buffer, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                             "INDEX_BUFFER");
        !r) {
        return r;
    }
    // Tracking is updated only after the checks pass.
    vkCmdBindIndexBuffer(state_->buffer.handle_, buffer.buffer->handle(), buffer.offset, type);
    state_->bound.index_buffer = buffer.buffer->handle();
    state_->bound.index_offset = buffer.offset;
    state_->bound.index_type = type;
    keep(buffer.buffer);
    return {};
}

Result<void> CommandBufferBuilder::draw(uint32_t vertex_count, uint32_t instance_count,
                                        uint32_t first_vertex, uint32_t first_instance) {
    // Only these two preconditions are checked here; vertex, index and descriptor bindings are
    // not.
    if (!state_->framebuffer || !state_->pipeline_bound)
        return refuse("draw", "no render pass in progress or no pipeline bound");
    vkCmdDraw(state_->buffer.handle_, vertex_count, instance_count, first_vertex, first_instance);
    return {};
}

Result<void> CommandBufferBuilder::draw_indexed(uint32_t index_count, uint32_t instance_count,
                                                uint32_t first_index, int32_t vertex_offset,
                                                uint32_t first_instance) {
    if (!state_->framebuffer || !state_->pipeline_bound) {
        return refuse("draw_indexed", "no render pass in progress or no pipeline bound");
    }
    vkCmdDrawIndexed(state_->buffer.handle_, index_count, instance_count, first_index,
                     vertex_offset, first_instance);
    return {};
}

// Finishes recording: consumes the builder and returns the command buffer.
Result<CommandBuffer> CommandBufferBuilder::build() && {
    if (state_->framebuffer) {
        return refuse("build", "a render pass is still in progress");
    }
    BarrierBatch batch;
    // Every touched subresource goes back to its image's resting layout, with bottom of pipe and
    // no access as the destination. One left in TRANSFER_DST_OPTIMAL by a copy, whose resting
    // layout differs, gets that transition at the end of the buffer.
    for (auto& [key, state] : state_->images) {
        const auto& [handle, level, layer] = key;
        const VkImageLayout resting = state.image->resting_layout();
        if (state.layout != resting) {
            batch.add_image(handle, {state.image->aspect(), level, 1, layer, 1}, state.layout,
                            resting, state.access, Access{VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0});
        }
        // Every touched subresource is listed, transitioned or not, for mark_images_resting.
        state_->buffer.resting_after_.emplace_back(state.image, level, layer);
    }
    batch.record(state_->buffer.handle_);
    if (auto r = check(vkEndCommandBuffer(state_->buffer.handle_), "vkEndCommandBuffer"); !r) {
        return r.take_error();
    }
    // Tracking is cleared only after the buffer ended successfully.
    state_->images.clear();
    state_->buffers.clear();
    // The State keeps a moved-from CommandBuffer with null pool and handle, whose release then
    // makes no Vulkan calls.
    return std::move(state_->buffer);
}

}  // namespace brisolet::vk
