/*
 * Checks entity allocation and World's access to components and resources. Entities are handed out
 * from index 0 with generation 1, and a handle is alive only if both its index and its generation
 * match. Inserting or removing a component on a handle that is not alive must do nothing and must
 * not grow the storage. A resource is replaced when inserted again. Shared reads may overlap, but
 * a write while borrowed, a read while written, or a fetch of something never registered ends the
 * process with exit code 1 and a fixed message.
 */
#include "tarnwick_lib/ecs/world.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tarnwick_lib/ecs/components.hpp"

namespace tarnwick_lib::ecs {
namespace {

TEST(Entities, HandsOutIndicesFromZeroWithTheFirstGeneration) {
    World world;
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(world.create_entity(), (Entity{i, 1}));
    }
    EXPECT_TRUE(world.entities().is_alive(Entity{2, 1}));
    EXPECT_FALSE(world.entities().is_alive(Entity{3, 1}));
    // Index 2 with generation 2 is not alive, so liveness compares the generation as well as the
    // index.
    EXPECT_FALSE(world.entities().is_alive(Entity{2, 2}));
    // entity(index) rebuilds a full handle from an index and its current generation.
    EXPECT_EQ(world.entities().entity(2), (Entity{2, 1}));
}

TEST(World, SetsAComponentOnlyOnALiveEntity) {
    World world;
    world.register_component<ComponentTransformRelative>();
    const Entity live = world.create_entity();
    const auto t = brisolet_math::Mat4::translation(1, 2, 3);

    // The result converts to true on success and carries in `replaced` any value it displaced.
    const auto first = world.insert(live, ComponentTransformRelative{t});
    EXPECT_TRUE(first);
    EXPECT_EQ(first.replaced, std::nullopt);
    EXPECT_EQ(world.insert(live, ComponentTransformRelative{}).replaced,
              ComponentTransformRelative{t});

    for (std::uint32_t index : {1u, 1000u, std::numeric_limits<std::uint32_t>::max()}) {
        // These indices were never created, so the rebuilt handles fail the liveness check: insert
        // converts to false and remove returns nullopt.
        const Entity dead = world.entities().entity(index);
        EXPECT_FALSE(world.insert(dead, ComponentTransformRelative{t}));
        EXPECT_EQ(world.remove<ComponentTransformRelative>(dead), std::nullopt);
    }
    const auto storage = world.read_storage<ComponentTransformRelative>();
    // Still one mask word after trying index 4294967295, so a rejected insert reserves no room.
    EXPECT_EQ(storage->mask().words().size(), 1u);
    EXPECT_EQ(storage->inner().get(1), nullptr);
}

TEST(World, InsertingAResourceReplacesIt) {
    World world;
    world.insert_resource(ResourceTimeDelta{{1, 2}});
    world.insert_resource(ResourceTimeDelta{{3, 4}});
    EXPECT_EQ(world.read_resource<ResourceTimeDelta>()->value, (Duration{3, 4}));
    // write_resource gives a mutable handle whose change is seen by later reads.
    world.write_resource<ResourceTimeDelta>()->value.secs = 9;
    EXPECT_EQ(world.read_resource<ResourceTimeDelta>()->value.secs, 9u);
}

TEST(World, SharedReadsMayOverlap) {
    World world;
    world.insert_resource(ResourceRootEntity{});
    const auto a = world.read_resource<ResourceRootEntity>();
    const auto b = world.read_resource<ResourceRootEntity>();
    EXPECT_EQ(a->entity, b->entity);
}

// The patterns are anchored with ^ and $, so each message must match exactly, with its final
// newline.
TEST(WorldDeathTest, MissingOrConflictingFetchesStop) {
    World world;
    EXPECT_EXIT(world.read_resource<ResourceRootEntity>(), testing::ExitedWithCode(1),
                "^The world has no resource tarnwick_lib::ecs::ResourceRootEntity\\.\n$");
    EXPECT_EXIT(world.write_storage<ComponentModel>(), testing::ExitedWithCode(1),
                "^The world has no storage tarnwick_lib::ecs::VecStorage<tarnwick_lib::ecs::"
                "ComponentModel>\\.\n$");
    world.insert_resource(ResourceRootEntity{});
    EXPECT_EXIT(
        {
            const auto reading = world.read_resource<ResourceRootEntity>();
            world.write_resource<ResourceRootEntity>();
        },
        testing::ExitedWithCode(1),
        "^Cannot write tarnwick_lib::ecs::ResourceRootEntity: it is already borrowed\\.\n$");
    // insert_resource counts as a write, so it is refused while a read of the same resource is
    // held.
    EXPECT_EXIT(
        {
            const auto reading = world.read_resource<ResourceRootEntity>();
            world.insert_resource(ResourceRootEntity{});  // would pull the value from under it
        },
        testing::ExitedWithCode(1),
        "^Cannot write tarnwick_lib::ecs::ResourceRootEntity: it is already borrowed\\.\n$");
    EXPECT_EXIT(
        {
            const auto writing = world.write_resource<ResourceRootEntity>();
            world.read_resource<ResourceRootEntity>();
        },
        testing::ExitedWithCode(1),
        "^Cannot read tarnwick_lib::ecs::ResourceRootEntity: it is borrowed for writing\\.\n$");
}

}  // namespace
}  // namespace tarnwick_lib::ecs
