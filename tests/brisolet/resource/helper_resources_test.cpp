/*
 * Checks the renderer's shared helper resources on lavapipe. HelperResources::new_ returns the
 * resources together with their pending upload tasks, and initialize_resource records those tasks
 * into a command builder. The uploads can only be observed after that builder is submitted and
 * waited on. The second test records a copy from a StagedBuffer's staging half into its device
 * half and reads the staging half back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "brisolet/buffer.hpp"
#include "brisolet/model/helper_resources.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class HelperResourcesTest : public testing::VulkanTest {};

TEST_F(HelperResourcesTest, AreMadeWithTheirUploads) {
    // Two queue families are passed, both the fixture's one family, so the resources are made for
    // a single family.
    auto made = model::HelperResources::new_(device(), {family(), family()});
    ASSERT_TRUE(made.ok()) << made.error().to_string();
    // The tags pin which kind of upload each task is and in what order: the image texel comes
    // first, then the zero buffer.
    ASSERT_EQ(made->tasks.size(), 2u);
    EXPECT_EQ(made->tasks[0].tag(), 2u);  // the empty image's texel
    EXPECT_EQ(made->tasks[1].tag(), 1u);  // the zero buffer

    // initialize_resource consumes the made value. It returns the ready helpers and the builder
    // holding their uploads, and nothing on the GPU happens until that builder is submitted.
    auto initialized = std::move(made).value().initialize_resource(device(), family(), builder());
    ASSERT_TRUE(initialized.ok()) << initialized.error().to_string();
    auto helpers = std::move(initialized->first);
    submit_and_wait(std::move(initialized->second));

    // The zero buffer is no transfer source; lavapipe's only memory type is host-visible, so its
    // bytes can be looked at directly.
    ASSERT_TRUE(helpers.zero_buffer.buffer()->host_visible());
    EXPECT_EQ(read_all(*helpers.zero_buffer.buffer()), std::vector<std::byte>(64, std::byte{0}));

    // The empty image is 1 texel wide, single-channel 8-bit, and already sits in its resting
    // shader-read layout once the uploads have run.
    const auto& image = helpers.empty_image->image();
    EXPECT_EQ(image->format(), VK_FORMAT_R8_UNORM);
    EXPECT_EQ(image->extent().width, 1u);
    EXPECT_EQ(helpers.empty_image->resting_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_TRUE(image->in_resting_layout(0, 0));
    EXPECT_EQ(helpers.zero_buffer.len(), 64u);
    EXPECT_EQ(helpers.cheapest_sampler->info().magFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(helpers.cheapest_sampler->info().mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    EXPECT_EQ(helpers.default_sampler->info().minFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(helpers.default_sampler->info().maxLod, 0.0f);
    EXPECT_EQ(helpers.default_sampler->info().addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
}

TEST_F(HelperResourcesTest, StagedBufferHoldsTheValueForTheDeviceBuffer) {
    struct Value {
        float a[3];
        uint32_t b;
    };
    // Three floats and a uint32 with no padding, so memcmp over the whole struct compares only the
    // written values.
    const Value value{{1, 2, 3}, 7};
    auto staged = buffer::StagedBuffer<Value>::from_data(device(), {family()},
                                                         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, value);
    // len counts elements of Value, not bytes, so one value gives 1.
    EXPECT_EQ(staged.device_buffer.len(), 1u);
    EXPECT_TRUE(staged.device_buffer.buffer()->usage() & VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    EXPECT_TRUE(staged.staging_buffer.buffer()->usage() & VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    auto b = builder();
    // The copy is recorded into a fresh builder and only takes effect after submit_and_wait.
    ASSERT_TRUE(b.copy_buffer(staged.staging_buffer.slice(), staged.device_buffer.slice()).ok());
    submit_and_wait(std::move(b));
    Value back{};
    ASSERT_TRUE(staged.staging_buffer.buffer()
                    ->read(0, std::as_writable_bytes(std::span<Value>(&back, 1)))
                    .ok());
    EXPECT_EQ(std::memcmp(&back, &value, sizeof(Value)), 0);
}

}  // namespace
}  // namespace brisolet
