// Models loaded one after another, as a Vorn streams them into a long session: what the frame
// future keeps of their uploads stays bounded by the work still running, and the frame after them
// draws every one. The validation layer watches every submission.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "brisolet/vk/gpu_future.hpp"
#include "gpu_gate.hpp"
#include "renderer_fixture.hpp"
#include "square_model.hpp"

namespace brisolet::testing {
namespace {

constexpr int grid_columns = 8;
constexpr int grid_rows = 6;

/// The middle of grid cell (`column`, `row`) in clip coordinates, which the fixture's cameras
/// leave as they are.
std::array<float, 2> cell_centre(int column, int row) {
    return {-1.0f + (2.0f * static_cast<float>(column) + 1.0f) / grid_columns,
            -1.0f + (2.0f * static_cast<float>(row) + 1.0f) / grid_rows};
}

/// Whether `picture` is red at clip coordinates (`x`, `y`).
bool red_at_clip(const Picture& picture, float x, float y) {
    const auto column =
        static_cast<std::size_t>((x + 1.0f) / 2.0f * static_cast<float>(picture.width));
    const auto row =
        static_cast<std::size_t>((y + 1.0f) / 2.0f * static_cast<float>(picture.height));
    const std::size_t at = (row * picture.width + column) * 3;
    return at + 2 < picture.rgb.size() && picture.rgb[at] > 128 && picture.rgb[at + 1] < 64;
}

TEST_F(RendererTest, ModelsLoadedOneAfterAnotherKeepTheFrameFutureBoundedAndAreAllDrawn) {
    build();
    render_frame();
    finish_gpu_work();
    // Squares that fill a third of their cell's width.
    const auto bytes = red_square_model(1.0f / (3.0f * grid_columns), "OPAQUE");
    std::vector<std::shared_ptr<model::Model>> models;

    // The GPU finishes each upload before the next load: one upload at most is still running,
    // whatever the number loaded before.
    for (int i = 0; i < grid_columns * (grid_rows - 1); ++i) {
        models.push_back(renderer().load_model_slice(bytes));
        const vk::GpuFuture& future = renderer().frame_future();
        ASSERT_EQ(future.queue_count(), 1u) << "load " << i;
        ASSERT_LE(future.submission_count(), 1u) << "load " << i;
        ASSERT_LE(future.wait_count(), 1u) << "load " << i;
        ASSERT_TRUE(renderer().frame_future().wait().ok());
    }

    // Held back on the GPU, every upload is still running: the frame future keeps each one and
    // the next frame waits for each one.
    GpuGate gate(renderer().device(), renderer().graphics_queue());
    for (std::size_t i = 1; i <= grid_columns; ++i) {
        models.push_back(renderer().load_model_slice(bytes));
        const vk::GpuFuture& future = renderer().frame_future();
        EXPECT_EQ(future.queue_count(), 1u);
        EXPECT_EQ(future.submission_count(), i);
        EXPECT_EQ(future.wait_count(), i);
    }
    gate.open();

    std::vector<RenderInstance> grid;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto [x, y] =
            cell_centre(static_cast<int>(i) % grid_columns, static_cast<int>(i) / grid_columns);
        grid.push_back({models[i], brisolet_math::Mat4::translation(x, y, 0.5f)});
    }
    render_frame(grid);
    finish_gpu_work();
    const Picture window = window_pixels();
    for (int row = 0; row < grid_rows; ++row) {
        for (int column = 0; column < grid_columns; ++column) {
            const auto [x, y] = cell_centre(column, row);
            EXPECT_TRUE(red_at_clip(window, x, y)) << "model " << row * grid_columns + column;
            EXPECT_FALSE(red_at_clip(window, x + 1.0f / grid_columns * 0.9f, y)) << "beside it";
        }
    }
}

}  // namespace
}  // namespace brisolet::testing
