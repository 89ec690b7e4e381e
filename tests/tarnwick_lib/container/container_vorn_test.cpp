// The container driving real Vorn modules, built from source, through V8 and the text framing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "brisolet/camera.hpp"
#include "fake_renderer.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "tarnwick_lib/vm/container.hpp"

namespace tarnwick_lib::vm {
namespace {

class ContainerWithModule : public ::testing::Test {
  protected:
    // V8 runs threads of its own: a death test starts a new process rather than forking this one.
    // Set here and not by a static initialiser, which the test library's own flag defaults, set up
    // later, would overwrite.
    ContainerWithModule() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    /// Loads and initialises the module at `path` and gives it a container, as start-up does.
    VornContainer load(const char* path) {
        auto loaded = VornExports::load_file(path);
        if (!loaded) {
            throw std::runtime_error(std::string(path) +
                                     " did not load: " + loaded.error().message);
        }
        return VornContainer::from_wasm(Vorn::initialize(std::move(loaded).value()), world);
    }
    /// Runs one command loop and returns what reached standard output and standard error.
    bool run(VornContainer& container, std::string& out, std::string& err) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool exited = container.process_commands(renderer_, world, camera, true);
        std::fflush(stdout);
        err = ::testing::internal::GetCapturedStderr();
        out = ::testing::internal::GetCapturedStdout();
        return exited;
    }

    ecs::World world;
    ecs::Dispatcher dispatcher = ecs::set_up_world(world);
    brisolet::camera::PitchYawCamera3 camera;
    test_support::FakeRenderer renderer_;
};

TEST_F(ContainerWithModule, AVornBuildsItsSceneFromTheAnswersItGets) {
    VornContainer container = load(COMMANDER_VORN);
    std::string out, err;
    EXPECT_TRUE(run(container, out, err));
    EXPECT_EQ(
        out,
        "[{\"command_id\":1,\"kind\":{\"EntityRootGet\":{\"root_entity\":1}}}]\n"
        "[{\"command_id\":2,\"kind\":{\"EntityCreate\":{\"entity\":2}}}]\n"
        "[{\"command_id\":3,\"kind\":{\"EntityParentSet\":{\"previous_parent_entity\":null}}}]\n"
        "[{\"command_id\":4,\"kind\":{\"EntityTransformSet\":{\"previous_transform\":null}}}]\n"
        "[{\"command_id\":5,\"kind\":{\"EntityTransformSet\":{\"previous_transform\":"
        "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,1.5,-2,1]]}}}]\n"
        "[{\"command_id\":6,\"kind\":{\"EntityParentSet\":{\"previous_parent_entity\":1}}}]\n"
        "[{\"command_id\":7,\"kind\":{\"EntityModelSet\":{\"previous_model\":null}}}]\n");
    EXPECT_EQ(err, "ok 1\nok 2\nok 3\nok 4\nok 5\nok 6\nok 7\n");

    // The commands after Exit wait for the next loop.
    EXPECT_FALSE(run(container, out, err));
    EXPECT_EQ(
        out,
        "[{\"command_id\":9,\"kind\":{\"EntityParentSet\":{\"previous_parent_entity\":null}}}]\n");
    EXPECT_EQ(world.read_storage<ecs::ComponentParent>()->get(2)->entity.index, 4294967295u);
    EXPECT_EQ(world.read_storage<ecs::ComponentTransformRelative>()->get(2)->matrix,
              brisolet_math::Mat4::diagonal(2, 2, 2, 1));
}

TEST_F(ContainerWithModule, TheSameModuleTwiceGivesTwoVornsWithTheirOwnRoots) {
    VornContainer first = load(COMMANDER_VORN);
    VornContainer second = load(COMMANDER_VORN);
    std::string out, err;
    run(second, out, err);
    EXPECT_THAT(out, ::testing::StartsWith(
                         "[{\"command_id\":1,\"kind\":{\"EntityRootGet\":{\"root_entity\":2}}}]\n"
                         "[{\"command_id\":2,\"kind\":{\"EntityCreate\":{\"entity\":3}}}]\n"));
    run(first, out, err);
    EXPECT_THAT(out, ::testing::StartsWith(
                         "[{\"command_id\":1,\"kind\":{\"EntityRootGet\":{\"root_entity\":1}}}]\n"
                         "[{\"command_id\":2,\"kind\":{\"EntityCreate\":{\"entity\":4}}}]\n"));
}

TEST_F(ContainerWithModule, AVornWithoutCommandsIsFlushedOncePerLoop) {
    VornContainer container = load(IDLE_VORN);
    std::string out, err;
    EXPECT_FALSE(run(container, out, err));
    EXPECT_EQ(out, "flush 1\n");
    EXPECT_FALSE(run(container, out, err));
    EXPECT_EQ(out, "flush 2\n");
    EXPECT_EQ(err, "");
}

TEST_F(ContainerWithModule, SettingAComponentOnAnEntityThatDoesNotExistStops) {
    EXPECT_EXIT(
        {
            VornContainer container = load(INTRUDER_VORN);
            container.process_commands(renderer_, world, camera, true);
        },
        testing::ExitedWithCode(1),
        "^An error occurred while inserting a component into storage\\.\n$");
}

TEST_F(ContainerWithModule, RelayedOutputThatCannotBeWrittenStopsAtOnce) {
    // A full device takes buffered bytes without complaint; only writing them out fails.
    EXPECT_EXIT(
        {
            VornContainer container = load(IDLE_VORN);
            if (std::freopen("/dev/full", "w", stdout) == nullptr) {
                std::abort();
            }
            container.process_io();
            std::_Exit(0);
        },
        testing::ExitedWithCode(1),
        "^Could not redirect the module's stdout to the host stdout\\.\n$");
}

}  // namespace
}  // namespace tarnwick_lib::vm
