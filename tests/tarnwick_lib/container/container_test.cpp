/*
 * Tests VornContainer, which owns one Vorn and runs its command loop against a shared ECS world, a
 * renderer and a camera. A scripted Vorn hands out queued commands and outputs and records every
 * call made to it. The tests can therefore check both the answers and the exact order of
 * send_command, receive_command_response and flush_io. process_commands fetches commands until the
 * queue is empty or Exit arrives, answers each one with its id and, when asked, relays output
 * after each step. Model imports pass through the fake renderer's load hook, and ray traces pass
 * through its raytrace hook over the render list that a dispatch builds.
 */
#include "tarnwick_lib/vm/container.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brisolet/camera.hpp"
#include "brisolet/model/model.hpp"
#include "fake_renderer.hpp"
#include "tarnwick_lib/ecs/systems.hpp"

namespace tarnwick_lib::vm {
namespace {

using brisolet_math::Mat4;
using ::testing::ElementsAre;
using Kind = vornlib::CommandKind;
using ModelHandle = VornContainer::ModelHandle;
using Response = vornlib::CommandResponseKind;

/// A Vorn that hands out the commands and outputs it was given and writes down every call.
class ScriptedVorn final : public vornlib::VornInterface {
  public:
    // Handed out front first, one per send_command; once empty, send_command answers nullopt,
    // which ends the container's loop.
    std::deque<vornlib::Command> commands;
    // Each flush_io takes the next pair of stdout and stderr bytes; once empty it returns an empty
    // IO.
    std::deque<vornlib::IO> outputs;
    // Name of each call in the order it came, compared with the expected sequence.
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

// Wraps a kind struct into the command or response variant with its id, so tests can list them
// compactly.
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
        // The container takes ownership; the raw pointer stays valid only while the returned
        // container lives.
        auto owned = std::make_unique<ScriptedVorn>();
        vorn = owned.get();
        return VornContainer::new_(std::move(owned), world);
    }
    // Runs one loop and returns true only when the Vorn sent Exit; with process_io_each false,
    // flush_io is left out of the loop.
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
    // Even with nothing to do, the Vorn is asked once and flushed once, and false means it did not
    // exit.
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
    // Root get answers the Vorn's root 1 and create the new index 2; each set answers what it
    // replaced, so the first sets answer nullopt, removing the transform answers t, removing the
    // parent answers 1, and the never-set model answers nullopt.
    EXPECT_THAT(vorn->responses,
                ElementsAre(response(10, Response::EntityRootGet{1}),
                            response(11, Response::EntityCreate{2}),
                            response(12, Response::EntityParentSet{std::nullopt}),
                            response(13, Response::EntityTransformSet{std::nullopt}),
                            response(14, Response::EntityTransformSet{t}),
                            response(15, Response::EntityParentSet{1}),
                            response(16, Response::EntityModelSet{std::nullopt})));
    std::vector<std::string> expected;
    // Each of the seven commands costs four calls: fetch, flush, answer, flush; the empty fetch
    // that ends the loop is flushed once more.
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
    // Exit gets no answer and command 3 stays queued; after the flush that follows the Exit fetch,
    // one more flush comes as the loop ends.
    EXPECT_TRUE(run(container));
    EXPECT_THAT(vorn->responses, ElementsAre(response(1, Response::EntityCreate{2})));
    EXPECT_THAT(vorn->calls, ElementsAre("send_command", "flush_io", "receive_command_response",
                                         "flush_io", "send_command", "flush_io", "flush_io"));
    vorn->calls.clear();
    // The next loop picks up the queued command 3 and creates entity 3; with process_io_each false
    // no flush_io happens at all.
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
    // Each container creates its root when built, so the second gets index 2, answers it to
    // EntityRootGet and parents it to the world root.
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
    // Three outputs meet three flushes: after fetching command 1, after its answer, after the
    // empty fetch; stderr gets x, y and a NUL in order.
    vorn->outputs = {{{'a'}, {}}, {{'b', '\n'}, {'x'}}, {{}, {'y', 0}}};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run(container);
    // stdout may still hold the bytes in its buffer, so it is flushed before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("xy\0", 3));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ab\n");
    EXPECT_THAT(vorn->calls, ElementsAre("send_command", "flush_io", "receive_command_response",
                                         "flush_io", "send_command", "flush_io"));
}

TEST_F(Container, ModelCreateImportsTheDecodedBytesWithHandlesCountedPerVorn) {
    std::vector<std::vector<std::uint8_t>> imported;
    std::vector<ModelHandle> made;
    // Records the bytes each import got and the model it made, so both the decoding and the handle
    // order can be checked.
    renderer_.load = [&](std::span<const std::uint8_t> bytes) {
        imported.emplace_back(bytes.begin(), bytes.end());
        made.push_back(std::make_shared<brisolet::model::Model>());
        return made.back();
    };
    ScriptedVorn* first;
    ScriptedVorn* second;
    VornContainer a = make(first);
    VornContainer b = make(second);
    first->commands = {command(1, Kind::ModelCreate{{"Z2xURg=="}}),
                       command(2, Kind::ModelCreate{{"AAEC/w"}})};
    // An empty data string is still imported, with no bytes.
    second->commands = {command(3, Kind::ModelCreate{{""}})};
    ::testing::internal::CaptureStdout();
    run(a);
    run(b);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    // Handles count from 0 within each container: the second Vorn's first model is 0 again
    // although three models now exist.
    EXPECT_THAT(first->responses, ElementsAre(response(1, Response::ModelCreate{0}),
                                              response(2, Response::ModelCreate{1})));
    EXPECT_THAT(second->responses, ElementsAre(response(3, Response::ModelCreate{0})));
    EXPECT_THAT(imported,
                ElementsAre(std::vector<std::uint8_t>{'g', 'l', 'T', 'F'},
                            std::vector<std::uint8_t>{0, 1, 2, 255}, std::vector<std::uint8_t>{}));
    EXPECT_THAT(a.models(), ElementsAre(made[0], made[1]));
    EXPECT_THAT(b.models(), ElementsAre(made[2]));
    // Each import is announced before it starts and timed, in seconds with two decimals, after.
    EXPECT_THAT(printed,
                ::testing::MatchesRegex("Loading model #0\\.\n"
                                        "Model #0 loaded, took 0\\.[0-9]{2} seconds\\.\n"
                                        "Loading model #1\\.\n"
                                        "Model #1 loaded, took 0\\.[0-9]{2} seconds\\.\n"
                                        "Loading model #0\\.\n"
                                        "Model #0 loaded, took 0\\.[0-9]{2} seconds\\.\n"));
}

TEST_F(Container, ModelCreateReportsTheImportTimeInSeconds) {
    renderer_.load = [](std::span<const std::uint8_t>) {
        // The 260 ms sleep separates units: in seconds the report reads 0.26 or more, while a
        // millisecond count would print 260.
        std::this_thread::sleep_for(std::chrono::milliseconds(260));
        return std::make_shared<brisolet::model::Model>();
    };
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    vorn->commands = {command(1, Kind::ModelCreate{{"AA=="}})};
    ::testing::internal::CaptureStdout();
    run(container);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "Loading model #0.\nModel #0 loaded, took ";
    ASSERT_THAT(printed, ::testing::MatchesRegex("Loading model #0\\.\nModel #0 loaded, took "
                                                 "[0-9]+\\.[0-9]{2} seconds\\.\n"));
    // stod reads the number after the prefix and stops at " seconds".
    const double seconds = std::stod(printed.substr(prefix.size()));
    EXPECT_GE(seconds, 0.26);
    EXPECT_LT(seconds, 30.0) << "not milliseconds";
}

TEST_F(Container, RayTraceAnswersTheClosestHitOverTheRenderList) {
    const std::array<float, 3> origin{1.0f, -2.0f, 0.5f};
    const std::array<float, 3> direction{0.0f, 0.25f, 2.0f};
    // The stand-in hits a model at the depth its entity is placed at, when that is not negative.
    std::vector<std::pair<const brisolet::model::Model*, Mat4>> asked;
    // Checks each call gets the ray as sent and records the model and transform; the hit distance
    // is the transform's z translation, and a negative z is a miss.
    renderer_.raytrace = [&](const brisolet::model::Model& model, const Mat4& transform,
                             const brisolet_math::Vec3& o,
                             const brisolet_math::Vec3& d) -> std::optional<brisolet::RaytraceHit> {
        EXPECT_EQ(o, brisolet_math::Vec3(origin));
        EXPECT_EQ(d, brisolet_math::Vec3(direction));
        asked.emplace_back(&model, transform);
        // Mat4::translation(0, 0, z) stores z here, so this is the entity's absolute depth.
        const float depth = transform.columns[3][2];
        if (depth < 0.0f) {
            return std::nullopt;
        }
        return brisolet::RaytraceHit{0, 0, 0, depth};
    };
    const auto model = std::make_shared<brisolet::model::Model>();
    renderer_.load = [&](std::span<const std::uint8_t>) { return model; };
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    // The first ray trace runs before any dispatch, so the render list is still empty; command 3
    // moves the Vorn's root, entity 1, to depth 1.
    vorn->commands = {command(1, Kind::RayTrace{origin, direction}),
                      command(2, Kind::ModelCreate{{""}}),
                      command(3, Kind::EntityTransformSet{1, Mat4::translation(0, 0, 1)})};
    // Entities 2 to 6 below the Vorn's root (1, placed at depth 1): depths 4, 1.5 (a tie with 4's
    // 1.5), −3 (no hit), and one without a model.
    const std::vector<float> depths{3.0f, 0.5f, 0.5f, -4.0f, 0.0f};
    std::uint64_t id = 4;
    // Each entity gets create, parent and transform commands, and all but the last a model; ids
    // run on from 4.
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const std::uint64_t entity = 2 + i;
        vorn->commands.push_back(command(id++, Kind::EntityCreate{}));
        vorn->commands.push_back(command(id++, Kind::EntityParentSet{entity, 1}));
        vorn->commands.push_back(
            command(id++, Kind::EntityTransformSet{entity, Mat4::translation(0, 0, depths[i])}));
        if (i != 4) {
            vorn->commands.push_back(command(id++, Kind::EntityModelSet{entity, 0}));
        }
    }
    ::testing::internal::CaptureStdout();
    run(container);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(vorn->responses.front(), response(1, Response::RayTrace{std::nullopt}))
        << "nothing is drawn before the first dispatch";
    EXPECT_TRUE(asked.empty());

    dispatcher.dispatch(world);
    vorn->commands = {command(50, Kind::RayTrace{origin, direction})};
    run(container);
    // Absolute depths are 1 plus the relative ones: 4, 1.5, 1.5, -3, with entity 6 not drawn. The
    // closest hit, 1.5, is shared by entities 3 and 4, and the earlier one, 3, is answered. The
    // point is origin + direction × 1.5 = (1, -1.625, 3.5), taken from the ray, since the hit's
    // other fields are zero.
    const float d = 1.5f;
    EXPECT_EQ(vorn->responses.back(),
              response(50, Response::RayTrace{vornlib::Intersection{
                               {origin[0] + direction[0] * d, origin[1] + direction[1] * d,
                                origin[2] + direction[2] * d},
                               d,
                               3}}));
    // Every drawn entity is asked once, in entity order, with its absolute transform.
    ASSERT_EQ(asked.size(), 4u);
    // Only entities 2 to 5 have models; each is asked with its absolute transform, the root's
    // depth 1 plus its own.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].first, model.get());
        EXPECT_EQ(asked[i].second, Mat4::translation(0, 0, 1 + depths[i])) << i;
    }
}

using ContainerDeathTest = Container;

TEST_F(ContainerDeathTest, SettingAComponentOnAnEntityThatDoesNotExistStops) {
    ScriptedVorn* vorn;
    VornContainer container = make(vorn);
    // Index 5 with a high word of 1; the low 32 bits name entity 5, which does not exist, so the
    // set stops the process.
    vorn->commands = {command(1, Kind::EntityTransformSet{(std::uint64_t{1} << 32) | 5, Mat4{}})};
    EXPECT_EXIT(run(container), testing::ExitedWithCode(1),
                "^An error occurred while inserting a component into storage\\.\n$");
}

}  // namespace
}  // namespace tarnwick_lib::vm
