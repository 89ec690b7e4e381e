/*
 * Creates Vulkan buffers with memory bound, fills host-visible ones from bytes and reads them
 * back, checking every host access against the buffer's size. create makes the handle and then
 * binds memory, destroying the handle again if binding fails. from_bytes creates an Upload buffer
 * of exactly the byte count and writes it from offset 0. The destructor destroys the handle before
 * freeing its allocation.
 */
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/structure.hpp"

#include <cstring>
#include <string>

#include "vk/resource_memory.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<Buffer>> Buffer::create(std::shared_ptr<Device> device,
                                               const BufferCreateInfo& info) {
    // Vulkan does not allow zero-sized buffers, so they are refused before any call.
    if (info.size == 0) {
        return refuse("create_buffer", "a buffer must not be empty");
    }
    const auto families = distinct_families(info.queue_families);
    auto create = structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    create.size = info.size;
    create.usage = info.usage;
    set_sharing(create, families);
    VkBuffer handle = VK_NULL_HANDLE;
    if (auto r =
            check(vkCreateBuffer(device->handle(), &create, nullptr, &handle), "vkCreateBuffer");
        !r) {
        return r.take_error();
    }
    auto allocation = bind_buffer_memory(*device, handle, info.memory);
    if (!allocation) {
        // No Buffer owns the handle yet, so it is destroyed here or it would be lost.
        vkDestroyBuffer(device->handle(), handle, nullptr);
        return allocation.take_error();
    }
    return std::shared_ptr<Buffer>(
        new Buffer(std::move(device), handle, *allocation, info.size, info.usage));
}

Result<std::shared_ptr<Buffer>> Buffer::from_bytes(std::shared_ptr<Device> device,
                                                   VkBufferUsageFlags usage,
                                                   std::span<const std::byte> bytes) {
    // An empty span asks for an empty buffer and so gets create's refusal.
    auto buffer =
        create(std::move(device), BufferCreateInfo{bytes.size(), usage, MemoryUse::Upload, {}});
    if (!buffer) {
        return buffer;
    }
    // On a failed write the new buffer is dropped and destroyed with its last shared_ptr.
    if (auto r = (*buffer)->write(0, bytes); !r) {
        return r.take_error();
    }
    return buffer;
}

Buffer::~Buffer() {
    vkDestroyBuffer(device_->handle(), handle_, nullptr);
    device_->allocator().free(allocation_);
}

Result<void> Buffer::check_host_range(const char* operation, VkDeviceSize offset,
                                      VkDeviceSize size) const {
    // Only buffers whose allocation is mapped can be read or written from the host.
    if (allocation_.mapped == nullptr) {
        return refuse(operation, "the buffer has no host access");
    }
    // Two tests keep offset + size from overflowing: offset 8 with size 2^64 - 4 on a 16-byte
    // buffer fails the second test instead of wrapping to 4.
    if (offset > size_ || size > size_ - offset) {
        return refuse(operation, "range " + std::to_string(offset) + "+" + std::to_string(size) +
                                     " lies outside a buffer of " + std::to_string(size_) +
                                     " bytes");
    }
    return {};
}

Result<void> Buffer::write(VkDeviceSize offset, std::span<const std::byte> bytes) {
    // write_with checks the range and hands out the mapped span. The copy is skipped for empty
    // input, where the data pointers may be null.
    return write_with(offset, bytes.size(), [&](std::span<std::byte> out) {
        if (!bytes.empty())
            std::memcpy(out.data(), bytes.data(), bytes.size());
    });
}

Result<void> Buffer::read(VkDeviceSize offset, std::span<std::byte> out) const {
    if (auto r = check_host_range("read", offset, out.size()); !r)
        return r;
    // Invalidating the range first makes device writes visible before the host copies them out.
    if (auto r = device_->allocator().invalidate(allocation_, offset, out.size()); !r)
        return r;
    if (!out.empty())
        std::memcpy(out.data(), allocation_.mapped + offset, out.size());
    return {};
}

}  // namespace brisolet::vk
