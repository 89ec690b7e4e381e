/*
 * Checks that a uniform buffer descriptor is written only when its offset and size lie inside the
 * buffer, including a range whose end overflows VkDeviceSize.
 */
#include <gtest/gtest.h>

#include "brisolet/vk/descriptor_set.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class DescriptorSetTest : public testing::VulkanTest {};

TEST_F(DescriptorSetTest, TakesUniformRangesOnlyInsideTheBuffer) {
    auto layout = vk::DescriptorSetLayout::create(
                      device(), {{vk::DescriptorBindingDescription{
                                    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL}}})
                      .expect();
    auto buffer = make_buffer(256, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, vk::MemoryUse::Upload);
    const VkDeviceSize alignment = device()->limits().minUniformBufferOffsetAlignment;
    // The last aligned offset: added to the size below, it wraps around to 16.
    const VkDeviceSize last = ~VkDeviceSize{0} / alignment * alignment;
    // With a 256-byte buffer, alignment+(256−alignment) ends exactly at 256, while 0+257 and
    // alignment+256 pass its end.
    const struct {
        VkDeviceSize offset;
        VkDeviceSize size;
        bool fits;
    } cases[] = {
        {0, 256, true},          {alignment, 256 - alignment, true},          {0, 257, false},
        {alignment, 256, false}, {last, ~VkDeviceSize{0} - last + 17, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.size);
        auto set = vk::DescriptorSet::create(
            layout,
            {vk::DescriptorWrite::buffer_slice(0, vk::BufferSlice{buffer, c.offset, c.size})});
        // Fitting ranges must make a set; ranges that do not fit must fail with exactly this
        // message.
        EXPECT_EQ(set.ok(), c.fits);
        // error() is read only when creation actually failed.
        if (!c.fits && !set.ok()) {
            EXPECT_EQ(set.error().to_string(),
                      "write_descriptor_set: binding 0: the range does not fit the buffer");
        }
    }
}

}  // namespace
}  // namespace brisolet
