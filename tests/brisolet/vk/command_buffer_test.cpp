/*
 * Tests that the command buffer builder refuses commands that break Vulkan's usage rules without
 * recording anything, that an image returns to its resting layout between submissions, and that a
 * built command buffer keeps every buffer it records alive exactly as long as itself. Each test
 * records through the fixture's builder(). It then either submits with submit_and_wait or builds
 * the buffer and watches the resources it uses through weak pointers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "brisolet/vk/command_buffer.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class CommandBufferTest : public testing::VulkanTest {
  protected:
    // Every buffer here is made in Upload memory; only size and usage vary, so each refusal case
    // below breaks one rule at a time.
    std::shared_ptr<vk::Buffer> buffer(VkDeviceSize size, VkBufferUsageFlags usage) {
        return make_buffer(size, usage, vk::MemoryUse::Upload);
    }
};

TEST_F(CommandBufferTest, RefusesCommandsThatVulkanWouldReject) {
    constexpr auto src = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    constexpr auto dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // source (64 bytes, TRANSFER_SRC only) is larger than target (32 bytes, TRANSFER_DST only),
    // and both (64 bytes) may play either role.
    auto source = buffer(64, src);
    auto target = buffer(32, dst);
    auto both = buffer(64, src | dst);
    // A 4×4 RGBA8 image whose level 0 is 4 × 4 × 4 = 64 bytes; it lacks TRANSFER_SRC, so it cannot
    // be blitted from or read back.
    auto texture = make_image_view(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 3,
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    // A view of one mip level and one layer; making it must succeed, so a failure here aborts the
    // test rather than turning into a refusal case.
    auto level = [&](uint32_t l) {
        vk::ImageViewCreateInfo info;
        info.range = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, l, 1, 0, 1};
        return vk::ImageView::create(texture->image(), info).expect();
    };
    auto b = builder();
    // Each command must be refused; the name is streamed with every expectation so a failure names
    // its case.
    const std::vector<std::pair<const char*, std::function<vk::Result<void>()>>> cases{
        {"source without TRANSFER_SRC",
         [&] {
             // target has no TRANSFER_SRC usage, so it cannot be a copy source.
             return b.copy_buffer(vk::BufferSlice::whole(target), vk::BufferSlice::whole(both));
         }},
        {"destination without TRANSFER_DST",
         [&] {
             // source has no TRANSFER_DST usage, so it cannot be written.
             return b.copy_buffer(vk::BufferSlice::whole(source), vk::BufferSlice::whole(source));
         }},
        {"destination too small",
         [&] {
             // 64 bytes cannot go into the 32-byte target.
             return b.copy_buffer(vk::BufferSlice::whole(source), vk::BufferSlice::whole(target));
         }},
        {"slice outside its buffer",
         [&] {
             // Offset 60 plus size 8 ends at 68, past the 64-byte buffer.
             return b.copy_buffer(vk::BufferSlice{source, 60, 8}, vk::BufferSlice::whole(target));
         }},
        {"overlapping copy",
         [&] {
             // Bytes 0..32 and 16..48 of the same buffer share 16..32.
             return b.copy_buffer(vk::BufferSlice{both, 0, 32}, vk::BufferSlice{both, 16, 32});
         }},
        {"inline update of 3 bytes",
         [&] {
             // Vulkan requires an inline update's size to be a multiple of 4.
             return b.update_buffer(vk::BufferSlice::whole(target), std::vector<std::byte>(3));
         }},
        {"texels short of the level",
         [&] {
             // Level 0 needs 64 bytes of texels; 60 fall 4 short.
             return b.copy_buffer_to_image(vk::BufferSlice{source, 0, 60}, level(0));
         }},
        {"blit from an image without TRANSFER_SRC",
         [&] {
             // Both views come from the same texture, which lacks TRANSFER_SRC.
             return b.blit_image(level(0), {4, 4, 1}, level(1), {2, 2, 1}, VK_FILTER_LINEAR);
         }},
        {"read back an image without TRANSFER_SRC",
         [&] { return b.copy_image_to_buffer(level(0), vk::BufferSlice::whole(target)); }},
        {"draw outside a render pass", [&] { return b.draw(3, 1, 0, 0); }},
        {"next subpass outside a render pass", [&] { return b.next_subpass(); }},
        {"vertex buffer without VERTEX_BUFFER",
         [&] {
             // source carries only TRANSFER_SRC, not VERTEX_BUFFER.
             const vk::BufferSlice slices[] = {vk::BufferSlice::whole(source)};
             return b.bind_vertex_buffers(0, slices);
         }},
    };
    for (const auto& [name, command] : cases) {
        auto result = command();
        EXPECT_FALSE(result.ok()) << name;
        // error() is read only on a result that failed.
        if (!result.ok()) {
            EXPECT_FALSE(result.error().to_string().empty()) << name;
        }
    }
    // Nothing was recorded by the refusals; the buffer still builds and runs.
    ASSERT_TRUE(b.copy_buffer(vk::BufferSlice::whole(source), vk::BufferSlice::whole(both)).ok());
    // The copy after the refusals must still submit and finish.
    submit_and_wait(std::move(b));
}

TEST_F(CommandBufferTest, ImagesReturnToTheirRestingLayoutAndKeepTheirContents) {
    // Uploaded by one command buffer, read back by the next: the second starts from the resting
    // layout the first left the image in, so the texels survive.
    auto texture =
        make_image_view(VK_FORMAT_R8G8B8A8_UNORM, 2, 1, 1,
                        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                            VK_IMAGE_USAGE_SAMPLED_BIT);
    // A sampled image rests in the shader-read layout; a fresh one is not yet in it at level 0,
    // layer 0.
    EXPECT_EQ(texture->resting_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_FALSE(texture->image()->in_resting_layout(0, 0));
    // Two RGBA8 texels, 2 × 4 = 8 bytes, which exactly fills the staging and readback buffers.
    const std::vector<std::byte> texels{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                                        std::byte{5}, std::byte{6}, std::byte{7}, std::byte{8}};
    auto staging =
        vk::Buffer::from_bytes(device(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, texels).expect();
    auto upload = builder();
    ASSERT_TRUE(upload.copy_buffer_to_image(vk::BufferSlice::whole(staging), texture).ok());
    submit_and_wait(std::move(upload));
    // The upload's submission has finished, so the layout it left is the resting one.
    EXPECT_TRUE(texture->image()->in_resting_layout(0, 0));

    // Readback memory lets read_all compare the 8 bytes on the host.
    auto readback = make_buffer(8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    auto download = builder();
    ASSERT_TRUE(download.copy_image_to_buffer(texture, vk::BufferSlice::whole(readback)).ok());
    submit_and_wait(std::move(download));
    EXPECT_EQ(read_all(*readback), texels);
}

TEST_F(CommandBufferTest, BuiltBufferKeepsEveryResourceItUsesUntilItIsDestroyed) {
    // More buffers than the builder's first table of kept ones holds, each used again in later
    // rounds: every one must stay alive with the built buffer, none longer.
    constexpr int count = 100;
    // Weak pointers observe the buffers without keeping them alive.
    std::vector<std::weak_ptr<vk::Buffer>> watched;
    std::optional<vk::CommandBuffer> built;
    {
        // Leaving this scope drops the test's own references, so only built can still hold the
        // buffers.
        std::vector<std::shared_ptr<vk::Buffer>> targets;
        for (int i = 0; i < count; ++i) {
            targets.push_back(buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
            watched.push_back(targets.back());
        }
        auto b = builder();
        // Three rounds record each buffer again after the others; all must still be released when
        // built goes.
        for (int round = 0; round < 3; ++round) {
            for (const auto& target : targets) {
                ASSERT_TRUE(
                    b.update_buffer(vk::BufferSlice::whole(target), std::vector<std::byte>(16))
                        .ok());
            }
        }
        // build() consumes the builder, so the built buffer alone carries what it recorded.
        built.emplace(std::move(b).build().expect());
    }
    for (const auto& buffer : watched) {
        EXPECT_FALSE(buffer.expired());
    }
    // Destroying the command buffer must free every buffer, so no other reference may remain.
    built.reset();
    for (const auto& buffer : watched) {
        EXPECT_TRUE(buffer.expired());
    }
}

TEST_F(CommandBufferTest, BindsAndKeepsAsManyVertexBuffersAsTheDeviceTakes) {
    // Up to the device's limit, beyond the count a binding call holds without allocating.
    const auto count = std::min<std::uint32_t>(device()->limits().maxVertexInputBindings, 32);
    // With 16 or fewer bindings the test could not pass the count described above, so it stops
    // here.
    ASSERT_GT(count, 16u);
    std::vector<std::weak_ptr<vk::Buffer>> watched;
    std::optional<vk::CommandBuffer> built;
    {
        std::vector<vk::BufferSlice> slices;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Offset 16 with size 48 ends exactly at the 64-byte end.
            slices.push_back(
                vk::BufferSlice{buffer(64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), 16, 48});
            watched.push_back(slices.back().buffer);
        }
        auto b = builder();
        // All slices are bound in one call, starting at binding 0.
        ASSERT_TRUE(b.bind_vertex_buffers(0, slices).ok());
        built.emplace(std::move(b).build().expect());
    }
    for (const auto& buffer : watched) {
        EXPECT_FALSE(buffer.expired());
    }
    built.reset();
    for (const auto& buffer : watched) {
        EXPECT_TRUE(buffer.expired());
    }
}

}  // namespace
}  // namespace brisolet
