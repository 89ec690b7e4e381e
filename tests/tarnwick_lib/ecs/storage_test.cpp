/*
 * Checks the component storages, the walk over two bit sets and the change events. The typed tests
 * run the same expectations on VecStorage and DenseVecStorage of strings, so both must agree on
 * what insert and remove return, must leave other entries in place after a removal, and must
 * answer lookups of far indices without growing their mask. FlaggedStorage is then checked to
 * publish one ComponentEvent per real change into its EventChannel. The channel is checked to keep
 * a separate read position for each reader and to drop only the events that every registered
 * reader has read.
 */
#include "tarnwick_lib/ecs/storage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarnwick_lib::ecs {
namespace {

using ::testing::ElementsAre;

// An empty fixture whose only job is to let TYPED_TEST bind TypeParam to each storage listed
// below.
template <typename Storage>
class Storages : public ::testing::Test {};
using StorageTypes = ::testing::Types<VecStorage<std::string>, DenseVecStorage<std::string>>;
TYPED_TEST_SUITE(Storages, StorageTypes);

TYPED_TEST(Storages, InsertAndRemoveHandBackWhatTheyReplace) {
    TypeParam storage;
    EXPECT_EQ(storage.insert(5, "a"), std::nullopt);
    // Overwriting hands back the replaced value, so the second insert at index 5 returns "a"
    // rather than nullopt, and a second remove finds nothing to return.
    EXPECT_EQ(storage.insert(5, "b"), "a");
    EXPECT_EQ(*storage.get(5), "b");
    EXPECT_EQ(storage.remove(5), "b");
    EXPECT_EQ(storage.remove(5), std::nullopt);
    EXPECT_EQ(storage.get(5), nullptr);
    EXPECT_FALSE(storage.contains(5));
}

TYPED_TEST(Storages, RemovingKeepsTheOtherValuesInPlace) {
    TypeParam storage;
    for (std::uint32_t index : {7u, 2u, 9u, 4u}) {
        storage.insert(index, std::to_string(index));
    }
    // Removing 2 and 7 and then reusing 2 checks that removal shifts neither 9 nor 4, and that a
    // freed index takes a new value.
    EXPECT_EQ(storage.remove(2), "2");
    EXPECT_EQ(storage.remove(7), "7");
    storage.insert(2, "two");
    EXPECT_EQ(*storage.get(9), "9");
    EXPECT_EQ(*storage.get(4), "4");
    EXPECT_EQ(*storage.get(2), "two");
    std::vector<std::uint32_t> members;
    // Walking the mask against itself visits every set bit. The expected 2, 4, 9 is ascending
    // index order, not insertion order.
    for_each_in_both(storage.mask(), storage.mask(),
                     [&](std::uint32_t i) { members.push_back(i); });
    EXPECT_THAT(members, ElementsAre(2, 4, 9));
}

TYPED_TEST(Storages, LookupsOfFarIndicesNeitherReadOutOfBoundsNorGrow) {
    TypeParam storage;
    storage.insert(3, "x");
    // 64 is the first index past one 64-bit mask word, so the one-word check at the end shows that
    // no lookup, including the maximum index, resized the storage.
    for (std::uint32_t index : {64u, 1u << 20, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_EQ(storage.get(index), nullptr);
        EXPECT_EQ(storage.get_mut(index), nullptr);
        EXPECT_EQ(storage.remove(index), std::nullopt);
        EXPECT_FALSE(storage.contains(index));
    }
    EXPECT_EQ(storage.mask().words().size(), 1u);
}

TEST(ForEachInBoth, VisitsTheIntersectionInAscendingOrderAcrossWords) {
    // The sets cross word edges (63 and 64), differ by one bit (129 is only in b, 500 only in a),
    // so only 3, 63, 64 and 130 are shared.
    BitSet a, b;
    for (std::uint32_t i : {0u, 3u, 63u, 64u, 130u, 500u})
        a.insert(i);
    for (std::uint32_t i : {3u, 63u, 64u, 129u, 130u})
        b.insert(i);
    std::vector<std::uint32_t> seen;
    for_each_in_both(a, b, [&](std::uint32_t i) { seen.push_back(i); });
    EXPECT_THAT(seen, ElementsAre(3, 63, 64, 130));
}

using Kind = ComponentEvent::Kind;

TEST(FlaggedStorage, PublishesOneEventPerChange) {
    FlaggedStorage<DenseVecStorage<int>> storage;
    auto reader = storage.channel().register_reader();
    storage.insert(1, 10);
    // A second insert at an index that already holds a value publishes Modified, not Inserted.
    storage.insert(1, 11);
    storage.remove(1);
    storage.remove(1);  // nothing to remove: no event
    storage.insert(2, 20);
    EXPECT_THAT(storage.channel().read(reader),
                ElementsAre(ComponentEvent{Kind::Inserted, 1}, ComponentEvent{Kind::Modified, 1},
                            ComponentEvent{Kind::Removed, 1}, ComponentEvent{Kind::Inserted, 2}));
    // Reading advances this reader past what it got, so an immediate second read is empty.
    EXPECT_TRUE(storage.channel().read(reader).empty());
}

// Trace: 0 has no reader and is dropped; first sees 1 and 2; second registered after 1, so it
// starts at 2. After first reads, maintain must keep 2 (pending 1) until second reads it.
TEST(EventChannel, ReadersKeepTheirOwnPlaceAndMaintenanceDropsOnlyWhatAllHaveSeen) {
    EventChannel<int> channel;
    channel.publish(0);  // nobody registered: dropped
    auto first = channel.register_reader();
    channel.publish(1);
    auto second = channel.register_reader();
    channel.publish(2);
    EXPECT_THAT(channel.read(first), ElementsAre(1, 2));
    channel.maintain();
    EXPECT_EQ(channel.pending(), 1u);  // the second reader has not seen 2
    channel.publish(3);
    EXPECT_THAT(channel.read(second), ElementsAre(2, 3));
    EXPECT_THAT(channel.read(first), ElementsAre(3));
    channel.maintain();
    EXPECT_EQ(channel.pending(), 0u);
    channel.publish(4);
    EXPECT_THAT(channel.read(second), ElementsAre(4));
}

}  // namespace
}  // namespace tarnwick_lib::ecs
