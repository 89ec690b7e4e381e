// The renderer's whole conversation with the headset, call by call, without and with the OpenXR
// core validation layer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// These must match the "40x32" passed to set_headset in SetUp.
constexpr uint32_t eye_width = 40;
constexpr uint32_t eye_height = 32;

// The colour the renderer clears an eye to, and the bytes the captured picture must then hold.
struct Expected {
    Colour colour;
    uint8_t r, g, b;
};

/// Per frame (from the first rendered one), per eye: what is cleared and what the capture holds.
/// A linear 0.5 is stored sRGB-encoded as 188.
const Expected frames[3][2] = {
    {{{1, 0, 0}, 255, 0, 0}, {{0, 0, 1}, 0, 0, 255}},
    {{{0, 1, 0}, 0, 255, 0}, {{1, 1, 0}, 255, 255, 0}},
    {{{0.5f, 0, 1}, 188, 0, 255}, {{0, 0.5f, 0}, 0, 188, 0}},
};

// Also checks that every event names this session, not some other one.
std::vector<XrSessionState> states_of(XrSession session,
                                      const std::vector<XrEventDataSessionStateChanged>& events) {
    std::vector<XrSessionState> states;
    for (const auto& event : events) {
        EXPECT_EQ(event.session, session);
        states.push_back(event.state);
    }
    return states;
}

class Walk : public testing::TestWithParam<bool> {
  protected:
    // Each run gets a fresh capture folder, so pictures from another run never satisfy the checks
    // below.
    void SetUp() override {
        capture_ = make_folder("walk");
        set_headset("40x32", false, capture_);
    }

    std::string capture_;
};

TEST_P(Walk, ServesTheRendererFromStartToExit) {
    // The parameter turns on the OpenXR core validation layer, as the instance names below show.
    Client client(GetParam());

    uint32_t count = 0;
    // The usual OpenXR two-call pattern: first ask for the count, then fill an array of that size.
    ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrExtensionProperties> extensions(
        count, typed<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
    ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, extensions.data()),
              XR_SUCCESS);
    EXPECT_TRUE(
        std::any_of(extensions.begin(), extensions.end(), [](const XrExtensionProperties& e) {
            return std::strcmp(e.extensionName, XR_KHR_VULKAN_ENABLE_EXTENSION_NAME) == 0;
        }));

    client.create_instance();
    auto instance_properties = typed<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
    ASSERT_EQ(xrGetInstanceProperties(client.instance, &instance_properties), XR_SUCCESS);
    EXPECT_STREQ(instance_properties.runtimeName, "tarnwick simulated headset");

    client.get_system();
    auto system_properties = typed<XrSystemProperties>(XR_TYPE_SYSTEM_PROPERTIES);
    ASSERT_EQ(xrGetSystemProperties(client.instance, client.system, &system_properties),
              XR_SUCCESS);
    EXPECT_TRUE(system_properties.trackingProperties.orientationTracking);
    EXPECT_TRUE(system_properties.trackingProperties.positionTracking);
    EXPECT_GE(system_properties.graphicsProperties.maxLayerCount, 1u);

    // Requirements and extension strings, then a device picked by the renderer's rule: the
    // client's constructor throws when no device lies in the range.
    client.create_vulkan();
    // The headset asks the renderer for no extra Vulkan instance or device extensions.
    EXPECT_THAT(split_names(client.instance_extensions), IsEmpty());
    EXPECT_THAT(split_names(client.device_extensions), IsEmpty());
    // pack turns both versions into numbers that compare in order.
    EXPECT_LE(pack(client.requirements.minApiVersionSupported), pack(XR_MAKE_VERSION(1, 0, 0)));
    VkPhysicalDevice graphics_device = VK_NULL_HANDLE;
    ASSERT_EQ(client.get_graphics_device(client.instance, client.system, client.vulkan->instance,
                                         &graphics_device),
              XR_SUCCESS);
    // The device the headset names must be the one the client picked by the renderer's rule.
    EXPECT_EQ(graphics_device, client.vulkan->physical_device);

    ASSERT_EQ(xrEnumerateViewConfigurations(client.instance, client.system, 0, &count, nullptr),
              XR_SUCCESS);
    std::vector<XrViewConfigurationType> configurations(count);
    ASSERT_EQ(xrEnumerateViewConfigurations(client.instance, client.system, count, &count,
                                            configurations.data()),
              XR_SUCCESS);
    EXPECT_THAT(configurations, testing::Contains(XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO));
    client.read_view_configuration();
    ASSERT_EQ(client.configuration_views.size(), 2u);
    for (const XrViewConfigurationView& view : client.configuration_views) {
        EXPECT_EQ(view.recommendedImageRectWidth, eye_width);
        EXPECT_EQ(view.recommendedImageRectHeight, eye_height);
        EXPECT_EQ(view.recommendedSwapchainSampleCount, 1u);
    }

    client.create_session();
    ASSERT_EQ(xrEnumerateSwapchainFormats(client.session, 0, &count, nullptr), XR_SUCCESS);
    std::vector<int64_t> formats(count);
    ASSERT_EQ(xrEnumerateSwapchainFormats(client.session, count, &count, formats.data()),
              XR_SUCCESS);
    ASSERT_FALSE(formats.empty());
    // The preferred format is sRGB, so the capture holds encoded bytes, as the values in `frames`
    // show.
    EXPECT_EQ(formats[0], VK_FORMAT_B8G8R8A8_SRGB);

    client.create_swapchains();
    std::vector<VkImage> all_images;
    for (const Eye& eye : client.eyes) {
        EXPECT_GE(eye.images.size(), 2u);
        all_images.insert(all_images.end(), eye.images.begin(), eye.images.end());
    }
    std::sort(all_images.begin(), all_images.end());
    // After sorting, no two neighbours are equal, so no image is shared between slots or eyes.
    EXPECT_EQ(std::adjacent_find(all_images.begin(), all_images.end()), all_images.end());
    EXPECT_EQ(std::count(all_images.begin(), all_images.end(), VK_NULL_HANDLE), 0);

    // Begun at once, without waiting for the READY event.
    client.begin_session();
    // The spaces the renderer locates each frame.
    client.create_spaces();

    // The first frame only synchronises; the following ones are shown, each eye in its colour.
    const XrFrameState first = client.run_frame({});
    EXPECT_FALSE(first.shouldRender);
    XrTime previous = first.predictedDisplayTime;
    for (const auto& frame : frames) {
        const XrFrameState state = client.run_frame({frame[0].colour, frame[1].colour});
        EXPECT_TRUE(state.shouldRender);
        // Predicted display times must rise strictly from frame to frame.
        EXPECT_GT(state.predictedDisplayTime, previous);
        previous = state.predictedDisplayTime;
    }
    // Frame 0 was not rendered, so it leaves no picture.
    EXPECT_FALSE(read_ppm(capture_ + "/frame-000000-layer-0-view-0.ppm"));
    for (int f = 0; f < 3; ++f) {
        for (int eye = 0; eye < 2; ++eye) {
            // The names assume a six-digit frame number, and this prefix is right only for frames
            // 1 to 9.
            const std::string path = capture_ + "/frame-00000" + std::to_string(f + 1) +
                                     "-layer-0-view-" + std::to_string(eye) + ".ppm";
            const std::optional<Picture> picture = read_ppm(path);
            ASSERT_TRUE(picture) << path;
            EXPECT_EQ(picture->width, eye_width);
            EXPECT_EQ(picture->height, eye_height);
            const Expected& e = frames[f][eye];
            EXPECT_TRUE(picture->all(e.r, e.g, e.b)) << path;
        }
    }

    // The whole rise from creation to FOCUSED is queued, read here in a single poll.
    EXPECT_THAT(
        states_of(client.session, client.poll_states()),
        ElementsAre(XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED,
                    XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED));

    // Asking to exit steps the session down to STOPPING. In that state frames are no longer
    // rendered, and xrEndSession then takes it to IDLE and EXITING.
    ASSERT_EQ(xrRequestExitSession(client.session), XR_SUCCESS);
    EXPECT_THAT(states_of(client.session, client.poll_states()),
                ElementsAre(XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED,
                            XR_SESSION_STATE_STOPPING));
    // A frame run while STOPPING must not be rendered.
    EXPECT_FALSE(client.run_frame({}).shouldRender);
    ASSERT_EQ(xrEndSession(client.session), XR_SUCCESS);
    EXPECT_THAT(states_of(client.session, client.poll_states()),
                ElementsAre(XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING));
}

// false and true run the same walk without and with the core validation layer.
INSTANTIATE_TEST_SUITE_P(Layers, Walk, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "CoreAndVulkanValidation" : "VulkanValidation";
                         });

}  // namespace
}  // namespace headset_test
