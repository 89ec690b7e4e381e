/*
 * Suballocates Vulkan device memory. A request is served either from shared blocks, each one
 * VkDeviceMemory split into free ranges, or from a dedicated VkDeviceMemory of its own. allocate
 * ranks the memory types that suit the intended use and tries them in order, moving to the next
 * type only when one is out of memory. Host-visible memory is mapped whole at allocation and stays
 * mapped. In non-coherent memory, offsets and sizes are rounded to the atom size. One mutex guards
 * the block list and the dedicated count, and free returns ranges and releases surplus empty
 * blocks.
 */
#include "brisolet/vk/memory.hpp"
#include "brisolet/vk/structure.hpp"
#include "vk/free_ranges.hpp"

#include <algorithm>

namespace brisolet::vk {

namespace {

// Rounds up to a multiple of the alignment; 100 with alignment 64 gives 128. An alignment of 0 or
// 1 returns the value unchanged.
VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

/// Allocates `memory` and maps host-visible memory whole for as long as it lives. Returns the host
/// address, null without host access; when mapping fails, the memory is freed again.
Result<std::byte*> allocate_and_map(VkDevice device, const VkMemoryAllocateInfo& info,
                                    bool host_visible, VkDeviceMemory& memory) {
    if (auto r = check(vkAllocateMemory(device, &info, nullptr, &memory), "vkAllocateMemory"); !r) {
        return r.take_error();
    }
    // Memory without host access is never mapped, and the null address marks this.
    if (!host_visible) {
        return static_cast<std::byte*>(nullptr);
    }
    void* data = nullptr;
    if (auto r = check(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &data), "vkMapMemory");
        !r) {
        // Freed here so a failed map leaves no allocation behind.
        vkFreeMemory(device, memory, nullptr);
        return r.take_error();
    }
    return static_cast<std::byte*>(data);
}

}  // namespace

/// One VkDeviceMemory cut into ranges.
class MemoryBlock {
  public:
    // free_ranges is built from the block's whole size. Ranges are taken from it and given back to
    // it as allocations come and go.
    explicit MemoryBlock(VkDeviceSize size) : size(size), free_ranges(size) {}

    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t type = 0;
    // A block holds resources of one tiling only, so linear and optimal resources never share a
    // block.
    ResourceTiling tiling = ResourceTiling::Linear;
    std::byte* mapped = nullptr;
    FreeRanges free_ranges;
};

MemoryAllocator::MemoryAllocator(VkDevice device, VkPhysicalDevice physical_device,
                                 bool dedicated_allocation_supported)
    : device_(device), dedicated_allocation_supported_(dedicated_allocation_supported) {
    vkGetPhysicalDeviceMemoryProperties(physical_device, &properties_);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    // Clamped to at least 1 so the divisions in atom_range and align_up never divide by zero.
    non_coherent_atom_size_ = std::max<VkDeviceSize>(1, properties.limits.nonCoherentAtomSize);
}

MemoryAllocator::~MemoryAllocator() {
    // Only blocks are freed here; dedicated memory goes back to the device through free.
    for (auto& block : blocks_) {
        vkFreeMemory(device_, block->memory, nullptr);
    }
}

std::vector<uint32_t> MemoryAllocator::candidate_types(uint32_t allowed_types,
                                                       MemoryUse use) const {
    struct Scored {
        uint32_t type;
        int score;
    };
    std::vector<Scored> scored;
    for (uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
        // Bit i of allowed_types permits memory type i, as in
        // VkMemoryRequirements::memoryTypeBits.
        if ((allowed_types & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = properties_.memoryTypes[i].propertyFlags;
        const bool device_local = flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        const bool host_visible = flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        const bool coherent = flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        const bool cached = flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        // Memory that needs extensions we never enable is never a candidate.
        if (flags & (VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT)) {
            continue;
        }
        int score = 0;
        switch (use) {
            case MemoryUse::DeviceOnly:
                // Device-local memory without host access scores 5, device-local host-visible
                // scores 4, and host-only memory scores 0 or 1.
                score = (device_local ? 4 : 0) + (host_visible ? 0 : 1);
                break;
            case MemoryUse::Upload:
                if (!host_visible)
                    continue;
                // Coherent uncached memory scores 5 and coherent cached scores 4, so types that
                // need no flushing come first.
                score = (coherent ? 4 : 0) + (cached ? 0 : 1);
                break;
            case MemoryUse::Readback:
                if (!host_visible)
                    continue;
                // Cached coherent memory scores 6, cached alone 4, coherent alone 2, because CPU
                // reads from cached memory are fast.
                score = (cached ? 4 : 0) + (coherent ? 2 : 0);
                break;
        }
        scored.push_back({i, score});
    }
    // Stable: among equals the driver's order, which lists its preferred types first.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<uint32_t> types;
    for (const auto& s : scored)
        types.push_back(s.type);
    return types;
}

// An eighth of the type's heap, at least 1 MiB, then capped at default_block_size. A 4 MiB heap
// gives 512 KiB, which is raised to 1 MiB.
VkDeviceSize MemoryAllocator::block_size(uint32_t type) const {
    const VkDeviceSize heap_size =
        properties_.memoryHeaps[properties_.memoryTypes[type].heapIndex].size;
    return std::min(default_block_size, std::max<VkDeviceSize>(heap_size / 8, 1 << 20));
}

Result<Allocation> MemoryAllocator::allocate(const AllocationRequest& request) {
    const auto types = candidate_types(request.requirements.memoryTypeBits, request.use);
    if (types.empty()) {
        return refuse("allocate_memory", "no memory type suits the resource");
    }
    Error last_error;
    for (uint32_t type : types) {
        // Requests larger than half a block get their own memory, which keeps one large resource
        // from claiming most of a shared block.
        auto result = request.dedicated || request.requirements.size > block_size(type) / 2
                          ? allocate_dedicated(request, type)
                          : allocate_in_blocks(request, type);
        // Success, or any error other than running out of memory, ends the search at once.
        if (result.ok() || !result.error().is_out_of_memory()) {
            return result;
        }
        // That heap is full: the next suitable type may live in another heap.
        last_error = result.take_error();
    }
    // Reached only when every candidate type ran out of memory; the last type's error is returned.
    return last_error;
}

Result<Allocation> MemoryAllocator::allocate_dedicated(const AllocationRequest& request,
                                                       uint32_t type) {
    auto dedicated =
        structure<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    dedicated.buffer = request.dedicated_buffer;
    dedicated.image = request.dedicated_image;
    auto info = structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    // The dedicated chain is attached only when the request asks for it and the device supports
    // it. Otherwise this is a plain allocation of its own.
    info.pNext = request.dedicated && dedicated_allocation_supported_ ? &dedicated : nullptr;
    const VkMemoryPropertyFlags flags = properties_.memoryTypes[type].propertyFlags;
    const bool host_visible = flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    const bool coherent = flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Non-coherent sizes are rounded to the atom, for example 1000 with a 64-byte atom becomes
    // 1024, so a flush widened to whole atoms stays inside the allocation.
    info.allocationSize = host_visible && !coherent
                              ? align_up(request.requirements.size, non_coherent_atom_size_)
                              : request.requirements.size;
    info.memoryTypeIndex = type;
    // block is not set here. free treats an allocation whose block is null as dedicated memory.
    Allocation allocation;
    auto mapped = allocate_and_map(device_, info, host_visible, allocation.memory);
    if (!mapped) {
        return mapped.take_error();
    }
    allocation.mapped = *mapped;
    allocation.size = info.allocationSize;
    allocation.memory_type = type;
    // Memory without host access needs no flush, so it counts as coherent, and flush and
    // invalidate skip it.
    allocation.coherent = !host_visible || coherent;
    std::lock_guard lock(mutex_);
    ++dedicated_count_;
    return allocation;
}

Result<Allocation> MemoryAllocator::allocate_in_blocks(const AllocationRequest& request,
                                                       uint32_t type) {
    const VkMemoryPropertyFlags flags = properties_.memoryTypes[type].propertyFlags;
    const bool host_visible = flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    const bool coherent = flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Non-coherent ranges are flushed in whole atoms; aligning every range to the atom keeps one
    // resource's flush from reaching into its neighbour.
    const VkDeviceSize alignment =
        host_visible && !coherent
            ? std::max(request.requirements.alignment, non_coherent_atom_size_)
            : std::max<VkDeviceSize>(request.requirements.alignment, 1);
    const VkDeviceSize size = host_visible && !coherent
                                  ? align_up(request.requirements.size, non_coherent_atom_size_)
                                  : request.requirements.size;

    // Builds the result from the chosen block and offset. It captures size, type and the coherence
    // flags from the enclosing scope.
    auto finish = [&](MemoryBlock& block, VkDeviceSize offset) {
        Allocation allocation;
        allocation.memory = block.memory;
        allocation.offset = offset;
        allocation.size = size;
        allocation.mapped = block.mapped ? block.mapped + offset : nullptr;
        allocation.coherent = !host_visible || coherent;
        allocation.memory_type = type;
        allocation.block = &block;
        return allocation;
    };

    // The lock is held through the search and through any new allocation, so concurrent requests
    // cannot both see a full list and race to change it.
    std::lock_guard lock(mutex_);
    for (auto& block : blocks_) {
        if (block->type != type || block->tiling != request.tiling) {
            continue;
        }
        if (auto offset = block->free_ranges.take(size, alignment)) {
            return finish(*block, *offset);
        }
    }
    auto block = std::make_unique<MemoryBlock>(block_size(type));
    block->type = type;
    block->tiling = request.tiling;
    auto info = structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = block->size;
    info.memoryTypeIndex = type;
    auto mapped = allocate_and_map(device_, info, host_visible, block->memory);
    if (!mapped) {
        return mapped.take_error();
    }
    block->mapped = *mapped;
    // The take is expected to succeed on a fresh block, because allocate routes requests here only
    // when their size is at most half the block size.
    auto offset = block->free_ranges.take(size, alignment);
    blocks_.push_back(std::move(block));
    return finish(*blocks_.back(), *offset);
}

void MemoryAllocator::free(const Allocation& allocation) {
    // An allocation with no memory, such as one that was never filled in, is ignored.
    if (allocation.memory == VK_NULL_HANDLE) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (allocation.block == nullptr) {
        vkFreeMemory(device_, allocation.memory, nullptr);
        --dedicated_count_;
        return;
    }
    allocation.block->free_ranges.give_back(allocation.offset, allocation.size);
    // Keep one empty block per type for the next request; release the others.
    if (allocation.block->free_ranges.whole()) {
        const auto same_kind_empty =
            std::count_if(blocks_.begin(), blocks_.end(), [&](const auto& b) {
                return b->type == allocation.block->type && b->tiling == allocation.block->tiling &&
                       b->free_ranges.whole();
            });
        if (same_kind_empty > 1) {
            auto it = std::find_if(blocks_.begin(), blocks_.end(),
                                   [&](const auto& b) { return b.get() == allocation.block; });
            vkFreeMemory(device_, (*it)->memory, nullptr);
            blocks_.erase(it);
        }
    }
}

VkMappedMemoryRange MemoryAllocator::atom_range(const Allocation& allocation, VkDeviceSize offset,
                                                VkDeviceSize size) const {
    auto range = structure<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = allocation.memory;
    // Example with a 64-byte atom: allocation offset 128 and size 256, flushing offset 10 size 20,
    // gives start 138. That widens to 128..192, below the cap of 384, so the range is offset 128
    // with size 64.
    const VkDeviceSize start = allocation.offset + offset;
    const VkDeviceSize aligned_start = start / non_coherent_atom_size_ * non_coherent_atom_size_;
    VkDeviceSize end = align_up(start + size, non_coherent_atom_size_);
    // Allocations in non-coherent memory are atom-aligned in offset and size, so the widened range
    // stays inside this allocation.
    end = std::min(end, allocation.offset + allocation.size);
    range.offset = aligned_start;
    range.size = end - aligned_start;
    return range;
}

Result<void> MemoryAllocator::flush(const Allocation& allocation, VkDeviceSize offset,
                                    VkDeviceSize size) const {
    // Coherent memory and empty ranges need no driver call.
    if (allocation.coherent || size == 0) {
        return {};
    }
    const VkMappedMemoryRange range = atom_range(allocation, offset, size);
    return check(vkFlushMappedMemoryRanges(device_, 1, &range), "vkFlushMappedMemoryRanges");
}

Result<void> MemoryAllocator::invalidate(const Allocation& allocation, VkDeviceSize offset,
                                         VkDeviceSize size) const {
    if (allocation.coherent || size == 0) {
        return {};
    }
    const VkMappedMemoryRange range = atom_range(allocation, offset, size);
    return check(vkInvalidateMappedMemoryRanges(device_, 1, &range),
                 "vkInvalidateMappedMemoryRanges");
}

// Counts every live VkDeviceMemory: each block plus each dedicated allocation.
std::size_t MemoryAllocator::device_memory_count() const {
    std::lock_guard lock(mutex_);
    return blocks_.size() + dedicated_count_;
}

}  // namespace brisolet::vk
