/*
 * Gathers image, buffer and global memory barriers into one batch and records them as a single
 * vkCmdPipelineBarrier, with the source and destination stages of all of them merged. Each add_*
 * keeps only the write bits of the earlier access as its source access. record does nothing for an
 * empty batch and resets the batch after recording, so one batch can be filled and recorded again.
 */
#include "brisolet/vk/barrier.hpp"
#include "brisolet/vk/structure.hpp"

namespace brisolet::vk {

namespace {

// A barrier's source stages must not be empty; an access that has not happened yet still needs
// an execution dependency to order against, which the top of the pipe provides.
VkPipelineStageFlags or_top(VkPipelineStageFlags stages) {
    return stages != 0 ? stages : VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
}

}  // namespace

void BarrierBatch::add_image(VkImage image, VkImageSubresourceRange range, VkImageLayout old_layout,
                             VkImageLayout new_layout, Access before, Access after) {
    auto barrier = structure<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    // Read-only earlier access leaves a zero source mask, so the barrier only orders execution and
    // makes no writes available.
    barrier.srcAccessMask = before.access & write_accesses;
    barrier.dstAccessMask = after.access;
    barrier.oldLayout = old_layout;
    barrier.newLayout = new_layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    images_.push_back(barrier);
    // Stages are OR'd across the batch, so every barrier in it waits on the union of all source
    // stages.
    src_stages_ |= or_top(before.stages);
    dst_stages_ |= after.stages;
}

void BarrierBatch::add_buffer(VkBuffer buffer, Access before, Access after) {
    auto barrier = structure<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    barrier.srcAccessMask = before.access & write_accesses;
    barrier.dstAccessMask = after.access;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffer;
    // The whole buffer is covered, whatever range the callers used.
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    buffers_.push_back(barrier);
    src_stages_ |= or_top(before.stages);
    dst_stages_ |= after.stages;
}

void BarrierBatch::add_memory(Access before, Access after) {
    auto barrier = structure<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = before.access & write_accesses;
    barrier.dstAccessMask = after.access;
    memory_.push_back(barrier);
    src_stages_ |= or_top(before.stages);
    dst_stages_ |= after.stages;
}

void BarrierBatch::record(VkCommandBuffer command_buffer) {
    if (empty()) {
        return;
    }
    // The destination stage mask may not be empty, so bottom of pipe stands in when no barrier
    // named a later stage, as in the transitions build records.
    vkCmdPipelineBarrier(
        command_buffer, src_stages_,
        dst_stages_ ? dst_stages_ : VkPipelineStageFlags{VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT}, 0,
        static_cast<uint32_t>(memory_.size()), memory_.data(),
        static_cast<uint32_t>(buffers_.size()), buffers_.data(),
        static_cast<uint32_t>(images_.size()), images_.data());
    *this = BarrierBatch{};
}

}  // namespace brisolet::vk
