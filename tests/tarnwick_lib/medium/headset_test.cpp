// The headset medium's data polling the simulated headset's events through the real OpenXR loader
// with the core validation layer on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client.hpp"
#include "tarnwick_lib/medium/medium_data.hpp"
#include "vornlib/codec.hpp"

namespace tarnwick_lib::medium {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Each test gets a fresh headset client and medium data, with the medium's events going into the
// fixture's own channel.
class Headset : public ::testing::Test {
  protected:
    // Attaches the client's instance and session to `data` only after `client.start()`, so every
    // test starts with the session's first state changes still queued.
    Headset() {
        headset_test::set_headset("64x64", false);
        client.start();
        attach_xr_session(client.instance, client.session, data);
    }

    /// One handle_events: what it printed and what it sent, as the Vorns receive it.
    std::string handle(std::vector<std::string>& sent) {
        ::testing::internal::CaptureStdout();
        const brisolet::HandleEventsCommands commands = data.handle_events({});
        // Flushes so that printf output still in stdout's buffer is captured before capture ends.
        std::fflush(stdout);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(commands.empty());
        // Drains the channel until it is empty and encodes each event as a string.
        while (auto event = channel.second.try_receive()) {
            sent.push_back(vornlib::codec::to_string(*event).value());
        }
        return printed;
    }

    headset_test::Client client{true};
    // Declared before `data`, which is built from `channel.first`, because members are initialised
    // in declaration order.
    std::pair<vm::event::EventSender, vm::event::EventReceiver> channel = vm::event::event_channel();
    MediumData data{UniformMediumData::new_(std::make_shared<brisolet::camera::PitchYawCamera3>(),
                                            std::make_shared<vm::event::DeviceStore>(),
                                            channel.first),
                    SpecializedMediumData::new_headset()};
};

// Printed once for each session state change that `handle_events` meets.
const char* const changed = "XR Event: SessionStateChanged\n";

TEST_F(Headset, ForwardsSessionStatesAndNeverCommands) {
    std::vector<std::string> sent;
    // Before any frame, the queue holds Idle and then Ready, so two lines are printed.
    EXPECT_EQ(handle(sent), std::string(changed) + changed);
    EXPECT_THAT(sent, ElementsAre(MatchesRegex(R"(\{"Xr":\{"SessionStateChanged":\{"state":"Idle","time_nanos":[0-9]+\}\}\})"),
                                  MatchesRegex(R"(\{"Xr":\{"SessionStateChanged":\{"state":"Ready","time_nanos":[0-9]+\}\}\})")));

    // The first frame's wait brings Synchronized, its end Visible and Focused.
    sent.clear();
    client.run_frame({{1, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(handle(sent), std::string(changed) + changed + changed);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_THAT(sent[0], ::testing::HasSubstr(R"("state":"Synchronized")"));
    EXPECT_THAT(sent[1], ::testing::HasSubstr(R"("state":"Visible")"));
    EXPECT_THAT(sent[2], ::testing::HasSubstr(R"("state":"Focused")"));

    sent.clear();
    // A second `handle` right after finds nothing left to forward.
    EXPECT_EQ(handle(sent), "");
    EXPECT_TRUE(sent.empty());
}

TEST_F(Headset, HandlesEventsPolledEarlierFirst) {
    XrEventDataBuffer first{XR_TYPE_EVENT_DATA_BUFFER, nullptr, {}};
    // Takes the first queued event, Idle, off the instance, leaving Ready queued.
    ASSERT_EQ(xrPollEvent(client.instance, &first), XR_SUCCESS);
    XrEventDataBuffer lost{XR_TYPE_EVENT_DATA_BUFFER, nullptr, {}};
    // The generic buffer is overwritten as an events-lost event with a count of 3.
    reinterpret_cast<XrEventDataEventsLost&>(lost) = {XR_TYPE_EVENT_DATA_EVENTS_LOST, nullptr, 3};
    const XrEventDataBuffer earlier[] = {first, lost};
    hand_over_polled_xr_events(earlier, data);

    std::vector<std::string> sent;
    // The handed-over Idle and EventsLost come out first, then the Ready still queued in the
    // instance.
    EXPECT_EQ(handle(sent), std::string(changed) + "XR Event: EventsLost\n" + changed);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_THAT(sent[0], ::testing::HasSubstr(R"("state":"Idle")"));
    EXPECT_EQ(sent[1], R"({"Xr":{"EventsLost":{"lost_event_count":3}}})");
    EXPECT_THAT(sent[2], ::testing::HasSubstr(R"("state":"Ready")"));
}

}  // namespace
}  // namespace tarnwick_lib::medium
