// How long what a drawn instance needs lives: its uniform and set stay untouched while the
// submission that reads them runs, and a command buffer keeps the model it draws and the
// view's composite set, each once, until it is released.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "draw_test.hpp"
#include "gpu_gate.hpp"
#include "square_model.hpp"

namespace brisolet::testing {
namespace {

using brisolet_math::Mat4;

constexpr std::uint32_t size = 16;

class Lifetime : public DrawTest {
  protected:
    void SetUp() override { set_up_view(size, size, VK_FORMAT_R8G8B8A8_UNORM); }

    static SceneUBO scene() {
        return SceneUBO::new_(0, {float(size), float(size)}, {}, Mat4::identity(),
                              Mat4::identity());
    }
    /// One instance of `model` moved to `x` across the view, at depth 0.5.
    static std::vector<Instance> at(const std::shared_ptr<model::Model>& model, float x) {
        return {{model, Mat4::translation(x, 0, 0.5f)}};
    }
    /// Whether the texel at (`column`, the middle row) of read-back RGBA bytes is lit red.
    static bool red_at(const std::vector<std::byte>& texels, std::uint32_t column) {
        const std::size_t texel = (std::size_t{size} / 2 * size + column) * 4;
        return std::to_integer<int>(texels[texel]) > 128 &&
               std::to_integer<int>(texels[texel + 1]) < 64;
    }
};

TEST_F(Lifetime, AnInstancesUniformAndSetAreLeftAloneWhileTheSubmissionThatReadsThemRuns) {
    const auto model = import(red_square_model(0.25f, "OPAQUE"));
    ASSERT_TRUE(model);
    GpuGate gate(device(), queue());

    // The square on the left, submitted behind the gate.
    auto left = record_view(scene(), at(model, -0.5f));
    auto readback =
        make_buffer(size * size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    ASSERT_TRUE(left.copy_image_to_buffer(target_, vk::BufferSlice::whole(readback)).ok());
    auto future = vk::GpuFuture::now(device())
                      .then_execute(queue(), std::move(left).build().expect())
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    // The render routine empties its frame future after an out-of-date presentation while the
    // submission still runs, and cleans up before every frame.
    future = vk::GpuFuture::now(device());
    queue()->cleanup_finished();

    // The next frame moves the square to the right while the first one has not been drawn.
    auto right = record_view(scene(), at(model, 0.5f));
    gate.open();
    ASSERT_TRUE(queue()->wait_idle().ok());
    const auto texels = read_all(*readback);
    EXPECT_TRUE(red_at(texels, size / 4)) << "the first frame draws its own instance";
    EXPECT_FALSE(red_at(texels, size * 3 / 4)) << "and not the next frame's";
}

TEST_F(Lifetime, ACommandBufferKeepsTheModelAndTheCompositeSetItDrawsOnceEachUntilReleased) {
    // A blended square is drawn in subpass 3 with the view's composite set.
    auto model = import(red_square_model(0.25f, "BLEND"));
    ASSERT_TRUE(model);
    const std::weak_ptr<model::Model> watched_model = model;
    std::vector<Instance> instances;
    for (int i = 0; i < 50; ++i) {
        instances.push_back({model, Mat4::translation(0.01f * float(i), 0, 0.5f)});
    }
    const long owners_before = model.use_count();
    auto recorded = std::make_optional(record_view(scene(), instances));
    EXPECT_EQ(model.use_count(), owners_before + 1) << "one reference for fifty instances";

    const auto& composite_calls = *model->scene_draw_calls[0][3].calls;
    ASSERT_EQ(composite_calls.size(), 1u);
    ASSERT_TRUE(composite_calls[0].composite_key.has_value());
    const auto key = *composite_calls[0].composite_key;
    const std::weak_ptr<vk::DescriptorSet> watched_composite =
        cache_->composite_set(key, ViewSlot{0});
    ASSERT_FALSE(watched_composite.expired());

    // The view's framebuffers are rebuilt, which replaces its composite set, and the host drops
    // the model: what the recorded commands use stays, held by the command buffer alone, once.
    cache_->reconstruct_descriptor_sets(ViewSlot{0});
    EXPECT_NE(cache_->composite_set(key, ViewSlot{0}), watched_composite.lock());
    instances.clear();
    model.reset();
    EXPECT_EQ(watched_model.use_count(), 1);
    EXPECT_EQ(watched_composite.use_count(), 1);
    recorded.reset();
    EXPECT_TRUE(watched_model.expired());
    EXPECT_TRUE(watched_composite.expired());
}

}  // namespace
}  // namespace brisolet::testing
