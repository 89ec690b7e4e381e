#include <gtest/gtest.h>

#include "brisolet/vk/uniform_buffer_pool.hpp"
#include "pipeline_test.hpp"

namespace brisolet {
namespace {

using testing::key;

constexpr vertex::VertexAttributePropertiesSet packed_untextured{12, 12, 16, 0, 0};

class ResourcesTest : public testing::PipelineTest {
  protected:
    /// Builds slot `slot`'s attachments and framebuffers the way the render routine does.
    std::vector<std::shared_ptr<vk::Framebuffer>> rebuild_slot(
        pipeline::GraphicsPipelineSetCache& cache, std::size_t slot, uint32_t width,
        uint32_t height) {
        auto& shared = *cache.shared_resources();
        EXPECT_TRUE(shared.reconstruct_dimensions_dependent_images(slot, {width, height}).ok());
        const std::vector<std::shared_ptr<vk::ImageView>> images{target_image(width, height),
                                                                 target_image(width, height)};
        auto framebuffers =
            shared.construct_swapchain_framebuffers(cache.render_pass(), slot, images);
        cache.reconstruct_descriptor_sets(slot);
        return framebuffers;
    }
};

TEST_F(ResourcesTest, EachSlotHasItsOwnAttachments) {
    auto cache = make_cache(3);
    const auto& shared = *cache->shared_resources();
    EXPECT_EQ(shared.slot_count(), 3u);
    for (std::size_t slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(shared.size_dependent_images(slot).has_value());

    rebuild_slot(*cache, 0, 16, 8);
    const auto framebuffers = rebuild_slot(*cache, 2, 32, 24);
    ASSERT_EQ(framebuffers.size(), 2u);
    EXPECT_EQ(framebuffers[1]->extent().width, 32u);
    EXPECT_EQ(framebuffers[1]->attachments().size(), 4u);
    const auto eye = shared.size_dependent_images(0).value();
    const auto window = shared.size_dependent_images(2).value();
    EXPECT_EQ(eye.depth->extent().width, 16u);
    EXPECT_EQ(window.accumulation->extent().height, 24u);
    EXPECT_EQ(window.revealage->format(), VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(window.depth->format(), VK_FORMAT_D32_SFLOAT);
    EXPECT_FALSE(shared.size_dependent_images(1).has_value());

    // A resize replaces only that slot's attachments.
    rebuild_slot(*cache, 2, 40, 30);
    EXPECT_EQ(shared.size_dependent_images(2)->depth->extent().width, 40u);
    EXPECT_EQ(shared.size_dependent_images(0)->depth, eye.depth);
}

TEST_F(ResourcesTest, CompositeSetsFollowTheSlotsWithAttachments) {
    auto cache = make_cache(2);
    const auto early = cache->create_pipeline(key(false, packed_untextured));
    EXPECT_FALSE(early[3].resources.descriptor_sets_blend_composite.has_value());

    rebuild_slot(*cache, 1, 8, 8);
    const auto rebuilt = cache->get_pipeline(key(false, packed_untextured)).value();
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(rebuilt[s].resources.descriptor_sets_blend_composite.has_value());
        EXPECT_EQ(rebuilt[s].resources.descriptor_sets_blend_composite->size(), 2u);
        EXPECT_EQ(rebuilt[s].resources.composite_set(1), nullptr);
    }
    EXPECT_EQ(rebuilt[3].resources.composite_set(0), nullptr);
    EXPECT_NE(rebuilt[3].resources.composite_set(1), nullptr);
    EXPECT_NE(rebuilt[0].resources.descriptor_set_scene, early[0].resources.descriptor_set_scene);
    EXPECT_NE(cache->composite_set(key(false, packed_untextured), 1), nullptr);

    // A set created after slot 1's framebuffers exist must not wait for a rebuild to draw there.
    const auto late = cache->create_pipeline(key(true, packed_untextured));
    EXPECT_NE(late[3].resources.composite_set(1), nullptr);
    EXPECT_EQ(late[3].resources.composite_set(0), nullptr);
    EXPECT_NE(cache->composite_set(key(true, packed_untextured), 1), nullptr);
}

TEST_F(ResourcesTest, InstanceSetsAreMadeOncePerLayoutDescription) {
    auto cache = make_cache(1);
    const auto set = cache->create_pipeline(key(false, packed_untextured));
    auto pool =
        vk::UniformBufferPool::create(device(), sizeof(shaders::gltf_opaque_frag::ty::InstanceUBO));
    auto slice = pool->next_value(shaders::gltf_opaque_frag::ty::InstanceUBO::new_(
                                      brisolet_math::Mat4::identity()))
                     .expect();

    const std::vector<pipeline::GraphicsPipelineEntry> same{set[0], set[1], set[2]};
    const auto one = pipeline::DescriptorSetMap::new_(same, slice);
    EXPECT_EQ(one.size(), 1u);
    const auto all = pipeline::DescriptorSetMap::new_(set, slice);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_NE(all.get(set[3].resources.layout->description()), nullptr);
    EXPECT_EQ(all.get(set[0].resources.layout->description())->layout()->description(),
              set[0].resources.layout->description().sets[1]);
}

TEST_F(ResourcesTest, UniformSlotsReturnOnlyAfterTheirLastUseHasFinished) {
    using shaders::gltf_opaque_frag::ty::InstanceUBO;
    auto cache = make_cache(1);
    const auto set = cache->create_pipeline(key(false, packed_untextured));
    auto pool = vk::UniformBufferPool::create(device(), sizeof(InstanceUBO));
    const VkDeviceSize alignment = device()->limits().minUniformBufferOffsetAlignment;
    std::vector<vk::BufferSlice> slices;
    for (int i = 0; i < 3; ++i)
        slices.push_back(
            pool->next_value(InstanceUBO::new_(brisolet_math::Mat4::identity())).expect());
    for (const auto& slice : slices)
        EXPECT_EQ(slice.offset % alignment, 0u);
    EXPECT_EQ(pool->slots_in_use(), 3u);
    slices.resize(1);
    EXPECT_EQ(pool->slots_in_use(), 1u);

    // The slot lives in a descriptor set that only a submitted command buffer holds.
    auto record = [&] {
        auto instance_sets = pipeline::DescriptorSetMap::new_(set, slices[0]);
        slices.clear();
        auto& shared = *cache->shared_resources();
        EXPECT_TRUE(shared.reconstruct_dimensions_dependent_images(0, {4, 4}).ok());
        const std::vector<std::shared_ptr<vk::ImageView>> image{target_image(4, 4)};
        auto framebuffer =
            shared.construct_swapchain_framebuffers(cache->render_pass(), 0, image).front();
        auto b = builder();
        const std::array<VkClearValue, 4> clears{};
        EXPECT_TRUE(b.begin_render_pass(framebuffer, clears).ok());
        const std::shared_ptr<vk::DescriptorSet> bound[] = {
            instance_sets.get(set[0].resources.layout->description())};
        b.bind_descriptor_sets(set[0].resources.layout, 1, bound);
        for (int s = 0; s < 3; ++s)
            EXPECT_TRUE(b.next_subpass().ok());
        EXPECT_TRUE(b.end_render_pass().ok());
        return std::move(b).build().expect();
    };
    auto future = vk::GpuFuture::now(device()).then_execute(queue(), record()).expect();
    auto flushed = std::move(future).then_signal_fence_and_flush().expect();
    ASSERT_TRUE(flushed.wait().ok());
    // Finished, but its fence not yet looked at: the submission still holds the slot.
    EXPECT_EQ(pool->slots_in_use(), 1u);
    flushed.cleanup_finished();
    EXPECT_EQ(pool->slots_in_use(), 0u);
    // The returned slot is handed out again instead of a new chunk.
    auto again = pool->next_value(InstanceUBO::new_(brisolet_math::Mat4::identity())).expect();
    EXPECT_EQ(pool->chunk_count(), 1u);
}

using ResourcesDeathTest = ResourcesTest;

TEST_F(ResourcesDeathTest, SlotsWithoutAttachmentsStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto framebuffers_first = [&] {
        auto cache = make_cache(2);
        const std::vector<std::shared_ptr<vk::ImageView>> images{target_image(4, 4)};
        cache->shared_resources()->construct_swapchain_framebuffers(cache->render_pass(), 1,
                                                                    images);
    };
    EXPECT_EXIT(framebuffers_first(), ::testing::ExitedWithCode(1),
                "^Framebuffer swapchain dependent images not initialized\\.\n$");
    const auto composite_first = [&] {
        auto cache = make_cache(2);
        auto set = cache->create_pipeline(key(false, packed_untextured));
        set[3].resources.reconstruct_descriptor_sets(*cache->shared_resources(), 2, 0);
    };
    EXPECT_EXIT(composite_first(), ::testing::ExitedWithCode(1),
                "^Swapchain dependent resources not initialized\\.\n$");
}

}  // namespace
}  // namespace brisolet
