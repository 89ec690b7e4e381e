// The renderer in a Wayland window. Runs only inside a Wayland compositor: run_under_cage.sh starts
// this test binary in cage, headless, and reads back its result.

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST_F(WaylandTest, WindowPresentsInFifoOrderAndRenders) {
    build();
    // A Wayland compositor offers mailbox and FIFO presentation, not immediate.
    EXPECT_EQ(swapchain::present_mode(*window().swapchains()[0]->swapchain),
              VK_PRESENT_MODE_FIFO_KHR);
    for (int frame = 0; frame < 5; ++frame) {
        render_frame();
    }
    finish_gpu_work();
    EXPECT_TRUE(captured_eye(1, 0).has_value());
}

}  // namespace
}  // namespace brisolet::testing
