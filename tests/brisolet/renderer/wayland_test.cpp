// The renderer in a Wayland window. Runs only inside a Wayland compositor: run_under_cage.sh starts
// this test binary in cage, headless, and reads back its result.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "brisolet/swapchain.hpp"
#include "renderer_fixture.hpp"

namespace brisolet::testing {
namespace {

class WaylandTest : public RendererTest {
  protected:
    void SetUp() override {
        if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
            GTEST_SKIP() << "no Wayland compositor";
        }
    }
};

TEST_F(WaylandTest, WindowPresentsThroughTheMailboxAndRenders) {
    build();
    // A Wayland compositor offers mailbox and FIFO presentation, not immediate; FIFO would hold
    // the headset's frames to the compositor's refresh.
    EXPECT_EQ(swapchain::present_mode(*window().swapchains()[0]->swapchain),
              VK_PRESENT_MODE_MAILBOX_KHR);
    for (int frame = 0; frame < 5; ++frame) {
        render_frame();
    }
    finish_gpu_work();
    EXPECT_TRUE(captured_eye(1, 0).has_value());

    // The surface has no size of its own here: a re-created swapchain takes the window library's,
    // and keeps its present mode.
    const auto size = window_surface()->drawable_size();
    window().recreate_view_swapchain(0);
    EXPECT_EQ(render_frame(),
              "Resizing to: [" + std::to_string(size[0]) + "; " + std::to_string(size[1]) + "]\n");
    EXPECT_EQ(window().swapchains()[0]->swapchain->dimensions(), size);
    EXPECT_EQ(swapchain::present_mode(*window().swapchains()[0]->swapchain),
              VK_PRESENT_MODE_MAILBOX_KHR);
}

}  // namespace
}  // namespace brisolet::testing
