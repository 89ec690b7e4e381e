// Distributing queued events to real Vorn modules: each event to each Vorn in order, each delivery
// followed by that Vorn's command loop.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "brisolet/camera.hpp"
#include "fake_renderer.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "tarnwick_lib/vm/container.hpp"
#include "tarnwick_lib/vm/event.hpp"

namespace tarnwick_lib::vm {
namespace {

namespace protocol = vornlib::event;

class Distribution : public ::testing::Test {
  protected:
    Distribution() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    VornContainer load(const char* path) {
        auto loaded = VornExports::load_file(path);
        if (!loaded) {
            throw std::runtime_error(loaded.error().message);
        }
        return VornContainer::from_wasm(Vorn::initialize(std::move(loaded).value()), world);
    }
    /// Distributes what is queued; returns what the Vorns' relayed notes say, in order.
    std::string distribute(std::vector<VornContainer>& containers) {
        ::testing::internal::CaptureStdout();
        distributor.distribute_events(containers, renderer, world, camera);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    ecs::World world;
    ecs::Dispatcher dispatcher = ecs::set_up_world(world);
    brisolet::camera::PitchYawCamera3 camera;
    test_support::FakeRenderer renderer;
    std::pair<event::EventSender, event::EventReceiver> channel = event::event_channel();
    event::EventSender sender = channel.first;
    event::EventDistributor distributor{std::move(channel.second)};
};

protocol::Event focused(bool value) {
    return {protocol::Event::Window{{protocol::WindowEvent::Focused{value}}}};
}

TEST_F(Distribution, GivesEveryEventToEveryVornFollowedByItsCommandLoop) {
    std::vector<VornContainer> containers;
    containers.push_back(load(RECORDER_VORN));
    containers.push_back(load(IDLE_VORN));
    distribute(containers);  // nothing queued: nothing called

    sender.send(focused(true));
    sender.send(focused(false));
    sender.send({protocol::Event::Xr{{protocol::XrEvent::EventsLost{2}}}});
    // The recorder notes its calls and relays the notes at its next flush; the idle Vorn counts
    // its flushes.
    // The recorder's notes include the flush_io that hands them over.
    EXPECT_EQ(distribute(containers),
              "initialize \n"
              "receive_event [{\"Window\":{\"Focused\":true}}]\n"
              "send_command null\n"
              "flush_io null\n"
              "receive_command_response [{\"command_id\":7,\"kind\":{\"EntityRootGet\":{\"root_entity\":1}}}]\n"
              "flush_io null\n"
              "send_command null\n"
              "flush_io null\n"
              "flush 1\n"
              "receive_event [{\"Window\":{\"Focused\":false}}]\n"
              "send_command null\n"
              "flush_io null\n"
              "flush 2\n"
              "receive_event [{\"Xr\":{\"EventsLost\":{\"lost_event_count\":2}}}]\n"
              "send_command null\n"
              "flush_io null\n"
              "flush 3\n");
    EXPECT_EQ(distribute(containers), "");
}

TEST_F(Distribution, WithoutVornsEmptiesTheQueue) {
    std::vector<VornContainer> none;
    sender.send(focused(true));
    distribute(none);
    std::vector<VornContainer> containers;
    containers.push_back(load(IDLE_VORN));
    EXPECT_EQ(distribute(containers), "");
}

}  // namespace
}  // namespace tarnwick_lib::vm
