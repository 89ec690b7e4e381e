// The swarm Vorn of the frame benchmark: a thousand entities of one model, all moved every frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "example_vorn.hpp"

namespace guest_examples {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Checks that the start-up output and the single import are right, that there are 1000 cubes
// parented to the root and in the render list, and then that every transform changes between two
// frames.
TEST_F(ExampleVorn, TheSwarmMovesAThousandEntitiesOfOneModelInEveryFrame) {
    load(SWARM_VORN);
    EXPECT_THAT(start(),
                HasSubstr("Swarm: 1000 cubes share one model; every frame moves them all.\n"));
    EXPECT_THAT(imported, ElementsAre("cube"));
    const std::vector<std::uint32_t> cubes = entities_with_model("cube");
    ASSERT_THAT(cubes, SizeIs(1000));
    for (std::uint32_t cube : cubes) {
        // Every cube must be a direct child of the Vorn's root entity.
        ASSERT_EQ(parent_of(cube), vorn().root_entity().index);
    }
    EXPECT_THAT(world.read_resource<tarnwick_lib::ecs::ResourceRenderList>()->entries,
                SizeIs(1000));

    // The two frames are a quarter of a second apart; transforms read after each one reflect that
    // frame's update.
    frame(1);
    const auto before = transforms();
    frame(1.25);
    const auto after = transforms();
    ASSERT_THAT(after, SizeIs(1000));
    std::size_t moved = 0;
    for (const auto& [entity, transform] : after) {
        // Counts the entities whose transform differs between the two frames; all 1000 must have
        // moved.
        moved += before.at(entity) == transform ? 0 : 1;
    }
    EXPECT_EQ(moved, 1000u);
}

}  // namespace
}  // namespace guest_examples
