// Calls out of order get the OpenXR errors, not undefined behaviour, and change nothing; so do
// calls that name what a destroyed session took along, which the headset also points out.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

// Calls xrWaitFrame with no wait info and a fresh frame state, then drops the state. The result
// comes back unchecked so that a case can compare it with the error it expects.
XrResult wait_frame(Client& c) {
    auto state = typed<XrFrameState>(XR_TYPE_FRAME_STATE);
    return xrWaitFrame(c.session, nullptr, &state);
}

// xrBeginFrame with no begin info. As with the other helpers here, the result goes back without
// passing through check.
XrResult begin_frame(Client& c) {
    return xrBeginFrame(c.session, nullptr);
}

// Acquires only from the first eye's swapchain, and drops the index it receives; the cases that
// follow act on that same swapchain.
XrResult acquire(Client& c) {
    uint32_t index = 0;
    return xrAcquireSwapchainImage(c.eyes[0].swapchain, nullptr, &index);
}

// The infinite timeout means a successful wait never ends in a timeout, so any other result comes
// from the call order alone.
XrResult wait_image(Client& c) {
    auto info = typed<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    info.timeout = XR_INFINITE_DURATION;
    return xrWaitSwapchainImage(c.eyes[0].swapchain, &info);
}

XrResult release(Client& c) {
    return xrReleaseSwapchainImage(c.eyes[0].swapchain, nullptr);
}

// Makes the same request as Client::begin_session, but returns the result instead of throwing, so
// that a refused second begin can be compared.
XrResult begin_session(Client& c) {
    auto info = typed<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    return xrBeginSession(c.session, &info);
}

/// A running session past its first frame, with a rendering frame begun.
void begin_rendering(Client& c) {
    // run_frame gets no colours here, so this relies on the first frame not asking to render;
    // otherwise render's colours.at(0) would throw.
    c.begin_session();
    c.create_spaces();
    c.run_frame({});
    // Leaves a frame begun. When that frame should render, its views have been located, which
    // fill_layer needs.
    c.wait_and_begin();
}

// The layer points into views, so both must stay alive until end_frame has returned.
XrResult end_with_layer(Client& c) {
    XrCompositionLayerProjection layer;
    std::vector<XrCompositionLayerProjectionView> views;
    c.fill_layer(layer, views);
    return c.end_frame(c.frame_state.predictedDisplayTime,
                       {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)});
}

// One refused call: name becomes the test's name, and expected is the exact XrResult the last call
// must return.
struct Case {
    const char* name;
    /// Brings the client (session created, swapchains made, not begun) to the faulty call and makes
    /// it.
    std::function<XrResult(Client&)> act;
    XrResult expected;
};

// Each act runs on a client prepared by IsRefused. Entries given as a plain helper make the faulty
// call with no steps before it.
const Case cases[] = {
    {"BeginSessionTwice",
     [](Client& c) {
         c.begin_session();
         // A second xrBeginSession on a session that is already running.
         return begin_session(c);
     },
     XR_ERROR_SESSION_RUNNING},
    {"WaitFrameBeforeBeginSession", wait_frame, XR_ERROR_SESSION_NOT_RUNNING},
    {"RequestExitBeforeBeginSession", [](Client& c) { return xrRequestExitSession(c.session); },
     XR_ERROR_SESSION_NOT_RUNNING},
    {"EndSessionBeforeStopping",
     [](Client& c) {
         c.begin_session();
         // xrEndSession on a running session, with no xrRequestExitSession before it.
         return xrEndSession(c.session);
     },
     XR_ERROR_SESSION_NOT_STOPPING},
    {"BeginSessionAfterExit",
     [](Client& c) {
         c.begin_session();
         check(xrRequestExitSession(c.session), "xrRequestExitSession");
         check(xrEndSession(c.session), "xrEndSession");
         // After an exit has been requested and the session ended, beginning it again is refused
         // as not ready.
         return begin_session(c);
     },
     XR_ERROR_SESSION_NOT_READY},
    {"BeginFrameWithoutWait",
     [](Client& c) {
         c.begin_session();
         // xrBeginFrame with no xrWaitFrame before it.
         return begin_frame(c);
     },
     XR_ERROR_CALL_ORDER_INVALID},
    {"EndFrameWithoutBegin",
     [](Client& c) {
         c.begin_session();
         check(wait_frame(c), "xrWaitFrame");
         // The frame has been waited on but never begun, so ending it is refused.
         return c.end_frame(c.frame_state.predictedDisplayTime + 1, {});
     },
     XR_ERROR_CALL_ORDER_INVALID},
    {"EndFrameTwice",
     [](Client& c) {
         c.begin_session();
         c.wait_and_begin();
         check(c.end_frame(c.frame_state.predictedDisplayTime, {}), "xrEndFrame");
         // The first end closes the frame that wait_and_begin opened; the second end has no begun
         // frame left to close.
         return c.end_frame(c.frame_state.predictedDisplayTime, {});
     },
     XR_ERROR_CALL_ORDER_INVALID},
    {"BeginFrameTwiceDiscardsTheFirst",
     [](Client& c) {
         c.begin_session();
         c.wait_and_begin();
         check(wait_frame(c), "xrWaitFrame");
         // The first frame is still begun when a new one is waited on and begun.
         // XR_FRAME_DISCARDED is a success code, so the new begin goes through and the earlier
         // frame is dropped.
         return begin_frame(c);
     },
     XR_FRAME_DISCARDED},
    {"WaitImageWithoutAcquire", wait_image, XR_ERROR_CALL_ORDER_INVALID},
    {"WaitImageTwice",
     [](Client& c) {
         check(acquire(c), "xrAcquireSwapchainImage");
         check(wait_image(c), "xrWaitSwapchainImage");
         // The single acquired image has already been waited on, so there is nothing left to wait
         // for.
         return wait_image(c);
     },
     XR_ERROR_CALL_ORDER_INVALID},
    {"ReleaseWithoutAcquire", release, XR_ERROR_CALL_ORDER_INVALID},
    {"ReleaseWithoutWait",
     [](Client& c) {
         check(acquire(c), "xrAcquireSwapchainImage");
         // The image was acquired but never waited on, so it cannot be released yet.
         return release(c);
     },
     XR_ERROR_CALL_ORDER_INVALID},
    {"AcquireMoreImagesThanThereAre",
     [](Client& c) {
         // Holds every image of the first swapchain without releasing any, so the extra acquire
         // below finds none free.
         for (size_t i = 0; i < c.eyes[0].images.size(); ++i) {
             check(acquire(c), "xrAcquireSwapchainImage");
         }
         return acquire(c);
     },
     XR_ERROR_CALL_ORDER_INVALID},
    {"SubmitNeverReleasedSwapchain",
     [](Client& c) {
         begin_rendering(c);
         // begin_rendering rendered nothing, so the layer names swapchains that have never had an
         // image released.
         return end_with_layer(c);
     },
     XR_ERROR_LAYER_INVALID},
    {"SubmitSwapchainWithImageHeld",
     [](Client& c) {
         begin_rendering(c);
         // render acquires, waits on and releases one image per eye. The acquire and wait after it
         // hold a second image on the first eye, so that swapchain still has an image out when the
         // layer is submitted.
         c.render({{1, 0, 0}, {0, 0, 1}});
         check(acquire(c), "xrAcquireSwapchainImage");
         check(wait_image(c), "xrWaitSwapchainImage");
         return end_with_layer(c);
     },
     XR_ERROR_LAYER_INVALID},
    {"SecondSession",
     [](Client& c) {
         const XrGraphicsBindingVulkanKHR binding = binding_of(*c.vulkan);
         auto info = typed<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
         info.next = &binding;
         info.systemId = c.system;
         XrSession second = XR_NULL_HANDLE;
         // A second session on the same instance while the first one still exists.
         return xrCreateSession(c.instance, &info, &second);
     },
     XR_ERROR_LIMIT_REACHED},
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class CallOrder : public testing::TestWithParam<Case> {};

TEST_P(CallOrder, IsRefused) {
    // Sets 16x16 eyes and pacing off; the empty capture folder unsets the capture variable.
    set_headset("16x16", false);
    Client client;
    client.create_instance();
    client.get_system();
    client.create_vulkan();
    client.read_view_configuration();
    client.create_session();
    client.create_swapchains();
    // The preparation inside act uses check, which throws on any failure. gtest reports that throw
    // as a failure of the test, rather than as a wrong result.
    EXPECT_EQ(GetParam().act(client), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Headset, CallOrder, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(CallOrderSession, NeedsTheVulkanRequirementsFirst) {
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    Client client;
    client.create_instance();
    client.get_system();
    std::vector<std::string> messages;
    // Built with no extensions and the range 1.0.0 to 1.3.4095. pack keeps a patch of 4095 as it
    // is, because its mask is twelve bits wide.
    Vulkan vulkan({}, {}, pack(XR_MAKE_VERSION(1, 0, 0)), pack(XR_MAKE_VERSION(1, 3, 4095)),
                  messages);
    const XrGraphicsBindingVulkanKHR binding = binding_of(vulkan);
    auto info = typed<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    info.next = &binding;
    info.systemId = client.system;
    XrSession session = XR_NULL_HANDLE;
    // xrGetVulkanGraphicsRequirementsKHR has not been called on this instance yet, so session
    // creation is refused.
    EXPECT_EQ(xrCreateSession(client.instance, &info, &session),
              XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);

    auto requirements =
        typed<XrGraphicsRequirementsVulkanKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR);
    ASSERT_EQ(client.get_requirements(client.instance, client.system, &requirements), XR_SUCCESS);
    // Once the requirements have been read, the same create info succeeds.
    ASSERT_EQ(xrCreateSession(client.instance, &info, &session), XR_SUCCESS);
    EXPECT_EQ(xrDestroySession(session), XR_SUCCESS);
    // messages holds the Vulkan validation warnings and errors collected through this Vulkan
    // object's messenger.
    EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
}

// The handle's value in decimal, the form in which the expected headset messages below print
// handles.
std::string number(const void* handle) {
    return std::to_string(reinterpret_cast<uintptr_t>(handle));
}

TEST(DestroyedSession, TakesItsSwapchainsAndSpacesAlongAndSaysWhoStillNamesThem) {
    set_headset("16x16", false);
    Client client;
    client.start();
    // The client keeps the handles to name them once more, and lets go of them itself.
    const XrSession session = std::exchange(client.session, XR_NULL_HANDLE);
    // at(1) throws unless the client has at least two eyes.
    const XrSwapchain swapchain = client.eyes.at(1).swapchain;
    client.eyes.clear();
    const XrSpace space = std::exchange(client.stage_space, XR_NULL_HANDLE);
    client.view_space = XR_NULL_HANDLE;
    client.local_space = XR_NULL_HANDLE;
    ASSERT_EQ(xrDestroySession(session), XR_SUCCESS);

    const std::string went = ", which went with its destroyed session " + number(session) + "\n";
    struct Case {
        std::function<XrResult()> call;
        std::string said;
    };
    const Case cases[] = {
        {[&] { return xrDestroySwapchain(swapchain); },
         "simulated headset: xrDestroySwapchain names swapchain " + number(swapchain) + went},
        {[&] {
             uint32_t index = 0;
             return xrAcquireSwapchainImage(swapchain, nullptr, &index);
         },
         "simulated headset: xrAcquireSwapchainImage names swapchain " + number(swapchain) + went},
        {[&] { return xrDestroySpace(space); },
         "simulated headset: xrDestroySpace names space " + number(space) + went},
        {[&] {
             auto state = typed<XrFrameState>(XR_TYPE_FRAME_STATE);
             return xrWaitFrame(session, nullptr, &state);
         },
         "simulated headset: xrWaitFrame names session " + number(session) +
             ", which was destroyed\n"},
        {[&] { return xrDestroySession(session); },
         "simulated headset: xrDestroySession names session " + number(session) +
             ", which was destroyed\n"},
        // A handle that never named anything is refused without a word.
        {[] { return xrDestroySwapchain(reinterpret_cast<XrSwapchain>(uintptr_t{0xBAD})); }, ""},
    };
    // Every call must be refused with XR_ERROR_HANDLE_INVALID and must print exactly the expected
    // line on standard error; an empty expectation means nothing was printed.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), XR_ERROR_HANDLE_INVALID) << c.said;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

}  // namespace
}  // namespace headset_test
