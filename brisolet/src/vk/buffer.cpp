#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/structure.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace brisolet::vk {

namespace {

std::vector<uint32_t> distinct(std::vector<uint32_t> families) {
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

}  // namespace

Result<std::shared_ptr<Buffer>> Buffer::create(std::shared_ptr<Device> device,
                                               const BufferCreateInfo& info) {
    if (info.size == 0) {
        return refuse("create_buffer", "a buffer must not be empty");
    }
    const auto families = distinct(info.queue_families);
    auto create = structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    create.size = info.size;
    create.usage = info.usage;
    if (families.size() >= 2) {
        create.sharingMode = VK_SHARING_MODE_CONCURRENT;
        create.queueFamilyIndexCount = static_cast<uint32_t>(families.size());
        create.pQueueFamilyIndices = families.data();
    } else {
        create.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    VkBuffer handle = VK_NULL_HANDLE;
    if (auto r =
            check(vkCreateBuffer(device->handle(), &create, nullptr, &handle), "vkCreateBuffer");
        !r) {
        return r.take_error();
    }

    AllocationRequest request;
    request.use = info.memory;
    request.tiling = ResourceTiling::Linear;
    if (device->properties().apiVersion >= VK_API_VERSION_1_1) {
        auto dedicated = structure<VkMemoryDedicatedRequirements>(
            VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS);
        auto requirements =
            structure<VkMemoryRequirements2>(VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2, &dedicated);
        auto query = structure<VkBufferMemoryRequirementsInfo2>(
            VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2);
        query.buffer = handle;
        vkGetBufferMemoryRequirements2(device->handle(), &query, &requirements);
        request.requirements = requirements.memoryRequirements;
        request.dedicated =
            dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
    } else {
        vkGetBufferMemoryRequirements(device->handle(), handle, &request.requirements);
    }
    request.dedicated_buffer = handle;
    auto allocation = device->allocator().allocate(request);
    if (!allocation) {
        vkDestroyBuffer(device->handle(), handle, nullptr);
        return allocation.take_error();
    }
    if (auto r = check(
            vkBindBufferMemory(device->handle(), handle, allocation->memory, allocation->offset),
            "vkBindBufferMemory");
        !r) {
        device->allocator().free(*allocation);
        vkDestroyBuffer(device->handle(), handle, nullptr);
        return r.take_error();
    }
    return std::shared_ptr<Buffer>(
        new Buffer(std::move(device), handle, *allocation, info.size, info.usage));
}

Result<std::shared_ptr<Buffer>> Buffer::from_bytes(std::shared_ptr<Device> device,
                                                   VkBufferUsageFlags usage,
                                                   std::span<const std::byte> bytes) {
    auto buffer =
        create(std::move(device), BufferCreateInfo{bytes.size(), usage, MemoryUse::Upload, {}});
    if (!buffer) {
        return buffer;
    }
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
    if (allocation_.mapped == nullptr) {
        return refuse(operation, "the buffer has no host access");
    }
    if (offset > size_ || size > size_ - offset) {
        return refuse(operation, "range " + std::to_string(offset) + "+" + std::to_string(size) +
                                     " lies outside a buffer of " + std::to_string(size_) +
                                     " bytes");
    }
    return {};
}

Result<void> Buffer::write(VkDeviceSize offset, std::span<const std::byte> bytes) {
    return write_with(offset, bytes.size(), [&](std::span<std::byte> out) {
        if (!bytes.empty())
            std::memcpy(out.data(), bytes.data(), bytes.size());
    });
}

Result<void> Buffer::read(VkDeviceSize offset, std::span<std::byte> out) const {
    if (auto r = check_host_range("read", offset, out.size()); !r)
        return r;
    if (auto r = device_->allocator().invalidate(allocation_, offset, out.size()); !r)
        return r;
    if (!out.empty())
        std::memcpy(out.data(), allocation_.mapped + offset, out.size());
    return {};
}

}  // namespace brisolet::vk
