#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/memory.hpp"

namespace brisolet::vk {

struct BufferCreateInfo {
    VkDeviceSize size = 0;
    VkBufferUsageFlags usage = 0;
    MemoryUse memory = MemoryUse::DeviceOnly;
    /// The queue families that use the buffer. Sharing is concurrent when they name two or more
    /// distinct families and exclusive otherwise (Vulkan allows concurrent sharing only then).
    std::vector<uint32_t> queue_families;
};

/// Owner of a VkBuffer and its memory.
class Buffer {
  public:
    static Result<std::shared_ptr<Buffer>> create(std::shared_ptr<Device> device,
                                                  const BufferCreateInfo& info);
    /// A host-visible buffer holding `bytes`.
    static Result<std::shared_ptr<Buffer>> from_bytes(std::shared_ptr<Device> device,
                                                      VkBufferUsageFlags usage,
                                                      std::span<const std::byte> bytes);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    VkBuffer handle() const { return handle_; }
    VkDeviceSize size() const { return size_; }
    VkBufferUsageFlags usage() const { return usage_; }
    bool host_visible() const { return allocation_.mapped != nullptr; }
    const std::shared_ptr<Device>& device() const { return device_; }

    /// Copies `bytes` to `offset` through the host mapping and flushes them. Host-visible only.
    Result<void> write(VkDeviceSize offset, std::span<const std::byte> bytes);
    /// Fills [offset, offset + size) through `fill`, which receives the mapped bytes, then flushes.
    template <typename Fill>
    Result<void> write_with(VkDeviceSize offset, VkDeviceSize size, Fill&& fill) {
        if (auto r = check_host_range("write", offset, size); !r)
            return r;
        fill(std::span<std::byte>(allocation_.mapped + offset, size));
        return device_->allocator().flush(allocation_, offset, size);
    }
    /// Copies the bytes at `offset` into `out` after making device writes visible. Host-visible
    /// only.
    Result<void> read(VkDeviceSize offset, std::span<std::byte> out) const;

  private:
    Buffer(std::shared_ptr<Device> device, VkBuffer handle, const Allocation& allocation,
           VkDeviceSize size, VkBufferUsageFlags usage)
        : device_(std::move(device)),
          handle_(handle),
          allocation_(allocation),
          size_(size),
          usage_(usage) {}
    Result<void> check_host_range(const char* operation, VkDeviceSize offset,
                                  VkDeviceSize size) const;

    std::shared_ptr<Device> device_;
    VkBuffer handle_;
    Allocation allocation_;
    VkDeviceSize size_;
    VkBufferUsageFlags usage_;
};

/// A byte range of a buffer; the handle that descriptors, vertex bindings and copies take.
struct BufferSlice {
    std::shared_ptr<Buffer> buffer;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;

    static BufferSlice whole(std::shared_ptr<Buffer> buffer) {
        const VkDeviceSize size = buffer->size();
        return BufferSlice{std::move(buffer), 0, size};
    }
    /// The sub-range [offset, offset + size) of this slice; the caller keeps it inside.
    BufferSlice sub(VkDeviceSize sub_offset, VkDeviceSize sub_size) const {
        return BufferSlice{buffer, offset + sub_offset, sub_size};
    }
};

/// A buffer seen as an array of T (T plain bytes). Cheap to copy: it shares the buffer.
template <typename T>
class TypedBuffer {
  public:
    TypedBuffer() = default;
    explicit TypedBuffer(std::shared_ptr<Buffer> buffer) : buffer_(std::move(buffer)) {}

    const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
    /// Number of whole elements.
    std::size_t len() const { return static_cast<std::size_t>(buffer_->size() / sizeof(T)); }
    BufferSlice slice() const { return BufferSlice::whole(buffer_); }
    explicit operator bool() const { return static_cast<bool>(buffer_); }

  private:
    std::shared_ptr<Buffer> buffer_;
};

}  // namespace brisolet::vk
