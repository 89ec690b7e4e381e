// Frame timing: predicted display times follow the 90 Hz display, paced or not.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

// One period of the 90 Hz display in nanoseconds, 1,000,000,000 / 90 rounded down, which both
// pacing modes must report as predictedDisplayPeriod.
constexpr XrDuration period = 11'111'111;

// The parameter is the pacing flag handed to set_headset, so each test runs once paced and once
// unpaced.
class Pacing : public testing::TestWithParam<bool> {};

TEST_P(Pacing, PredictsDisplayTimesOnePeriodApartOrMore) {
    set_headset("8x8", GetParam());
    Client client;
    client.start();
    // Starting at zero means the first frame only has to predict a positive time, and the paced
    // check below is skipped for it.
    XrTime previous = 0;
    for (int frame = 0; frame < 6; ++frame) {
        const XrFrameState state = client.run_frame({{0, 0, 0}, {0, 0, 0}});
        EXPECT_EQ(state.predictedDisplayPeriod, period);
        EXPECT_GT(state.predictedDisplayTime, previous);
        // Unpaced frames only need strictly later times; paced ones must land a whole number of
        // periods later, e.g. 22,222,222 ns when one refresh is skipped.
        if (GetParam() && previous != 0) {
            // Paced, every frame is shown on a refresh of the display.
            EXPECT_EQ((state.predictedDisplayTime - previous) % period, 0);
        }
        previous = state.predictedDisplayTime;
    }
}

// The name generator turns true and false into the suffixes On and Off.
INSTANTIATE_TEST_SUITE_P(Headset, Pacing, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

TEST(WaitFrame, HoldsTheNextFrameUntilTheWaitedOneBegins) {
    set_headset("8x8", false);
    Client client;
    client.start();
    auto state = typed<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(client.session, nullptr, &state), XR_SUCCESS);

    // Atomic because the main thread writes it while the waiter thread reads it; it is set just
    // before xrBeginFrame, so a waiter that saw false returned before the frame began.
    std::atomic<bool> begun = false;
    // Starts as a failure so that only a real successful return from the second wait passes.
    XrResult second = XR_ERROR_RUNTIME_FAILURE;
    bool begun_before_return = false;
    std::thread waiter([&] {
        auto next = typed<XrFrameState>(XR_TYPE_FRAME_STATE);
        second = xrWaitFrame(client.session, nullptr, &next);
        begun_before_return = begun;
    });
    // Give a wrongly returning wait the chance to show itself before the frame begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    begun = true;
    ASSERT_EQ(xrBeginFrame(client.session, nullptr), XR_SUCCESS);
    // Joining before the checks makes the waiter's writes to second and begun_before_return
    // visible here.
    waiter.join();
    EXPECT_EQ(second, XR_SUCCESS);
    EXPECT_TRUE(begun_before_return);
    EXPECT_EQ(client.end_frame(state.predictedDisplayTime, {}), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(client.session, nullptr), XR_SUCCESS);
    // The waiter's own frame state stays inside its thread, so the second frame ends at a time
    // derived from the first, one nanosecond later.
    EXPECT_EQ(client.end_frame(state.predictedDisplayTime + 1, {}), XR_SUCCESS);
}

}  // namespace
}  // namespace headset_test
