/*
 * Checks the Dispatcher that set_up_world builds: a hierarchy stage, then a transform stage that
 * gives each entity reached from the world's root entity an absolute matrix equal to its relative
 * matrix times its parent's absolute, and fills the render list. The Scene fixture gives each test
 * a fresh World and Dispatcher. Its helpers attach parents, relative transforms and models, then
 * read back absolute matrices and drawn indices. Results change only on dispatch, never on insert.
 * Cases cover missing transforms, five ways of leaving the tree, cycles, large generations,
 * render-list reuse and the dropping of parent events by maintenance.
 */
#include "tarnwick_lib/ecs/systems.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "empty_model.hpp"

namespace tarnwick_lib::ecs {
namespace {

using brisolet_math::Mat4;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ModelHandle = std::shared_ptr<brisolet::model::Model>;

using testing_models::empty_model;

// t1 and t2 are built so that their products differ with the order (checked in the second test),
// which makes a swapped multiplication visible.
const Mat4 t1 = Mat4::translation(1, 2, 3) * Mat4::rotation_yaw(0.5f);
const Mat4 t2 = Mat4::rotation_pitch(0.25f) * Mat4::translation(0, 0, -4);

class Scene : public ::testing::Test {
  protected:
    Entity root() const { return world.read_resource<ResourceRootEntity>()->entity; }

    // The relative defaults to the identity; passing nullopt leaves out ComponentTransformRelative
    // entirely, and a null parent leaves out ComponentParent.
    Entity create(std::optional<Entity> parent, std::optional<Mat4> relative = Mat4::identity()) {
        const Entity entity = world.create_entity();
        if (parent)
            set_parent(entity, *parent);
        if (relative)
            world.insert(entity, ComponentTransformRelative{*relative});
        return entity;
    }
    void set_parent(Entity entity, Entity parent) { world.insert(entity, ComponentParent{parent}); }
    void set_model(Entity entity, ModelHandle model) {
        world.insert(entity, ComponentModel{std::move(model)});
    }

    // nullopt here means no absolute was ever stored, which the tests keep apart from the
    // identity.
    std::optional<Mat4> absolute(Entity entity) const {
        const auto storage = world.read_storage<ComponentTransformAbsolute>();
        const auto* value = storage->get(entity.index);
        return value != nullptr ? std::optional<Mat4>{value->matrix} : std::nullopt;
    }
    std::vector<std::uint32_t> drawn() const {
        std::vector<std::uint32_t> indices;
        for (const auto& entry : world.read_resource<ResourceRenderList>()->entries) {
            indices.push_back(entry.entity);
        }
        return indices;
    }

    World world;
    // This must follow world in declaration order, since members are initialised in that order and
    // set_up_world needs the world.
    Dispatcher dispatcher = set_up_world(world);
};

TEST_F(Scene, SetUpLeavesTheResourcesTheStagesAndARootWithoutComponents) {
    EXPECT_EQ(dispatcher.stage_names(),
              (std::vector<std::vector<std::string>>{{"system_hierarchy"},
                                                     {"system_transform_inheritance"}}));
    // The root is index 0, generation 1, and has no parent or relative component, so dispatch
    // gives it no absolute at the end of this test.
    EXPECT_EQ(root(), (Entity{0, 1}));
    EXPECT_EQ(world.read_resource<ResourceTimeElapsed>()->value, (Duration{0, 0}));
    EXPECT_EQ(world.read_resource<ResourceTimeDelta>()->value, (Duration{0, 0}));
    EXPECT_THAT(world.read_resource<ResourceRenderList>()->entries, IsEmpty());
    EXPECT_FALSE(world.read_storage<ComponentParent>()->contains(0));
    EXPECT_FALSE(world.read_storage<ComponentTransformRelative>()->contains(0));
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(root()), std::nullopt);
}

TEST_F(Scene, AbsoluteIsTheRelativeTimesTheParentsAbsolute) {
    // vorn_root hangs from the root with the identity, so its descendants' absolutes are products
    // of their own relatives only.
    const Entity vorn_root = create(root());
    const Entity parent = create(vorn_root, t1);
    const Entity child = create(parent, t2);
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(vorn_root), Mat4::identity());
    EXPECT_EQ(absolute(parent), t1);
    EXPECT_EQ(absolute(child), t2 * t1);
    EXPECT_NE(t2 * t1, t1 * t2);
}

TEST_F(Scene, AParentWithoutARelativeTransformCountsAsTheIdentity) {
    const Entity vorn_root = create(root());
    // The parent gets no absolute of its own, yet the child still gets t2, as t2 times the
    // identity.
    const Entity parent = create(vorn_root, std::nullopt);
    const Entity child = create(parent, t2);
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(parent), std::nullopt);
    EXPECT_EQ(absolute(child), t2);

    world.insert(parent, ComponentTransformRelative{t1});  // the links stay as they were
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(child), t2 * t1);
}

// Both the path to the root and a transform are needed to be drawn, and the render list keeps its
// old contents until the next dispatch, even after both are added.
TEST_F(Scene, AnEntityIsDrawnFromTheDispatchAfterItJoinsTheTreeWithATransform) {
    const Entity vorn_root = create(root());
    const Entity loose = create(std::nullopt, std::nullopt);
    set_model(loose, empty_model());
    dispatcher.dispatch(world);
    EXPECT_THAT(drawn(), IsEmpty());

    set_parent(loose, vorn_root);
    world.insert(loose, ComponentTransformRelative{t1});
    EXPECT_THAT(drawn(), IsEmpty());
    dispatcher.dispatch(world);
    EXPECT_THAT(drawn(), ElementsAre(loose.index));
    EXPECT_EQ(world.read_resource<ResourceRenderList>()->entries[0].transform, t1);
}

TEST_F(Scene, EntitiesLeavingTheTreeOrLosingTheirTransformStayWhereTheyWere) {
    const Entity vorn_root = create(root());
    const Entity a = create(vorn_root, t1);
    const Entity a_child = create(a, t2);
    const Entity b = create(vorn_root, t2);
    const Entity b_child = create(b, t1);
    for (Entity e : {a, a_child, b, b_child})
        set_model(e, empty_model());
    dispatcher.dispatch(world);

    // After this, a keeps its frozen t1 and a_child gets t1 * t1. b keeps t2 despite its new
    // relative, and b_child keeps its earlier t1 * t2. All four stay in the render list.
    world.remove<ComponentTransformRelative>(a);
    world.insert(a_child, ComponentTransformRelative{t1});  // computed from a's frozen matrix
    world.remove<ComponentParent>(b);
    world.insert(b, ComponentTransformRelative{t1});  // no longer visited
    dispatcher.dispatch(world);

    EXPECT_EQ(absolute(a), t1);
    EXPECT_EQ(absolute(a_child), t1 * t1);
    EXPECT_EQ(absolute(b), t2);
    EXPECT_EQ(absolute(b_child), t1 * t2);
    EXPECT_THAT(drawn(), ElementsAre(a.index, a_child.index, b.index, b_child.index));
}

/// A way for an entity to lose its chain of parents to the world's root, given the entity and its
/// child.
struct LeavingTheTree {
    const char* name;
    void (*leave)(World& world, Entity entity, Entity child);
    friend void PrintTo(const LeavingTheTree& way, std::ostream* os) { *os << way.name; }
};

class EntitiesOutsideTheTree : public Scene,
                               public ::testing::WithParamInterface<LeavingTheTree> {};

// Once the entity has left, the new relatives of both entities are ignored and the old matrices
// remain. Relinking to vorn_root applies them: entity becomes t2 and child becomes t1 * t2.
TEST_P(EntitiesOutsideTheTree, StayWhereTheyWereIgnoringLaterTransformsUntilTheyRejoin) {
    const Entity vorn_root = create(root());
    const Entity entity = create(vorn_root, t1);
    const Entity child = create(entity, t2);
    for (Entity e : {entity, child})
        set_model(e, empty_model());
    dispatcher.dispatch(world);

    GetParam().leave(world, entity, child);
    world.insert(entity, ComponentTransformRelative{t2});
    world.insert(child, ComponentTransformRelative{t1});
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(entity), t1);
    EXPECT_EQ(absolute(child), t2 * t1);
    EXPECT_THAT(drawn(), ElementsAre(entity.index, child.index));

    set_parent(entity, vorn_root);
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(entity), t2);
    EXPECT_EQ(absolute(child), t1 * t2);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EntitiesOutsideTheTree,
    ::testing::Values(
        LeavingTheTree{"ParentRemoved",
                       [](World& world, Entity entity, Entity) {
                           world.remove<ComponentParent>(entity);
                       }},
        LeavingTheTree{"ParentNeverCreated",
                       [](World& world, Entity entity, Entity) {
                           // Index 1'000'000 was never created, so the parent link points at no
                           // live entity.
                           world.insert(entity, ComponentParent{Entity{1'000'000, 1}});
                       }},
        LeavingTheTree{"ParentOutsideTheTree",
                       [](World& world, Entity entity, Entity) {
                           // A fresh entity without a parent of its own, so it has no path to the
                           // root.
                           world.insert(entity, ComponentParent{world.create_entity()});
                       }},
        LeavingTheTree{"CycleWithItsChild",
                       [](World& world, Entity entity, Entity child) {
                           // entity and child now point at each other, a cycle that never reaches
                           // the root.
                           world.insert(entity, ComponentParent{child});
                       }},
        LeavingTheTree{"ItsOwnParent",
                       [](World& world, Entity entity, Entity) {
                           world.insert(entity, ComponentParent{entity});
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scene, EntitiesInACycleFromTheStartAreNeverDrawn) {
    // a starts without a parent and is then linked to b, so neither has ever had a path to the
    // root and neither gets an absolute.
    const Entity a = create(std::nullopt, t1);
    const Entity b = create(a, t2);
    set_parent(a, b);
    for (Entity e : {a, b})
        set_model(e, empty_model());
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(a), std::nullopt);
    EXPECT_EQ(absolute(b), std::nullopt);
    EXPECT_THAT(drawn(), IsEmpty());
}

TEST_F(Scene, LargeScatteredGenerationsGiveTheSameTransformsAsTheDirectProducts) {
    // Generations this large are spread over the worker pool; children are created round-robin
    // over their parents, so siblings lie far apart in the index range.
    const Entity vorn_root = create(root(), t1);
    std::vector<Entity> parents;
    for (int i = 0; i < 64; ++i) {
        parents.push_back(create(vorn_root, Mat4::translation(float(i), 0, 0)));
    }
    std::vector<Entity> children;
    for (int i = 0; i < 20'000; ++i) {
        children.push_back(create(parents[i % 64], Mat4::rotation_roll(0.001f * float(i))));
    }
    const auto expect_products = [&] {
        const auto relative = world.read_storage<ComponentTransformRelative>();
        const auto parent_links = world.read_storage<ComponentParent>();
        for (const Entity child : children) {
            // Reads the current link rather than the round-robin one, so the same check holds
            // after the reparenting below.
            const Entity parent = parent_links->get(child.index)->entity;
            const Mat4 expected =
                relative->get(child.index)->matrix * (relative->get(parent.index)->matrix * t1);
            ASSERT_EQ(absolute(child), expected) << child.index;
        }
    };
    dispatcher.dispatch(world);
    expect_products();
    for (int i = 0; i < 20'000; i += 7) {
        // Moves every seventh child to parent (i * 13) % 64. For some i this is the parent it
        // already had.
        set_parent(children[i], parents[(i * 13) % 64]);
    }
    dispatcher.dispatch(world);
    expect_products();
}

TEST_F(Scene, ParentCyclesThroughTheRootEndAndTheRootStaysUntransformed) {
    const Entity vorn_root = create(root(), t1);
    const Entity child = create(vorn_root, t2);
    // Linking the root under its own grandchild closes a cycle through it. The root still gets no
    // absolute, even with a relative, while vorn_root gets t1 as if the root were the identity.
    set_parent(root(), child);
    world.insert(root(), ComponentTransformRelative{t2});
    dispatcher.dispatch(world);
    EXPECT_EQ(absolute(root()), std::nullopt);
    EXPECT_EQ(absolute(vorn_root), t1);
    EXPECT_EQ(absolute(child), t2 * t1);
}

TEST_F(Scene, TheRenderListIsInIndexOrderKeepsItsCapacityAndReleasesOldModels) {
    const Entity vorn_root = create(root());
    std::vector<Entity> entities;
    for (int i = 0; i < 5; ++i)
        entities.push_back(create(vorn_root));
    const ModelHandle model = empty_model();
    // Models are set out of order and entities[2] has none, yet the list comes out in ascending
    // index order.
    for (int i : {3, 0, 4, 1})
        set_model(entities[i], model);
    dispatcher.dispatch(world);
    EXPECT_THAT(drawn(), ElementsAre(entities[0].index, entities[1].index, entities[3].index,
                                     entities[4].index));
    // 9 = 1 held here + 4 in ComponentModel values + 4 in render entries.
    EXPECT_EQ(model.use_count(), 1 + 4 + 4);  // ours, the components, the entries

    // Unchanged data and capacity after the list shrinks show that it is cleared and refilled in
    // place, not reallocated.
    const auto* data = world.read_resource<ResourceRenderList>()->entries.data();
    const auto capacity = world.read_resource<ResourceRenderList>()->entries.capacity();
    for (int i : {0, 1, 3})
        world.remove<ComponentModel>(entities[i]);
    dispatcher.dispatch(world);
    EXPECT_THAT(drawn(), ElementsAre(entities[4].index));
    // The render entries of the three cleared entities no longer hold the model either: 3 = ours +
    // one component + one entry.
    EXPECT_EQ(model.use_count(), 1 + 1 + 1);
    EXPECT_EQ(world.read_resource<ResourceRenderList>()->entries.data(), data);
    EXPECT_EQ(world.read_resource<ResourceRenderList>()->entries.capacity(), capacity);
}

TEST_F(Scene, MaintenanceDropsTheParentEventsTheHierarchyHasRead) {
    // Each create(root()) inserts a ComponentParent, publishing one event. Maintenance before
    // dispatch keeps both, because the hierarchy stage has not read them yet.
    create(root());
    create(root());
    auto pending = [&] { return world.write_storage<ComponentParent>()->channel().pending(); };
    EXPECT_EQ(pending(), 2u);
    world.maintain();
    EXPECT_EQ(pending(), 2u);
    dispatcher.dispatch(world);
    world.maintain();
    EXPECT_EQ(pending(), 0u);
}

}  // namespace
}  // namespace tarnwick_lib::ecs
