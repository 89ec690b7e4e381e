#include "tarnwick_lib/vm/container.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brisolet/camera.hpp"
#include "fake_renderer.hpp"
#include "tarnwick_lib/ecs/systems.hpp"

namespace tarnwick_lib::vm {
namespace {

using brisolet_math::Mat4;
using ::testing::ElementsAre;
using Kind = vornlib::CommandKind;
using Response = vornlib::CommandResponseKind;

/// A Vorn that hands out the commands and outputs it was given and writes down every call.
class ScriptedVorn final : public vornlib::VornInterface {
  public:
    std::deque<vornlib::Command> commands;
    std::deque<vornlib::IO> outputs;
    std::vector<std::string> calls;
    std::vector<vornlib::CommandResponse> responses;

    void update(vornlib::Duration) override { calls.push_back("update"); }
    std::optional<vornlib::Command> send_command() override {
        calls.push_back("send_command");
        if (commands.empty())
            return std::nullopt;
        vornlib::Command next = std::move(commands.front());
        commands.pop_front();
        return next;
    }
    void receive_command_response(vornlib::CommandResponse response) override {
        calls.push_back("receive_command_response");
        responses.push_back(std::move(response));
    }
    vornlib::IO flush_io() override {
        calls.push_back("flush_io");
        if (outputs.empty())
            return {};
        vornlib::IO next = std::move(outputs.front());
        outputs.pop_front();
        return next;
    }
    void receive_event(vornlib::event::Event) override { calls.push_back("receive_event"); }
};

vornlib::Command command(std::uint64_t id, auto kind) {
    return {id, Kind{std::move(kind)}};
}
vornlib::CommandResponse response(std::uint64_t id, auto kind) {
    return {id, Response{std::move(kind)}};
}

class Container : public ::testing::Test {
  protected:
    /// A container over a new scripted Vorn, which stays reachable through the pointer.
    VornContainer make(ScriptedVorn*& vorn) {
        auto owned = std::make_unique<ScriptedVorn>();
        vorn = owned.get();
        return VornContainer::new_(std::move(owned), world);
    }
    bool run(VornContainer& container, bool process_io_each = true) {
        return container.process_commands(renderer(), world, camera, process_io_each);
    }
    Renderer& renderer() { return renderer_; }

    ecs::World world;
    ecs::Dispatcher dispatcher = ecs::set_up_world(world);
    brisolet::camera::PitchYawCamera3 camera;
    test_support::FakeRenderer renderer_;
};

TEST_F(Container, AVornWithoutCommandsIsAskedOnceAndFlushedOnce) {
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    EXPECT_FALSE(run(container));
    EXPECT_THAT(vorn->calls, ElementsAre("send_command", "flush_io"));
    EXPECT_TRUE(vorn->responses.empty());
}

TEST_F(Container, EveryCommandIsAnsweredWithItsIdAndOutputIsRelayedAfterEachStep) {
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    const Mat4 t = Mat4::translation(0, 1.5f, -2);
    vorn->commands = {command(10, Kind::EntityRootGet{}),
                      command(11, Kind::EntityCreate{}),
                      command(12, Kind::EntityParentSet{2, 1}),
                      command(13, Kind::EntityTransformSet{2, t}),
                      command(14, Kind::EntityTransformSet{2, std::nullopt}),
                      command(15, Kind::EntityParentSet{2, std::nullopt}),
                      command(16, Kind::EntityModelSet{2, std::nullopt})};
    EXPECT_FALSE(run(container));
    EXPECT_THAT(vorn->responses,
                ElementsAre(response(10, Response::EntityRootGet{1}),
                            response(11, Response::EntityCreate{2}),
                            response(12, Response::EntityParentSet{std::nullopt}),
                            response(13, Response::EntityTransformSet{std::nullopt}),
                            response(14, Response::EntityTransformSet{t}),
                            response(15, Response::EntityParentSet{1}),
                            response(16, Response::EntityModelSet{std::nullopt})));
    std::vector<std::string> expected;
    for (int i = 0; i < 7; ++i) {
        expected.insert(expected.end(),
                        {"send_command", "flush_io", "receive_command_response", "flush_io"});
    }
    expected.insert(expected.end(), {"send_command", "flush_io"});
    EXPECT_EQ(vorn->calls, expected);
}

TEST_F(Container, ExitEndsOnlyThisLoopWithoutAnAnswer) {
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    vorn->commands = {command(1, Kind::EntityCreate{}), command(2, Kind::Exit{}),
                      command(3, Kind::EntityCreate{})};
    EXPECT_TRUE(run(container));
    EXPECT_THAT(vorn->responses, ElementsAre(response(1, Response::EntityCreate{2})));
    EXPECT_THAT(vorn->calls, ElementsAre("send_command", "flush_io", "receive_command_response",
                                         "flush_io", "send_command", "flush_io", "flush_io"));
    vorn->calls.clear();
    EXPECT_FALSE(run(container, false));
    EXPECT_THAT(vorn->responses.back(), response(3, Response::EntityCreate{3}));
    EXPECT_THAT(vorn->calls,
                ElementsAre("send_command", "receive_command_response", "send_command"));
}

TEST_F(Container, EachVornHasItsOwnRootBelowTheWorldRoot) {
    ScriptedVorn* first;
    ScriptedVorn* second;
    VornContainer a = make(first);
    VornContainer b = make(second);
    EXPECT_EQ(a.root_entity(), (ecs::Entity{1, 1}));
    EXPECT_EQ(b.root_entity(), (ecs::Entity{2, 1}));
    second->commands = {command(7, Kind::EntityRootGet{})};
    run(b);
    EXPECT_THAT(second->responses, ElementsAre(response(7, Response::EntityRootGet{2})));
    EXPECT_EQ(world.read_storage<ecs::ComponentParent>()->get(2)->entity, (ecs::Entity{0, 1}));
    dispatcher.dispatch(world);
    EXPECT_EQ(world.read_storage<ecs::ComponentTransformAbsolute>()->get(2)->matrix,
              Mat4::identity());
}

TEST_F(Container, OutputOfEachFlushIsRelayedBeforeTheNextCommandIsFetched) {
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    vorn->commands = {command(1, Kind::EntityCreate{})};
    vorn->outputs = {{{'a'}, {}}, {{'b', '\n'}, {'x'}}, {{}, {'y', 0}}};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run(container);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("xy\0", 3));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ab\n");
    EXPECT_THAT(vorn->calls, ElementsAre("send_command", "flush_io", "receive_command_response",
                                         "flush_io", "send_command", "flush_io"));
}

using ContainerDeathTest = Container;

TEST_F(ContainerDeathTest, SettingAComponentOnAnEntityThatDoesNotExistStops) {
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    vorn->commands = {command(1, Kind::EntityTransformSet{(std::uint64_t{1} << 32) | 5, Mat4{}})};
    EXPECT_EXIT(run(container), testing::ExitedWithCode(1),
                "^An error occurred while inserting a component into storage\\.\n$");
}

}  // namespace
}  // namespace tarnwick_lib::vm
