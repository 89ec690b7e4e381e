// Frames of an empty scene through the whole renderer: the window and both eyes, resizing, the
// frames the headset says not to render, and a long run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "brisolet/pipeline/cache.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "renderer_fixture.hpp"

namespace brisolet::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

TEST_F(RendererTest, StartUpPrintsItsProgressInOrder) {
    const auto printed = lines(build());
    ASSERT_EQ(printed.size(), 6u) << ::testing::PrintToString(printed);
    EXPECT_THAT(printed[0], MatchesRegex("Supported OpenXR extensions: \\{.*XR_KHR_vulkan_enable.*\\}"));
    EXPECT_THAT(printed[1], MatchesRegex("physical_device: .*llvmpipe.*"));
    EXPECT_THAT(printed[2], MatchesRegex("Supported formats: \\[.*B8G8R8A8_SRGB.*\\]"));
    // The window's swapchain first, then one per eye.
    EXPECT_THAT(std::vector(printed.begin() + 3, printed.end()),
                ElementsAre("format: B8G8R8A8_SRGB", "format: B8G8R8A8_SRGB",
                            "format: B8G8R8A8_SRGB"));
}

TEST_F(RendererTest, EmptySceneClearsTheWindowAndBothEyes) {
    build();
    paint_window(255, 255, 255);
    // The headset's first wait says not to render: no eye image for frame 0.
    EXPECT_EQ(render_frame(), "");
    EXPECT_FALSE(headset().views().has_value());
    EXPECT_FALSE(captured_eye(0, 0).has_value());
    EXPECT_EQ(render_frame(), "");
    finish_gpu_work();
    for (std::uint32_t eye = 0; eye < 2; ++eye) {
        const auto picture = captured_eye(1, eye);
        ASSERT_TRUE(picture.has_value()) << "eye " << eye;
        EXPECT_EQ(picture->width, eye_width);
        EXPECT_EQ(picture->height, eye_height);
        EXPECT_TRUE(picture->all(0, 0, 0)) << "eye " << eye;
    }
    ASSERT_TRUE(headset().views().has_value());
    EXPECT_EQ(headset().views()->size(), 2u);
    const Picture window = window_pixels();
    EXPECT_EQ(window.width, 320u);
    EXPECT_TRUE(window.all(0, 0, 0));
}

}  // namespace
}  // namespace brisolet::testing
