// Every submitted eye image lands in the capture folder: the submitted rectangle of the submitted
// array layer, in every offered format, as red, green and blue.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

// Frame 1, view 0 gives "/frame-000001-layer-0-view-0.ppm": the frame is zero-padded to six digits
// and the layer is always 0 here.
std::string capture_path(const std::string& folder, int frame, int view) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-layer-0-view-%d.ppm", frame, view);
    return folder + name;
}

// Each test gets a fresh capture folder and a headset with 24x20 eyes and pacing off.
class Capture : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = make_folder("capture");
        set_headset("24x20", false, folder_);
    }

    std::string folder_;
};

class CaptureFormat : public Capture, public testing::WithParamInterface<VkFormat> {};

TEST_P(CaptureFormat, KeepsTheColourChannelsApart) {
    Client client(true);
    client.start(GetParam());
    // Frame 0 gets no colours, so it must not ask to render (render would throw). Frame 1 is the
    // one whose captures are read back.
    client.run_frame({});
    ASSERT_TRUE(client.run_frame({{1, 0, 0}, {0, 0, 1}}).shouldRender);
    const std::optional<Picture> left = read_ppm(capture_path(folder_, 1, 0));
    const std::optional<Picture> right = read_ppm(capture_path(folder_, 1, 1));
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(left->all(255, 0, 0));
    // Red on the left and blue on the right are read back as 255,0,0 and 0,0,255. A format whose
    // channels were swapped would show red and blue exchanged.
    EXPECT_TRUE(right->all(0, 0, 255));
}

// Both channel orders are tested, in sRGB and in unorm. Channels of exactly 0 and 1 read back as 0
// and 255 in either encoding.
INSTANTIATE_TEST_SUITE_P(Headset, CaptureFormat,
                         testing::Values(VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB,
                                         VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM),
                         [](const testing::TestParamInfo<VkFormat>& info) {
                             return std::string("VkFormat") + std::to_string(info.param);
                         });

// Swapchain array size, the array layer that is submitted, and the rectangle of that layer that is
// submitted.
struct Region {
    const char* name;
    uint32_t array_size;
    uint32_t layer;
    Rect rect;
};

void PrintTo(const Region& r, std::ostream* out) {
    *out << r.name;
}

class CaptureRegion : public Capture, public testing::WithParamInterface<Region> {};

TEST_P(CaptureRegion, HoldsExactlyTheSubmittedRectangle) {
    const Region& r = GetParam();
    Client client(true);
    client.start(VK_FORMAT_B8G8R8A8_SRGB, r.array_size);
    client.run_frame({});
    // Frame 0 did not render, so this begun frame is frame 1, whose captures are checked below.
    ASSERT_TRUE(client.wait_and_begin().shouldRender);

    // Every layer blue, the submitted layer green with the submitted rectangle red in it.
    for (const Eye& eye : client.eyes) {
        uint32_t index = 0;
        ASSERT_EQ(xrAcquireSwapchainImage(eye.swapchain, nullptr, &index), XR_SUCCESS);
        auto wait = typed<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
        wait.timeout = XR_INFINITE_DURATION;
        ASSERT_EQ(xrWaitSwapchainImage(eye.swapchain, &wait), XR_SUCCESS);
        // Only the submitted layer holds red, and only inside the rectangle. Any blue, or the
        // green around the rectangle, showing up in a capture means the wrong layer or the wrong
        // rectangle was taken.
        for (uint32_t layer = 0; layer < r.array_size; ++layer) {
            if (layer == r.layer) {
                client.vulkan->clear(eye.images[index], eye.format, eye.width, eye.height, layer,
                                     {0, 1, 0}, std::pair{r.rect, Colour{1, 0, 0}});
            } else {
                client.vulkan->clear(eye.images[index], eye.format, eye.width, eye.height, layer,
                                     {0, 0, 1});
            }
        }
        ASSERT_EQ(xrReleaseSwapchainImage(eye.swapchain, nullptr), XR_SUCCESS);
    }
    XrCompositionLayerProjection layer;
    std::vector<XrCompositionLayerProjectionView> views;
    client.fill_layer(layer, views);
    for (XrCompositionLayerProjectionView& view : views) {
        // Replaces the whole-image rectangle and layer 0 that fill_layer set.
        view.subImage.imageRect = {
            {r.rect.x, r.rect.y},
            {static_cast<int32_t>(r.rect.width), static_cast<int32_t>(r.rect.height)}};
        view.subImage.imageArrayIndex = r.layer;
    }
    ASSERT_EQ(client.end_frame(client.frame_state.predictedDisplayTime,
                               {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}),
              XR_SUCCESS);

    for (int view = 0; view < 2; ++view) {
        const std::optional<Picture> picture = read_ppm(capture_path(folder_, 1, view));
        ASSERT_TRUE(picture);
        // The capture is exactly the size of the submitted rectangle, not of the eye.
        EXPECT_EQ(picture->width, r.rect.width);
        EXPECT_EQ(picture->height, r.rect.height);
        EXPECT_TRUE(picture->all(255, 0, 0));
    }
}

// BottomRightCorner ends at x 19+5=24 and y 16+4=20, so it touches the far edges of the 24x20 eye.
const Region regions[] = {
    {"WholeImage", 1, 0, {0, 0, 24, 20}},        {"TopLeftCorner", 1, 0, {0, 0, 5, 4}},
    {"BottomRightCorner", 1, 0, {19, 16, 5, 4}}, {"Inside", 1, 0, {7, 3, 10, 6}},
    {"SecondArrayLayer", 2, 1, {7, 3, 10, 6}},
};

INSTANTIATE_TEST_SUITE_P(Headset, CaptureRegion, testing::ValuesIn(regions),
                         [](const testing::TestParamInfo<Region>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace headset_test
