/*
 * Exercises the device's memory allocator through its public queries and through buffers made by
 * the Vulkan fixture. One test checks which memory types `candidate_types` offers for each
 * intended use, one counts device memory allocations as many small buffers and one large buffer
 * come and go, and one checks that host reads and writes outside a buffer's bounds are refused.
 */
#include <gtest/gtest.h>

#include "brisolet/vk/buffer.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class MemoryTest : public testing::VulkanTest {};

TEST_F(MemoryTest, CandidateTypesSuitTheIntent) {
    const auto& allocator = device()->allocator();
    const auto& types = allocator.properties().memoryTypes;
    // A mask with one bit for every memory type the device reports; with three types it is (1 <<
    // 3) − 1 = 0b111, so no type is filtered out by the mask.
    const uint32_t all = (1u << allocator.properties().memoryTypeCount) - 1;
    for (auto use : {vk::MemoryUse::Upload, vk::MemoryUse::Readback}) {
        // Upload and Readback memory must be mapped by the host, so every candidate for them has
        // to be host visible, not just the first.
        const auto candidates = allocator.candidate_types(all, use);
        ASSERT_FALSE(candidates.empty());
        for (uint32_t type : candidates)
            EXPECT_TRUE(types[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    }
    // Only the front candidate is checked for DEVICE_LOCAL, so the test requires that type to be
    // preferred and lets later, fallback candidates be anything.
    const auto device_only = allocator.candidate_types(all, vk::MemoryUse::DeviceOnly);
    ASSERT_FALSE(device_only.empty());
    EXPECT_TRUE(types[device_only.front()].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // An empty type mask allows no type at all, so the list must be empty rather than fall back to
    // some default.
    EXPECT_TRUE(allocator.candidate_types(0, vk::MemoryUse::DeviceOnly).empty());
}

TEST_F(MemoryTest, SmallResourcesShareBlocksAndLargeOnesGetTheirOwn) {
    auto& allocator = device()->allocator();
    const std::size_t before = allocator.device_memory_count();
    std::vector<std::shared_ptr<vk::Buffer>> small;
    // 300 buffers of 100 to 399 bytes, about 75 kB before alignment, must all fit into at most one
    // new block.
    for (int i = 0; i < 300; ++i) {
        small.push_back(make_buffer(100 + VkDeviceSize(i), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                    vk::MemoryUse::DeviceOnly));
    }
    EXPECT_LE(allocator.device_memory_count(), before + 1);
    // A buffer of a whole default block cannot share a block with the small ones, so it adds at
    // most one more allocation.
    auto large = make_buffer(vk::MemoryAllocator::default_block_size,
                             VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, vk::MemoryUse::DeviceOnly);
    EXPECT_LE(allocator.device_memory_count(), before + 2);
    large.reset();
    small.clear();
    // One empty block per kind is kept for the next request.
    EXPECT_LE(allocator.device_memory_count(), before + 1);
}

// On a 16-byte buffer, 8 bytes at offset 8 end exactly at the last byte and succeed, while offset
// 9 would end at byte 17 and fails.
TEST_F(MemoryTest, HostRangesAreChecked) {
    auto buffer = make_buffer(16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::Upload);
    const std::vector<std::byte> bytes(8, std::byte{1});
    EXPECT_TRUE(buffer->write(8, bytes).ok());
    EXPECT_FALSE(buffer->write(9, bytes).ok());
    // Offset 2^64 − 3 plus 8 bytes wraps around to 5, so the range check must not be fooled by
    // unsigned overflow into taking this write as in bounds.
    EXPECT_FALSE(buffer->write(~VkDeviceSize{0} - 2, bytes).ok());
    std::vector<std::byte> out(8);
    EXPECT_TRUE(buffer->read(8, out).ok());
    EXPECT_EQ(out, bytes);
    // A buffer of size zero cannot be created.
    EXPECT_FALSE(vk::Buffer::create(
                     device(), {0, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::Upload, {}})
                     .ok());
}

}  // namespace
}  // namespace brisolet
