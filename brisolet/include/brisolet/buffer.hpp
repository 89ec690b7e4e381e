#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/memory.hpp"

namespace brisolet::buffer {

/// A value written on the CPU and read by the GPU from device-local memory: a host-visible
/// staging buffer and a device-local buffer of the same size. The owner copies the first into the
/// second when the value changes.
template <typename T>
struct StagedBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

    vk::TypedBuffer<T> staging_buffer;
    vk::TypedBuffer<T> device_buffer;

    /// Staging buffer: `usage` + TRANSFER_SRC + TRANSFER_DST, holding `value`. Device buffer:
    /// `usage` + TRANSFER_DST, shared by `queue_families`, contents undefined until copied. A
    /// failure stops the program with the device's error.
    static StagedBuffer from_data(const std::shared_ptr<vk::Device>& device,
                                  const std::vector<uint32_t>& queue_families,
                                  VkBufferUsageFlags usage, const T& value) {
        auto staging =
            vk::Buffer::from_bytes(
                device, usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                std::as_bytes(std::span<const T>(&value, 1)))
                .expect();
        auto device_local =
            vk::Buffer::create(
                device, vk::BufferCreateInfo{sizeof(T), usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                             vk::MemoryUse::DeviceOnly, queue_families})
                .expect();
        return StagedBuffer{vk::TypedBuffer<T>(std::move(staging)),
                            vk::TypedBuffer<T>(std::move(device_local))};
    }
};

}  // namespace brisolet::buffer
