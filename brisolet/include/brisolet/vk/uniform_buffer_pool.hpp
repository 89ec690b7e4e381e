#pragma once

// Per-frame uniform values (one per drawn instance and view) live in slots cut from large
// host-visible buffers. A slot is handed out as a buffer slice; it goes back to the pool when the
// last holder of that slice lets go, which for a slice bound in a descriptor set used by a
// command buffer is after the fence of that command buffer's submission.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

class UniformBufferPool : public std::enable_shared_from_this<UniformBufferPool> {
  public:
    /// Slots of `element_size` bytes, each starting at a multiple of the device's
    /// `minUniformBufferOffsetAlignment` (and `nonCoherentAtomSize`, so that flushing one slot
    /// never reaches into the next).
    static std::shared_ptr<UniformBufferPool> create(
        std::shared_ptr<Device> device, VkDeviceSize element_size,
        VkBufferUsageFlags usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);

    /// A slot holding `bytes` (at most the element size).
    Result<BufferSlice> next(std::span<const std::byte> bytes);
    template <typename T>
    Result<BufferSlice> next_value(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return next(std::as_bytes(std::span<const T>(&value, 1)));
    }

    VkDeviceSize stride() const { return stride_; }
    /// Slots handed out and not yet returned.
    std::size_t slots_in_use() const;
    std::size_t chunk_count() const;

    static constexpr std::size_t slots_per_chunk = 256;

  private:
    UniformBufferPool(std::shared_ptr<Device> device, VkDeviceSize element_size,
                      VkDeviceSize stride, VkBufferUsageFlags usage)
        : device_(std::move(device)), element_size_(element_size), stride_(stride), usage_(usage) {}
    void give_back(std::size_t chunk, std::size_t slot);

    struct Lease;

    std::shared_ptr<Device> device_;
    VkDeviceSize element_size_;
    VkDeviceSize stride_;
    VkBufferUsageFlags usage_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Buffer>> chunks_;
    std::vector<std::pair<std::size_t, std::size_t>> free_;
    std::size_t in_use_ = 0;
};

}  // namespace brisolet::vk
