#pragma once

// Device memory by intent. Callers say what the memory is for; the allocator picks the memory type
// (real GPUs offer several, with different heaps and host access) and sub-allocates from large
// blocks, since drivers allow only a few thousand VkDeviceMemory objects.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

/// What a resource's memory is for.
enum class MemoryUse {
    /// Read and written by the GPU only: device-local preferred, no host access needed.
    DeviceOnly,
    /// Written by the CPU, read by the GPU (staging buffers, per-frame uniforms): host-visible,
    /// coherent preferred.
    Upload,
    /// Written by the GPU, read back by the CPU: host-visible, cached preferred.
    Readback,
};

/// Whether a resource is linear (buffers) or optimally tiled (images). The two kinds never share a
/// block, which keeps them `bufferImageGranularity` apart without tracking neighbours.
enum class ResourceTiling { Linear, Optimal };

class MemoryBlock;

/// A range of device memory owned by one resource.
struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    /// Host address of `offset`, or null for memory without host access.
    std::byte* mapped = nullptr;
    bool coherent = true;
    uint32_t memory_type = 0;
    /// The block it was cut from; null for a dedicated allocation.
    MemoryBlock* block = nullptr;
};

/// What the allocator needs to know about one request.
struct AllocationRequest {
    VkMemoryRequirements requirements{};
    MemoryUse use = MemoryUse::DeviceOnly;
    ResourceTiling tiling = ResourceTiling::Linear;
    /// The driver asks for (or prefers) an allocation of its own for this resource.
    bool dedicated = false;
    VkBuffer dedicated_buffer = VK_NULL_HANDLE;
    VkImage dedicated_image = VK_NULL_HANDLE;
};

/// Sub-allocator of one device. Thread-safe.
class MemoryAllocator {
  public:
    MemoryAllocator(VkDevice device, VkPhysicalDevice physical_device,
                    bool dedicated_allocation_supported);
    ~MemoryAllocator();
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    Result<Allocation> allocate(const AllocationRequest& request);
    void free(const Allocation& allocation);

    /// Makes host writes of [offset, offset + size) within the allocation visible to the device
    /// (a no-op for coherent memory); the range is widened to `nonCoherentAtomSize` as Vulkan asks.
    Result<void> flush(const Allocation& allocation, VkDeviceSize offset, VkDeviceSize size) const;
    /// Makes device writes visible to the host (a no-op for coherent memory).
    Result<void> invalidate(const Allocation& allocation, VkDeviceSize offset,
                            VkDeviceSize size) const;

    /// Memory types that suit `use` among `allowed_types`, best first.
    std::vector<uint32_t> candidate_types(uint32_t allowed_types, MemoryUse use) const;
    /// Number of VkDeviceMemory objects currently allocated.
    std::size_t device_memory_count() const;
    const VkPhysicalDeviceMemoryProperties& properties() const { return properties_; }

    /// Size of the blocks that small allocations are cut from.
    static constexpr VkDeviceSize default_block_size = VkDeviceSize{64} << 20;

  private:
    /// Size of the blocks cut from memory type `type`: an eighth of its heap, within 1 MiB and
    /// `default_block_size`.
    VkDeviceSize block_size(uint32_t type) const;
    Result<Allocation> allocate_dedicated(const AllocationRequest& request, uint32_t type);
    Result<Allocation> allocate_in_blocks(const AllocationRequest& request, uint32_t type);
    VkMappedMemoryRange atom_range(const Allocation& allocation, VkDeviceSize offset,
                                   VkDeviceSize size) const;

    VkDevice device_;
    VkPhysicalDeviceMemoryProperties properties_{};
    VkDeviceSize non_coherent_atom_size_ = 1;
    bool dedicated_allocation_supported_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<MemoryBlock>> blocks_;
    std::size_t dedicated_count_ = 0;
};

}  // namespace brisolet::vk
