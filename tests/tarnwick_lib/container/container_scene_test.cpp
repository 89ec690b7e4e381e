/*
 * Tests the functions that carry out a Vorn's scene commands on an ECS world, and the function
 * that relays a module's output bytes to the host streams. Each test starts from a new world with
 * its systems set up and creates Vorn roots and entities. It then checks that set_entity_parent,
 * set_entity_transform and set_entity_model each answer what they replaced or removed. Parents and
 * transforms only reach absolute transforms and the render list when the dispatcher runs, so
 * several tests dispatch before reading them. Death tests check that setting on a missing entity,
 * or a failed write, ends the process with status 1.
 */
#include "vm/container_scene.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "empty_model.hpp"
#include "tarnwick_lib/ecs/systems.hpp"

namespace tarnwick_lib::vm::detail {
namespace {

using brisolet_math::Mat4;
using ::testing::HasSubstr;

// Largest 32-bit index held in a 64-bit id; max_index + 1 + 5 has low 32 bits equal to 5.
constexpr std::uint64_t max_index = std::numeric_limits<std::uint32_t>::max();

using testing_models::empty_model;

class SceneCommands : public ::testing::Test {
  protected:
    template <typename C>
    const C* get(std::uint64_t index) const {
        // The cast keeps only the low 32 bits, the same way the commands bind ids (see
        // IdsAreBoundByTheirLow32Bits).
        return world.read_storage<C>()->get(static_cast<std::uint32_t>(index));
    }
    std::vector<std::uint32_t> drawn() {
        // Dispatching first rebuilds the render list from the current components, so the result
        // reflects every command made before the call.
        dispatcher.dispatch(world);
        std::vector<std::uint32_t> indices;
        for (const auto& entry : world.read_resource<ecs::ResourceRenderList>()->entries) {
            indices.push_back(entry.entity);
        }
        return indices;
    }

    ecs::World world;
    // Declared after world so the world is already constructed when set_up_world registers its
    // systems into it; swapping the two members would hand it an unbuilt world.
    ecs::Dispatcher dispatcher = ecs::set_up_world(world);
};

TEST_F(SceneCommands, VornRootsFollowTheWorldRootAndCreatedEntitiesTakeTheNextIndex) {
    // The world's own root holds index 0, so Vorn roots get 1 and 2 with generation 1, each
    // parented to the world root with an identity relative transform; a plain entity then takes 3
    // and has no parent.
    EXPECT_EQ(create_vorn_root(world), (ecs::Entity{1, 1}));
    EXPECT_EQ(create_vorn_root(world), (ecs::Entity{2, 1}));
    EXPECT_EQ(get<ecs::ComponentParent>(2)->entity, (ecs::Entity{0, 1}));
    EXPECT_EQ(get<ecs::ComponentTransformRelative>(2)->matrix, Mat4::identity());
    EXPECT_EQ(create_entity(world), 3u);
    EXPECT_EQ(get<ecs::ComponentParent>(3), nullptr);
    dispatcher.dispatch(world);
    EXPECT_EQ(get<ecs::ComponentTransformAbsolute>(1)->matrix, Mat4::identity());
}

TEST_F(SceneCommands, ParentAndTransformAnswerWhatTheyReplacedOrRemoved) {
    const std::uint64_t vorn_root = create_vorn_root(world).index;
    const std::uint64_t entity = create_entity(world);
    // Removing a parent the entity never had answers nullopt; each later set answers the parent it
    // replaced, and the final removal answers the last one, 0.
    EXPECT_EQ(set_entity_parent(world, entity, std::nullopt), std::nullopt);
    EXPECT_EQ(set_entity_parent(world, entity, vorn_root), std::nullopt);
    EXPECT_EQ(set_entity_parent(world, entity, 0), vorn_root);
    EXPECT_EQ(set_entity_parent(world, entity, std::nullopt), 0u);
    EXPECT_EQ(get<ecs::ComponentParent>(entity), nullptr);

    const Mat4 t = Mat4::translation(0, 1.5f, -2);
    // Transforms follow the same rule: the first set answers nullopt, each later set or removal
    // gives back the matrix it displaced, and a second removal finds nothing.
    EXPECT_EQ(set_entity_transform(world, entity, t), std::nullopt);
    EXPECT_EQ(set_entity_transform(world, entity, Mat4::identity()), t);
    EXPECT_EQ(set_entity_transform(world, entity, std::nullopt), Mat4::identity());
    EXPECT_EQ(set_entity_transform(world, entity, std::nullopt), std::nullopt);
}

TEST_F(SceneCommands, IdsAreBoundByTheirLow32Bits) {
    create_vorn_root(world);
    // Index 1 with 7 in the high word; the high bits are dropped, so the root's identity transform
    // is answered and the stored parent carries generation 1, not 7.
    const std::uint64_t alias_of_root = (std::uint64_t{7} << 32) | 1;
    EXPECT_EQ(set_entity_transform(world, alias_of_root, Mat4::diagonal(2, 2, 2, 1)),
              Mat4::identity());
    EXPECT_EQ(set_entity_parent(world, create_entity(world), alias_of_root), std::nullopt);
    EXPECT_EQ(get<ecs::ComponentParent>(2)->entity, (ecs::Entity{1, 1}));
}

TEST_F(SceneCommands, ParentsThatNameNoEntityAreStoredAndTakeTheEntityOutOfTheTree) {
    const auto vorn_root = create_vorn_root(world).index;
    const auto entity = create_entity(world);
    const ModelList models{empty_model()};
    set_entity_parent(world, entity, vorn_root);
    set_entity_transform(world, entity, Mat4::identity());
    set_entity_model(world, models, entity, 0);
    set_entity_transform(world, vorn_root, Mat4::translation(1, 0, 0));
    // The root sits at x=1 and the entity hangs below it with an identity transform, so it is
    // drawn at x=1.
    EXPECT_THAT(drawn(), ::testing::ElementsAre(entity));

    // Neither id names an entity; the parent is stored as given, and the entity keeps its last
    // absolute transform, so it is still drawn.
    for (const std::uint64_t parent : {max_index, std::uint64_t{entity + 1}}) {
        set_entity_parent(world, entity, parent);
        EXPECT_EQ(get<ecs::ComponentParent>(entity)->entity.index, parent);
        EXPECT_THAT(drawn(), ::testing::ElementsAre(entity));  // where it last was
    }
    // Moving the root to x=5 no longer reaches the entity, because its stored parent leads out of
    // the tree.
    set_entity_transform(world, vorn_root, Mat4::translation(5, 0, 0));
    dispatcher.dispatch(world);
    EXPECT_EQ(get<ecs::ComponentTransformAbsolute>(entity)->matrix, Mat4::translation(1, 0, 0));

    // Once the named entity exists and joins the tree, the link holds.
    const auto late_parent = create_entity(world);
    // The loop left entity + 1 stored as parent, so once that index exists, hangs below the root
    // and is dispatched, the entity picks up the root's x=5.
    ASSERT_EQ(late_parent, entity + 1);
    set_entity_parent(world, late_parent, vorn_root);
    set_entity_transform(world, late_parent, Mat4::identity());
    dispatcher.dispatch(world);
    EXPECT_EQ(get<ecs::ComponentTransformAbsolute>(entity)->matrix, Mat4::translation(5, 0, 0));
}

TEST_F(SceneCommands, ModelAnswersTheVornsOwnHandleOfTheModelItReplaced) {
    const auto vorn_root = create_vorn_root(world).index;
    const ModelList mine{empty_model(), empty_model()};
    const ModelList theirs{empty_model()};
    const auto entity = create_entity(world);
    set_entity_parent(world, entity, vorn_root);
    set_entity_transform(world, entity, Mat4::identity());

    // Answers are indices into the list passed in: mine[1] replaced by itself answers 1; with
    // theirs, mine[1] is not found, so nullopt; back with mine, theirs[0] is not found either;
    // removing mine[0] answers 0.
    EXPECT_EQ(set_entity_model(world, mine, entity, 1), std::nullopt);
    EXPECT_EQ(set_entity_model(world, mine, entity, 1), 1u);
    EXPECT_EQ(set_entity_model(world, theirs, entity, 0), std::nullopt);  // not in their list
    EXPECT_EQ(set_entity_model(world, mine, entity, 0), std::nullopt);    // theirs, not mine
    EXPECT_EQ(set_entity_model(world, mine, entity, std::nullopt), 0u);
    EXPECT_EQ(set_entity_model(world, mine, entity, std::nullopt), std::nullopt);
    EXPECT_THAT(drawn(), ::testing::IsEmpty());
    // After removal the world keeps no reference to mine[0], leaving the list's own as the only
    // one.
    EXPECT_EQ(mine[0].use_count(), 1);
}

TEST_F(SceneCommands, AModelListedTwiceAnswersItsFirstHandle) {
    const auto vorn_root = create_vorn_root(world).index;
    const ModelHandle model = empty_model();
    ModelList models{empty_model(), model};
    // push_back answers the new index; the handle now sits at 1 and 2, and a replaced model is
    // looked up at its first index, so 1 is answered rather than the 2 it was set with.
    EXPECT_EQ(models.push_back(model), 2u);
    const auto entity = create_entity(world);
    set_entity_parent(world, entity, vorn_root);
    EXPECT_EQ(set_entity_model(world, models, entity, 2), std::nullopt);
    EXPECT_EQ(set_entity_model(world, models, entity, 0), 1u);
}

TEST_F(SceneCommands, AModelHandleBeyondTheVornsListChangesNothing) {
    create_vorn_root(world);
    const ModelList models{empty_model()};
    set_entity_model(world, models, 1, 0);
    // One past the end and the largest id both answer nullopt, print the notice on standard error
    // and leave models[0] on entity 1.
    for (const std::uint64_t handle :
         {std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(set_entity_model(world, models, 1, handle), std::nullopt);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Model #" + std::to_string(handle) +
                      " does not exist; the model of entity 1 is left unchanged.\n");
        EXPECT_EQ(get<ecs::ComponentModel>(1)->model, models[0]);
    }
}

TEST_F(SceneCommands, RemovingFromAnEntityThatDoesNotExistAnswersAbsent) {
    const ModelList models{empty_model()};
    // No Vorn root exists here, so 1 is missing too; removing from each missing entity answers
    // nullopt and inserts nothing, as the empty transform mask shows.
    for (const std::uint64_t id : {std::uint64_t{1}, max_index, max_index + 1 + 5}) {
        EXPECT_EQ(set_entity_parent(world, id, std::nullopt), std::nullopt);
        EXPECT_EQ(set_entity_model(world, models, id, std::nullopt), std::nullopt);
        EXPECT_EQ(set_entity_transform(world, id, std::nullopt), std::nullopt);
    }
    EXPECT_TRUE(world.read_storage<ecs::ComponentTransformRelative>()->mask().words().empty());
}

using SceneCommandsDeathTest = SceneCommands;

TEST_F(SceneCommandsDeathTest, SettingOnAnEntityThatDoesNotExistStops) {
    const ModelList models{empty_model()};
    // Unlike removing, setting needs the entity to exist: the insertion into storage fails and the
    // process exits with status 1 and exactly this line on standard error.
    const char* message = "^An error occurred while inserting a component into storage\\.\n$";
    for (const std::uint64_t id : {std::uint64_t{1}, max_index}) {
        EXPECT_EXIT(set_entity_parent(world, id, 0), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(set_entity_model(world, models, id, 0), testing::ExitedWithCode(1), message);
        EXPECT_EXIT(set_entity_transform(world, id, Mat4::identity()), testing::ExitedWithCode(1),
                    message);
    }
}

TEST(RelayOutput, WritesTheBytesUnchangedToEachStream) {
    // A NUL and a 255 show the bytes are written as they are, not as text ending at zero; an empty
    // span writes nothing to its stream.
    const std::vector<std::uint8_t> out{'h', 'i', 0, 255, '\n'};
    const std::vector<std::uint8_t> err{'o', 'o', 'p', 's'};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    relay_output(out, {});
    relay_output({}, err);
    relay_output(out, err);
    // stdout may still hold the bytes in its buffer, so it is flushed before the capture is read.
    std::fflush(stdout);
    const std::string captured_err = ::testing::internal::GetCapturedStderr();
    const std::string captured_out = ::testing::internal::GetCapturedStdout();
    // The length 10 keeps the embedded NULs in the expected string.
    EXPECT_EQ(captured_out, std::string("hi\0\xff\nhi\0\xff\n", 10));
    EXPECT_EQ(captured_err, "oopsoops");
}

TEST(RelayOutputDeathTest, AFailedWriteStops) {
    // Larger than the stream buffers, so the write reaches /dev/full and fails there instead of
    // sitting in a buffer.
    const std::vector<std::uint8_t> big(1 << 16, 'x');  // more than the stream buffers
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stdout) == nullptr)
                std::abort();
            relay_output(big, {});
        },
        testing::ExitedWithCode(1),
        "^Could not redirect the module's stdout to the host stdout\\.\n$");
    // The message itself goes to the failing stream, so only the status can be seen.
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stderr) == nullptr)
                std::abort();
            relay_output({}, big);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tarnwick_lib::vm::detail
