// Frame arenas: where a command buffer's per-instance uniforms and descriptor sets live, and when
// they may be handed out again. The GPU is held back by a gate, so that "its submission is still
// running" is certain while the test looks.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/frame_arena.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "gpu_gate.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

using Value = std::array<float, 16>;

class FrameArenaTest : public testing::VulkanTest {
  protected:
    FrameArenaTest() {
        layout_ = vk::DescriptorSetLayout::create(
                      device(), {{vk::DescriptorBindingDescription{
                                    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL}}})
                      .expect();
        sets_ = vk::DescriptorSetPool::create(layout_);
        pool_ = vk::FrameArenaPool::create(device(), sizeof(Value));
    }

    /// Writes `value` into the next slot of `arena` and takes a set over it.
    std::pair<vk::UniformSlot, VkDescriptorSet> instance(vk::FrameArena& arena, float value) {
        Value values{};
        values.fill(value);
        const vk::UniformSlot slot = arena.uniform_value(values).expect();
        return {slot, sets_->take_uniform_set(arena, 0, slot).expect()};
    }

    /// The value in `slot`, read through the host mapping.
    static float read(const vk::UniformSlot& slot) {
        Value values{};
        slot.buffer->read(slot.offset, std::as_writable_bytes(std::span(values))).expect();
        return values[0];
    }

    std::shared_ptr<vk::DescriptorSetLayout> layout_;
    std::shared_ptr<vk::DescriptorSetPool> sets_;
    std::shared_ptr<vk::FrameArenaPool> pool_;
};

TEST_F(FrameArenaTest, ComesBackOnlyOnceItsSubmissionHasFinishedWhateverBecomesOfTheFuture) {
    testing::GpuGate gate(device(), queue());
    auto first = builder();
    vk::FrameArena* held = &first.arena(*pool_);
    const auto [slot, set] = instance(*held, 1.0f);
    EXPECT_EQ(&first.arena(*pool_), held) << "one arena per command buffer and pool";
    auto future = vk::GpuFuture::now(device())
                      .then_execute(queue(), std::move(first).build().expect())
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    const std::weak_ptr<vk::Submission> submission = future.last_submission();

    // The render routine empties its frame future after an out-of-date presentation, while the
    // submission still runs; and it cleans up what has finished before every frame.
    future = vk::GpuFuture::now(device());
    queue()->cleanup_finished();
    EXPECT_EQ(pool_->arenas_in_use(), 1u);

    // Taking an arena meanwhile does not wait: it is another one, with memory and sets of its own.
    auto second = builder();
    vk::FrameArena& other = second.arena(*pool_);
    EXPECT_NE(&other, held);
    const auto [other_slot, other_set] = instance(other, 2.0f);
    EXPECT_NE(other_slot.buffer, slot.buffer);
    EXPECT_NE(other_set, set);
    EXPECT_EQ(read(slot), 1.0f);
    EXPECT_EQ(pool_->arenas_made(), 2u);

    gate.open();
    ASSERT_FALSE(submission.expired());
    submission.lock()->wait().expect();
    EXPECT_EQ(pool_->arenas_in_use(), 2u) << "finished, but its fence not yet looked at";
    queue()->cleanup_finished();
    EXPECT_TRUE(submission.expired());
    EXPECT_EQ(pool_->arenas_in_use(), 1u);

    // The arena that came back is handed out again, emptied, with the chunks it had.
    auto third = builder();
    vk::FrameArena& again = third.arena(*pool_);
    EXPECT_EQ(&again, held);
    EXPECT_EQ(again.uniforms_used(), 0u);
    EXPECT_EQ(again.sets_used(), 0u);
    const auto [reused_slot, reused_set] = instance(again, 3.0f);
    EXPECT_EQ(reused_slot.buffer, slot.buffer);
    EXPECT_EQ(reused_slot.offset, slot.offset);
    EXPECT_EQ(reused_set, set);
    EXPECT_EQ(pool_->arenas_made(), 2u);
}

TEST_F(FrameArenaTest, AnUnsubmittedCommandBufferGivesItsArenaBackWhenDropped) {
    {
        auto unused = builder();
        instance(unused.arena(*pool_), 1.0f);
        EXPECT_EQ(pool_->arenas_in_use(), 1u);
    }
    EXPECT_EQ(pool_->arenas_in_use(), 0u);
}

TEST_F(FrameArenaTest, GrowsByChunksWithoutMovingWhatItHandedOut) {
    auto recording = builder();
    vk::FrameArena& arena = recording.arena(*pool_);
    // More values than a chunk holds, and more sets than one run from the pool.
    const std::size_t count = vk::FrameArenaPool::slots_per_chunk + 7;
    std::vector<vk::UniformSlot> slots;
    std::vector<VkDescriptorSet> sets;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [slot, set] = instance(arena, static_cast<float>(i));
        slots.push_back(slot);
        sets.push_back(set);
    }
    EXPECT_EQ(arena.uniform_chunk_count(), 2u);
    EXPECT_EQ(std::set<VkDescriptorSet>(sets.begin(), sets.end()).size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read(slots[i]), static_cast<float>(i));
        EXPECT_EQ(slots[i].offset % device()->limits().minUniformBufferOffsetAlignment, 0u);
        EXPECT_EQ(slots[i].offset % pool_->stride(), 0u);
    }
    EXPECT_EQ(slots.front().buffer, slots[vk::FrameArenaPool::slots_per_chunk - 1].buffer);
    EXPECT_NE(slots.front().buffer, slots.back().buffer);

    // Emptied, it hands out the same slots and sets in the same order, and makes nothing new.
    const std::size_t held = arena.sets_held();
    arena.reset();
    for (std::size_t i = 0; i < count; ++i) {
        const auto [slot, set] = instance(arena, 0.5f);
        EXPECT_EQ(slot.buffer, slots[i].buffer);
        EXPECT_EQ(slot.offset, slots[i].offset);
        EXPECT_EQ(set, sets[i]);
    }
    EXPECT_EQ(arena.uniform_chunk_count(), 2u);
    EXPECT_EQ(arena.sets_held(), held);
}

TEST_F(FrameArenaTest, RefusesValuesLargerThanASlotAndSetsOfLayoutsWithoutAUniformBinding) {
    auto recording = builder();
    vk::FrameArena& arena = recording.arena(*pool_);
    const std::array<std::byte, sizeof(Value) + 4> too_large{};
    const auto refused = arena.uniform(too_large);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), "frame_arena_uniform: the value is larger than a slot");
    EXPECT_EQ(arena.uniforms_used(), 0u);

    auto samplers = vk::DescriptorSetPool::create(
        vk::DescriptorSetLayout::create(
            device(), {{vk::DescriptorBindingDescription{VK_DESCRIPTOR_TYPE_SAMPLER, 1,
                                                         VK_SHADER_STAGE_ALL}}})
            .expect());
    const vk::UniformSlot slot = arena.uniform_value(Value{}).expect();
    const auto not_uniform = samplers->take_uniform_set(arena, 0, slot);
    ASSERT_FALSE(not_uniform.ok());
    EXPECT_EQ(not_uniform.error().to_string(),
              "write_descriptor_set: binding 0: not a uniform buffer");
    EXPECT_EQ(arena.sets_used(), 0u);
}

}  // namespace
}  // namespace brisolet
