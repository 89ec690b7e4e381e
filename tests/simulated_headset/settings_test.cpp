// The SIMULATED_HEADSET_* variables: malformed values stop instance creation, good ones take
// effect.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

// Every variable that clear_settings removes. The environment is shared by the whole test process,
// so each test clears this list first and then starts from the defaults, whatever an earlier test
// or the shell set.
const char* const variables[] = {
    "SIMULATED_HEADSET_EYE_SIZE",         "SIMULATED_HEADSET_HEAD_POSITION",
    "SIMULATED_HEADSET_HEAD_ORIENTATION", "SIMULATED_HEADSET_PACING",
    "SIMULATED_HEADSET_TRACKING",         "SIMULATED_HEADSET_READY_DELAY",
    "SIMULATED_HEADSET_CAPTURE_DIR"};

// Unsetting a variable that was never set does nothing, so this is also run before tests that set
// nothing themselves.
void clear_settings() {
    for (const char* variable : variables) {
        unsetenv(variable);
    }
}

struct Setting {
    const char* variable;
    const char* value;
};

// Lets a failing instance of MalformedSetting report itself as VARIABLE=value instead of as raw
// bytes.
void PrintTo(const Setting& s, std::ostream* out) {
    *out << s.variable << "=" << s.value;
}

// Each row spoils exactly one variable and leaves the rest unset. The rows bracket the accepted
// ranges that other tests show working. An eye size of 4096x4096 is accepted but 4097x48 and 0x48
// are refused. A ready delay of 0.25 or 600 is accepted but -1 and 3601 are refused.
const Setting malformed[] = {
    {"SIMULATED_HEADSET_EYE_SIZE", "64"},
    {"SIMULATED_HEADSET_EYE_SIZE", "64x"},
    {"SIMULATED_HEADSET_EYE_SIZE", "0x48"},
    {"SIMULATED_HEADSET_EYE_SIZE", "4097x48"},
    {"SIMULATED_HEADSET_EYE_SIZE", "64x48x2"},
    {"SIMULATED_HEADSET_EYE_SIZE", "-64x48"},
    {"SIMULATED_HEADSET_EYE_SIZE", "99999999999x48"},
    {"SIMULATED_HEADSET_HEAD_POSITION", "1,2"},
    {"SIMULATED_HEADSET_HEAD_POSITION", "1,2,metre"},
    {"SIMULATED_HEADSET_HEAD_POSITION", "1,2,inf"},
    {"SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,0,0"},
    {"SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,1"},
    {"SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,1e30,1e30"},
    {"SIMULATED_HEADSET_PACING", "yes"},
    {"SIMULATED_HEADSET_TRACKING", "off"},
    {"SIMULATED_HEADSET_READY_DELAY", "-1"},
    {"SIMULATED_HEADSET_READY_DELAY", "3601"},
    {"SIMULATED_HEADSET_READY_DELAY", "soon"},
    {"SIMULATED_HEADSET_READY_DELAY", "1,2"},
    {"SIMULATED_HEADSET_CAPTURE_DIR", "/proc/simulated-headset-capture"},
};

class MalformedSetting : public testing::TestWithParam<Setting> {};

// The same client set-up runs twice. The first client fails with the spoiled variable set; the
// second succeeds once only that variable is removed. This shows the refusal came from that one
// value and not from the rest of the set-up.
TEST_P(MalformedSetting, StopsInstanceCreation) {
    clear_settings();
    setenv(GetParam().variable, GetParam().value, 1);
    Client refused;
    EXPECT_THROW(refused.create_instance(), std::runtime_error);
    // A refused creation must leave no instance behind for the client to destroy.
    EXPECT_EQ(refused.instance, XR_NULL_HANDLE);

    unsetenv(GetParam().variable);
    Client accepted;
    EXPECT_NO_THROW(accepted.create_instance());
}

INSTANTIATE_TEST_SUITE_P(Headset, MalformedSetting, testing::ValuesIn(malformed));

// The edge sizes 1x1 and 4096x4096 are both accepted. The third value shows that spaces around the
// numbers and around the x are tolerated.
TEST(Settings, EyeSizeCoversTheWholeRange) {
    for (const auto& [value, width, height] :
         {std::tuple{"1x1", 1u, 1u}, std::tuple{"4096x4096", 4096u, 4096u},
          std::tuple{" 320 x 200 ", 320u, 200u}}) {
        clear_settings();
        setenv("SIMULATED_HEADSET_EYE_SIZE", value, 1);
        Client client;
        client.create_instance();
        client.get_system();
        client.read_view_configuration();
        // There are two views, one per eye of the stereo configuration, and each must carry the
        // requested size.
        ASSERT_EQ(client.configuration_views.size(), 2u);
        for (const XrViewConfigurationView& view : client.configuration_views) {
            EXPECT_EQ(view.recommendedImageRectWidth, width) << value;
            EXPECT_EQ(view.recommendedImageRectHeight, height) << value;
            // The maximum may exceed the recommended size but must never be smaller than it.
            EXPECT_GE(view.maxImageRectWidth, width);
            EXPECT_GE(view.maxImageRectHeight, height);
        }
    }
}

// The quaternion (0,0,0,2) has length 2, so dividing by it gives the identity, with w = 1.
TEST(Settings, HeadOrientationIsNormalised) {
    clear_settings();
    setenv("SIMULATED_HEADSET_HEAD_ORIENTATION", "0,0,0,2", 1);
    setenv("SIMULATED_HEADSET_HEAD_POSITION", "0.5,1.25,3", 1);
    Client client;
    client.start();
    auto location = typed<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    // The client's own view and stage spaces carry the renderer's half turn about x. That turn
    // maps (x, y, z) to (x, -y, -z), so the position (0.5, 1.25, 3) is located at (0.5, -1.25,
    // -3).
    ASSERT_EQ(xrLocateSpace(client.view_space, client.stage_space, 1, &location), XR_SUCCESS);
    EXPECT_FLOAT_EQ(location.pose.orientation.w, 1.0f);
    EXPECT_FLOAT_EQ(location.pose.position.x, 0.5f);
    // Seen from the renderer's stage, turned half about x.
    EXPECT_FLOAT_EQ(location.pose.position.y, -1.25f);
    EXPECT_FLOAT_EQ(location.pose.position.z, -3.0f);
}

/// A client whose session has just been created, the headset holding it IDLE for `delay`.
void create_held_session(Client& client, const char* delay) {
    // An eye size of 16x16 keeps the Vulkan images small. Clearing first means no earlier variable
    // leaks into the session.
    clear_settings();
    setenv("SIMULATED_HEADSET_EYE_SIZE", "16x16", 1);
    setenv("SIMULATED_HEADSET_READY_DELAY", delay, 1);
    client.create_instance();
    client.get_system();
    client.create_vulkan();
    client.read_view_configuration();
    client.create_session();
    // The delay has already taken effect when the session was created, as both blocks below show.
    // Unsetting it stops later clients in this process from inheriting the delay.
    unsetenv("SIMULATED_HEADSET_READY_DELAY");
}

// Returns the raw result instead of throwing, so that a refusal such as XR_ERROR_SESSION_NOT_READY
// can be compared.
XrResult begin(XrSession session) {
    auto info = typed<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    return xrBeginSession(session, &info);
}

TEST(Settings, ReadyDelayKeepsANewSessionIdleUntilItHasPassed) {
    {
        // Held far longer than the test lasts: IDLE only, and the session cannot begin.
        Client client;
        // A delay of 600 seconds cannot run out during the test, so READY must never appear.
        create_held_session(client, "600");
        const auto states = client.poll_states();
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].state, XR_SESSION_STATE_IDLE);
        EXPECT_EQ(begin(client.session), XR_ERROR_SESSION_NOT_READY);
        // A second poll finds nothing, because READY was not queued while the session was held.
        EXPECT_TRUE(client.poll_states().empty());
    }
    {
        Client client;
        // A delay of 0.25 s is short enough to wait out.
        create_held_session(client, "0.25");
        std::vector<XrEventDataSessionStateChanged> states;
        // The 30 s deadline turns a delay that never ends into a failed assertion instead of a
        // hang. The loop polls every 5 ms and collects events until both IDLE and READY have
        // arrived.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (states.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            for (const auto& state : client.poll_states()) {
                states.push_back(state);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].state, XR_SESSION_STATE_IDLE);
        EXPECT_EQ(states[1].state, XR_SESSION_STATE_READY);
        // XrTime counts nanoseconds, so a delay of 0.25 s gives a gap of at least 250'000'000
        // between the two events.
        EXPECT_GE(states[1].time - states[0].time, 250'000'000);
        client.create_swapchains();
        EXPECT_EQ(begin(client.session), XR_SUCCESS);
    }
}

}  // namespace
}  // namespace headset_test
