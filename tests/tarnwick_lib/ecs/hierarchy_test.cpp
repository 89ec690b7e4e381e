/*
 * Tests the Hierarchy built from parent links. The fixture writes ComponentParent values into a
 * storage, and a reader registered on that storage's event channel feeds the changes to
 * Hierarchy::update together with an entity count. walk turns the descendants of an entity into a
 * list, checking that each parent is listed before its child. The cases cover the order of
 * linking, results that stay stale until update, reparented subtrees, cycles, parents beyond the
 * entity count, and deep chains.
 */
#include "tarnwick_lib/ecs/hierarchy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick_lib::ecs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The largest 32-bit index, far beyond any entity_count used here, so it names a parent that never
// exists.
constexpr std::uint32_t far_index = std::numeric_limits<std::uint32_t>::max();

class HierarchyTest : public ::testing::Test {
  protected:
    void set_parent(std::uint32_t child, std::uint32_t parent) {
        parents.insert(child, ComponentParent{Entity{parent, 1}});
    }
    void clear_parent(std::uint32_t child) { parents.remove(child); }
    // Reading the channel consumes the events, so each update sees only the changes made since the
    // previous one.
    void update() { hierarchy.update(parents, parents.channel().read(reader), entity_count); }

    /// The walk from `root` as entities, after checking that every parent came first.
    std::vector<std::uint32_t> walk(std::uint32_t root) {
        std::vector<Hierarchy::Link> links;
        hierarchy.descendants(root, links);
        std::vector<std::uint32_t> entities;
        for (const auto& link : links) {
            // The root is never in the list itself, so a link to the root passes; any other parent
            // must already have been pushed.
            const bool parent_seen =
                link.parent == root ||
                std::find(entities.begin(), entities.end(), link.parent) != entities.end();
            EXPECT_TRUE(parent_seen) << link.entity << " came before its parent " << link.parent;
            EXPECT_EQ(hierarchy.parent(link.entity), link.parent);
            entities.push_back(link.entity);
        }
        return entities;
    }

    StorageOf<ComponentParent> parents;
    EventChannel<ComponentEvent>::ReaderId reader = parents.channel().register_reader();
    Hierarchy hierarchy;
    std::uint64_t entity_count = 10;
};

TEST_F(HierarchyTest, WalksDescendantsParentsFirstWhateverTheOrderOfLinking) {
    set_parent(4, 3);
    set_parent(3, 2);
    set_parent(5, 2);
    set_parent(2, 1);
    // Links are added from the leaves upward, so the walk cannot rely on the order of insertion.
    set_parent(1, 0);
    set_parent(7, 6);  // a tree of its own
    update();
    EXPECT_THAT(walk(0), UnorderedElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(walk(2), UnorderedElementsAre(3, 4, 5));
    EXPECT_THAT(walk(6), ElementsAre(7));
    EXPECT_THAT(walk(4), IsEmpty());
    EXPECT_EQ(hierarchy.parent(1), 0u);
    EXPECT_EQ(hierarchy.parent(0), std::nullopt);
}

TEST_F(HierarchyTest, ShowsThePreviousUpdateUntilTheNext) {
    set_parent(1, 0);
    update();
    set_parent(2, 1);
    clear_parent(1);
    // Still 1: the hierarchy keeps the last update's links until update runs again.
    EXPECT_THAT(walk(0), ElementsAre(1));
    update();
    EXPECT_THAT(walk(0), IsEmpty());
    EXPECT_THAT(walk(1), ElementsAre(2));
}

TEST_F(HierarchyTest, ReparentingMovesTheWholeSubtree) {
    set_parent(1, 0);
    set_parent(2, 0);
    set_parent(3, 1);
    set_parent(4, 3);
    set_parent(5, 1);
    update();
    // In the end 3 sits under 5 and 5 loses its parent, so 5, 3 and 4 leave 0's tree and 1 has no
    // children.
    set_parent(3, 2);  // several changes to one entity between updates collapse
    set_parent(3, 5);
    clear_parent(5);
    update();
    EXPECT_THAT(walk(0), UnorderedElementsAre(1, 2));
    EXPECT_THAT(walk(5), ElementsAre(3, 4));
    EXPECT_THAT(hierarchy.children(1), IsEmpty());
    set_parent(5, 2);
    update();
    EXPECT_THAT(walk(0), UnorderedElementsAre(1, 2, 5, 3, 4));
}

struct CycleCase {
    const char* name;
    std::map<std::uint32_t, std::uint32_t> parent_of;
    std::vector<std::uint32_t> reached_from_root;

    friend void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }
};

class HierarchyCycles : public HierarchyTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(HierarchyCycles, WalksEnd) {
    for (const auto& [child, parent] : GetParam().parent_of) {
        set_parent(child, parent);
    }
    update();
    EXPECT_THAT(walk(0), ::testing::UnorderedElementsAreArray(GetParam().reached_from_root));
}

// For example, in ThroughTheRoot 0's parent is 2: the walk from 0 reaches 1, 2 and 3 and stops
// instead of returning to 0.
INSTANTIATE_TEST_SUITE_P(
    Loops, HierarchyCycles,
    ::testing::Values(CycleCase{"NeverMeetingTheRoot", {{1, 0}, {2, 3}, {3, 2}, {4, 3}}, {1}},
                      CycleCase{"ThroughTheRoot", {{0, 2}, {1, 0}, {2, 1}, {3, 2}}, {1, 2, 3}},
                      CycleCase{"RootItsOwnParent", {{0, 0}, {1, 0}, {2, 1}}, {1, 2}},
                      CycleCase{"EntityItsOwnParent", {{1, 0}, {2, 2}, {3, 2}}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HierarchyTest, LinksToEntitiesNotCreatedYetHoldOnceTheyExist) {
    // With 3 entities, the parent 4 does not exist yet, but children(4) still lists 2. The
    // far_index parent is replaced by 0 before the update, so nothing is left under it.
    entity_count = 3;
    set_parent(1, 0);
    set_parent(2, 4);
    set_parent(1, far_index);
    set_parent(1, 0);
    update();
    EXPECT_THAT(walk(0), ElementsAre(1));
    EXPECT_THAT(hierarchy.children(4), ElementsAre(2));
    EXPECT_THAT(hierarchy.children(far_index), IsEmpty());

    entity_count = 5;
    set_parent(4, 1);
    update();
    // Once 4 exists under 1, the walk from 0 gives 1, then 4, then 2.
    EXPECT_THAT(walk(0), ElementsAre(1, 4, 2));
}

TEST_F(HierarchyTest, WalksAChainOfAnyDepthWithoutRecursion) {
    constexpr std::uint32_t depth = 200'000;
    entity_count = depth + 1;
    for (std::uint32_t i = 1; i <= depth; ++i) {
        set_parent(i, i - 1);
    }
    // The walk must stop after all 200,000 entities, with the deepest one last, instead of coming
    // back to 0.
    set_parent(0, depth);  // and close it into a loop through the root
    update();
    std::vector<Hierarchy::Link> links;
    hierarchy.descendants(0, links);
    ASSERT_EQ(links.size(), depth);
    EXPECT_EQ(links.back().entity, depth);
}

}  // namespace
}  // namespace tarnwick_lib::ecs
