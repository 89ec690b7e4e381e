// Frame timing: predicted display times follow the 90 Hz display, paced or not.
#include <cstdlib>

#include <gtest/gtest.h>

#include "client.hpp"

namespace headset_test {
namespace {

constexpr XrDuration period = 11'111'111;

class Pacing : public testing::TestWithParam<bool> {};

TEST_P(Pacing, PredictsDisplayTimesOnePeriodApartOrMore)
{
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    setenv("SIMULATED_HEADSET_EYE_SIZE", "8x8", 1);
    setenv("SIMULATED_HEADSET_PACING", GetParam() ? "on" : "off", 1);
    Client client;
    client.start();
    XrTime previous = 0;
    for (int frame = 0; frame < 6; ++frame) {
        const XrFrameState state = client.run_frame({{0, 0, 0}, {0, 0, 0}});
        EXPECT_EQ(state.predictedDisplayPeriod, period);
        EXPECT_GT(state.predictedDisplayTime, previous);
        if (GetParam() && previous != 0) {
            // Paced, every frame is shown on a refresh of the display.
            EXPECT_EQ((state.predictedDisplayTime - previous) % period, 0);
        }
        previous = state.predictedDisplayTime;
    }
}

INSTANTIATE_TEST_SUITE_P(Headset, Pacing, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace headset_test
