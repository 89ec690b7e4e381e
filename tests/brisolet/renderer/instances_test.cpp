// Frames with instances through the whole renderer: each view draws them where their transforms
// put them, and what their drawing needs outlives every way the host or the frame loop lets go of
// it while the GPU may still read it. The validation layer, which counts a submission as running
// until its fence is seen to have signalled, reports any set written again before that.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brisolet/vk/gpu_future.hpp"
#include "renderer_fixture.hpp"
#include "square_model.hpp"

namespace brisolet::testing {
namespace {

/// Whether `picture` is lit red at (`x`, `y`), given as fractions of its width and height.
bool red_at(const Picture& picture, float x, float y) {
    const auto column = static_cast<std::size_t>(x * static_cast<float>(picture.width));
    const auto row = static_cast<std::size_t>(y * static_cast<float>(picture.height));
    const std::size_t at = (row * picture.width + column) * 3;
    return at + 2 < picture.rgb.size() && picture.rgb[at] > 128 && picture.rgb[at + 1] < 64;
}

/// The square moved to `x` across every view (the fixture's cameras project nothing).
std::vector<RenderInstance> square_at(const std::shared_ptr<model::Model>& model, float x) {
    return {{model, brisolet_math::Mat4::translation(x, 0, 0.5f)}};
}

TEST_F(RendererTest, InstancesAreDrawnInEveryViewAndOutliveAnEmptiedFrameFuture) {
    build();
    const auto square = renderer().load_model_slice(red_square_model(0.2f, "OPAQUE"));
    // Frame 0 (the headset does not render it) and frame 1 with the square on the left.
    render_frame(square_at(square, -0.5f));
    render_frame(square_at(square, -0.5f));
    // After an out-of-date presentation the render routine empties its frame future while the
    // submissions of this frame still run; the next frame then cleans up nothing of them.
    renderer().frame_future() = vk::GpuFuture::now(renderer().device());
    render_frame(square_at(square, 0.5f));
    finish_gpu_work();

    for (std::uint32_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(::testing::Message() << "eye " << eye);
        const auto first = captured_eye(1, eye);
        const auto second = captured_eye(2, eye);
        ASSERT_TRUE(first.has_value());
        ASSERT_TRUE(second.has_value());
        EXPECT_TRUE(red_at(*first, 0.25f, 0.5f));
        EXPECT_FALSE(red_at(*first, 0.75f, 0.5f));
        EXPECT_TRUE(red_at(*second, 0.75f, 0.5f));
        EXPECT_FALSE(red_at(*second, 0.25f, 0.5f));
    }
    const Picture window = window_pixels();
    EXPECT_TRUE(red_at(window, 0.75f, 0.5f));
    EXPECT_FALSE(red_at(window, 0.25f, 0.5f));
}

TEST_F(RendererTest, AModelTheHostDropsLivesUntilTheGpuHasDrawnIt) {
    build();
    auto square = renderer().load_model_slice(red_square_model(0.2f, "OPAQUE"));
    auto instances = square_at(square, 0.0f);
    render_frame(instances);
    render_frame(instances);
    const std::weak_ptr<model::Model> watched = square;
    instances.clear();
    square.reset();
    EXPECT_FALSE(watched.expired()) << "the frame's submissions hold it";
    // A frame without instances in between changes nothing for the last one's submissions.
    render_frame();
    finish_gpu_work();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace brisolet::testing
