#pragma once

// The pipeline barriers of the image-layout contract: an image leaves its resting layout at its
// first use in a command buffer and returns to it at the end; every hazard in between (a layout
// change, a write followed by any access, a read followed by a write) gets a barrier.

#include <vulkan/vulkan.h>

#include <vector>

namespace brisolet::vk {

/// The access types that write memory.
constexpr VkAccessFlags write_accesses =
    VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
    VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT |
    VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_MEMORY_WRITE_BIT;

inline bool writes(VkAccessFlags access) {
    return (access & write_accesses) != 0;
}

/// Stages and accesses of one use of a resource.
struct Access {
    VkPipelineStageFlags stages = 0;
    VkAccessFlags access = 0;
};

/// Barriers gathered for one point of a command buffer and recorded as one vkCmdPipelineBarrier.
class BarrierBatch {
  public:
    void add_image(VkImage image, VkImageSubresourceRange range, VkImageLayout old_layout,
                   VkImageLayout new_layout, Access before, Access after);
    void add_buffer(VkBuffer buffer, Access before, Access after);
    void add_memory(Access before, Access after);
    bool empty() const { return images_.empty() && buffers_.empty() && memory_.empty(); }
    /// Records the barriers (if any) and clears the batch.
    void record(VkCommandBuffer command_buffer);

  private:
    VkPipelineStageFlags src_stages_ = 0;
    VkPipelineStageFlags dst_stages_ = 0;
    std::vector<VkImageMemoryBarrier> images_;
    std::vector<VkBufferMemoryBarrier> buffers_;
    std::vector<VkMemoryBarrier> memory_;
};

}  // namespace brisolet::vk
