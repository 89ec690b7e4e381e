/*
 * Checks the per-view-slot state of the pipeline-set cache's shared resources. Each slot's depth,
 * accumulation and revealage images are built and resized on their own through rebuild_slot, which
 * follows the order images, then framebuffers, then descriptor sets. Pipeline sets gain a
 * composite descriptor set only for slots that have images, including sets created after those
 * images exist. Instance descriptor sets come from a frame arena, one per distinct layout
 * description, and go back to the pool only after the submission that used them is cleaned up.
 * Asking for framebuffers or composite sets of a slot without images ends the process with a
 * message.
 */
#include <gtest/gtest.h>

#include "brisolet/vk/frame_arena_pool.hpp"
#include "pipeline_test.hpp"

namespace brisolet {
namespace {

using testing::key;

// Same strides as the frame test: three-float positions and normals, four-float tangents, and no
// texture coordinates or vertex colours.
constexpr vertex::VertexAttributePropertiesSet packed_untextured{12, 12, 16, 0, 0};

class ResourcesTest : public testing::PipelineTest {
  protected:
    /// Builds slot `slot`'s attachments and framebuffers the way the render routine does.
    std::vector<std::shared_ptr<vk::Framebuffer>> rebuild_slot(
        pipeline::GraphicsPipelineSetCache& cache, ViewSlot slot, uint32_t width, uint32_t height) {
        // Images first, then framebuffers, then descriptor sets. Framebuffers need the slot's
        // images, and the composite sets need both.
        auto& shared = *cache.shared_resources();
        EXPECT_TRUE(shared.reconstruct_dimensions_dependent_images(slot, {width, height}).ok());
        // Two target images give two framebuffers, which is the size checked at 376.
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
    // No slot has size-dependent images until it is rebuilt.
    for (ViewSlot slot; slot.index < 3; ++slot.index)
        EXPECT_FALSE(shared.size_dependent_images(slot).has_value());

    // Slot 1 is left without images, so the check at 385 shows that rebuilding slots 0 and 2 does
    // not touch it.
    rebuild_slot(*cache, ViewSlot{0}, 16, 8);
    const auto framebuffers = rebuild_slot(*cache, ViewSlot{2}, 32, 24);
    ASSERT_EQ(framebuffers.size(), 2u);
    EXPECT_EQ(framebuffers[1]->extent().width, 32u);
    EXPECT_EQ(framebuffers[1]->attachments().size(), 4u);
    // Copies of the image sets of slots 0 and 2, kept to compare against after slot 2 is resized.
    const auto eye = shared.size_dependent_images(ViewSlot{0}).value();
    const auto window = shared.size_dependent_images(ViewSlot{2}).value();
    EXPECT_EQ(eye.depth->extent().width, 16u);
    EXPECT_EQ(window.accumulation->extent().height, 24u);
    EXPECT_EQ(window.revealage->format(), VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(window.depth->format(), VK_FORMAT_D32_SFLOAT);
    EXPECT_FALSE(shared.size_dependent_images(ViewSlot{1}).has_value());

    // A resize replaces only that slot's attachments.
    rebuild_slot(*cache, ViewSlot{2}, 40, 30);
    EXPECT_EQ(shared.size_dependent_images(ViewSlot{2})->depth->extent().width, 40u);
    // Slot 0's depth image is the same object after slot 2's resize, so it was not recreated.
    EXPECT_EQ(shared.size_dependent_images(ViewSlot{0})->depth, eye.depth);
}

TEST_F(ResourcesTest, CompositeSetsFollowTheSlotsWithAttachments) {
    auto cache = make_cache(2);
    // Created before any slot has images, so subpass 3 has no composite sets at all.
    const auto early = cache->create_pipeline(key(false, packed_untextured));
    EXPECT_FALSE(early[3].resources.descriptor_sets_blend_composite.has_value());

    rebuild_slot(*cache, ViewSlot{1}, 8, 8);
    const auto rebuilt = cache->get_pipeline(key(false, packed_untextured)).value();
    // Subpasses 0 to 2 still hold a composite container with one entry per slot (two), but every
    // entry is null. Only subpass 3 receives a set, and only for slot 1.
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(rebuilt[s].resources.descriptor_sets_blend_composite.has_value());
        EXPECT_EQ(rebuilt[s].resources.descriptor_sets_blend_composite->size(), 2u);
        EXPECT_EQ(rebuilt[s].resources.composite_set(ViewSlot{1}), nullptr);
    }
    EXPECT_EQ(rebuilt[3].resources.composite_set(ViewSlot{0}), nullptr);
    EXPECT_NE(rebuilt[3].resources.composite_set(ViewSlot{1}), nullptr);
    // Rebuilding replaces the scene set too, so the cached entry's set differs from the one early
    // holds.
    EXPECT_NE(rebuilt[0].resources.descriptor_set_scene, early[0].resources.descriptor_set_scene);
    EXPECT_NE(cache->composite_set(key(false, packed_untextured), ViewSlot{1}), nullptr);

    // A set created after slot 1's framebuffers exist must not wait for a rebuild to draw there.
    const auto late = cache->create_pipeline(key(true, packed_untextured));
    EXPECT_NE(late[3].resources.composite_set(ViewSlot{1}), nullptr);
    EXPECT_EQ(late[3].resources.composite_set(ViewSlot{0}), nullptr);
    EXPECT_NE(cache->composite_set(key(true, packed_untextured), ViewSlot{1}), nullptr);
}

TEST_F(ResourcesTest, InstanceSetsAreMadeOncePerLayoutDescription) {
    auto cache = make_cache(1);
    const auto set = cache->create_pipeline(key(false, packed_untextured));
    auto pool =
        vk::FrameArenaPool::create(device(), sizeof(shaders::gltf_opaque_frag::ty::InstanceUBO));
    auto recording = builder();
    vk::FrameArena& arena = recording.arena(*pool);
    const auto slot = arena
                          .uniform_value(shaders::gltf_opaque_frag::ty::InstanceUBO::new_(
                              brisolet_math::Mat4::identity()))
                          .expect();

    // Subpasses 0 to 2 share one layout description, so their map holds one set.
    const std::vector<pipeline::GraphicsPipelineEntry> same{set[0], set[1], set[2]};
    const auto one = pipeline::DescriptorSetMap::new_(same, slot);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(arena.sets_used(), 1u);
    // Subpass 3's layout differs, so the map holds two sets. The arena count rises from 1 to 3
    // because this map makes its own two sets instead of reusing the earlier one.
    const auto all = pipeline::DescriptorSetMap::new_(set, slot);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(arena.sets_used(), 3u);
    const VkDescriptorSet opaque = all.get(set[0].resources.layout->description());
    const VkDescriptorSet composite = all.get(set[3].resources.layout->description());
    EXPECT_NE(opaque, VK_NULL_HANDLE);
    EXPECT_NE(composite, VK_NULL_HANDLE);
    EXPECT_NE(opaque, composite);
    // Entries with the same description resolve to the same handle.
    EXPECT_EQ(all.get(set[1].resources.layout->description()), opaque);
    // The arena holds the sets: the map owns none of them.
    EXPECT_EQ(all.shared(set[0].resources.layout->description()), nullptr);
}

TEST_F(ResourcesTest, InstanceSetsAndUniformsReturnOnlyAfterTheirLastUseHasFinished) {
    using shaders::gltf_opaque_frag::ty::InstanceUBO;
    auto cache = make_cache(1);
    const auto set = cache->create_pipeline(key(false, packed_untextured));
    auto pool = vk::FrameArenaPool::create(device(), sizeof(InstanceUBO));
    auto& shared = *cache->shared_resources();
    // The slot gets images and a framebuffer but no descriptor-set rebuild. The render pass below
    // only steps through its subpasses and draws nothing.
    ASSERT_TRUE(shared.reconstruct_dimensions_dependent_images(ViewSlot{0}, {4, 4}).ok());
    const std::vector<std::shared_ptr<vk::ImageView>> image{target_image(4, 4)};
    const auto framebuffer =
        shared.construct_swapchain_framebuffers(cache->render_pass(), ViewSlot{0}, image).front();

    // Three instances, their sets bound in a submitted command buffer.
    const auto record = [&](vk::UniformSlot* first_slot) {
        auto b = builder();
        vk::FrameArena& arena = b.arena(*pool);
        std::vector<pipeline::DescriptorSetMap> instance_sets;
        for (int i = 0; i < 3; ++i) {
            const auto slot =
                arena.uniform_value(InstanceUBO::new_(brisolet_math::Mat4::identity())).expect();
            if (i == 0 && first_slot != nullptr) {
                *first_slot = slot;
            }
            instance_sets.push_back(pipeline::DescriptorSetMap::new_(set, slot));
        }
        // One zero clear value for each of the four attachments.
        const std::array<VkClearValue, 4> clears{};
        EXPECT_TRUE(b.begin_render_pass(framebuffer, clears).ok());
        for (const auto& sets : instance_sets) {
            const VkDescriptorSet bound[] = {sets.get(set[0].resources.layout->description())};
            b.bind_descriptor_sets(set[0].resources.layout, 1, bound);
        }
        for (int s = 0; s < 3; ++s)
            EXPECT_TRUE(b.next_subpass().ok());
        EXPECT_TRUE(b.end_render_pass().ok());
        return std::move(b).build().expect();
    };
    const auto submit = [&](vk::UniformSlot* first_slot) {
        return vk::GpuFuture::now(device())
            .then_execute(queue(), record(first_slot))
            .expect()
            .then_signal_fence_and_flush()
            .expect();
    };
    vk::UniformSlot first{};
    auto flushed = submit(&first);
    ASSERT_TRUE(flushed.wait().ok());
    // Finished, but its fence not yet looked at: the submission still holds its arena.
    EXPECT_EQ(pool->arenas_in_use(), 1u);
    // Looking at the signalled fence returns the arena to the pool.
    flushed.cleanup_finished();
    EXPECT_EQ(pool->arenas_in_use(), 0u);
    // The next command buffer's instances take the same uniform slots and sets; nothing new is
    // made.
    vk::UniformSlot again{};
    // The second submission's first instance lands on the same buffer and offset. It reuses the
    // returned arena, and the pool still reports one arena made.
    auto next = submit(&again);
    EXPECT_EQ(again.buffer, first.buffer);
    EXPECT_EQ(again.offset, first.offset);
    EXPECT_EQ(pool->arenas_made(), 1u);
    // Waits and cleans up so no arena is left in use when the test ends.
    ASSERT_TRUE(next.wait().ok());
    next.cleanup_finished();
}

using ResourcesDeathTest = ResourcesTest;

TEST_F(ResourcesDeathTest, SlotsWithoutAttachmentsStop) {
    // The threadsafe style runs each death statement in a freshly started process, so the parent's
    // device state is not shared with the child through a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Framebuffers for slot 1 are asked for before that slot has images.
    const auto framebuffers_first = [&] {
        auto cache = make_cache(2);
        const std::vector<std::shared_ptr<vk::ImageView>> images{target_image(4, 4)};
        cache->shared_resources()->construct_swapchain_framebuffers(cache->render_pass(),
                                                                    ViewSlot{1}, images);
    };
    EXPECT_EXIT(framebuffers_first(), ::testing::ExitedWithCode(1),
                "^Framebuffer swapchain dependent images not initialized\\.\n$");
    // Subpass 3's composite sets are rebuilt for slot 0, which has no images.
    const auto composite_first = [&] {
        auto cache = make_cache(2);
        auto set = cache->create_pipeline(key(false, packed_untextured));
        set[3].resources.reconstruct_descriptor_sets(*cache->shared_resources(), 2, ViewSlot{0});
    };
    EXPECT_EXIT(composite_first(), ::testing::ExitedWithCode(1),
                "^Swapchain dependent resources not initialized\\.\n$");
}

}  // namespace
}  // namespace brisolet
