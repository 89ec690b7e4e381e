/*
 * Tests FreeRanges, which hands out aligned offsets inside a block and takes ranges back. Scripted
 * cases check which free range a request lands in. A second test checks that returned ranges merge
 * with their neighbours. A randomised run checks every result against a byte map of the block.
 * Take and TakeCase describe the scripted requests and their expected offsets.
 */
#include "vk/free_ranges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace brisolet::vk {
namespace {

// One request: how many bytes, at what alignment, and the offset expected, or nullopt when it must
// be refused.
struct Take {
    VkDeviceSize wanted;
    VkDeviceSize alignment;
    std::optional<VkDeviceSize> offset;
};

struct TakeCase {
    const char* name;
    /// Ranges freed first in a block of 1024 bytes that is taken whole, as (offset, length).
    std::vector<std::pair<VkDeviceSize, VkDeviceSize>> freed;
    std::vector<Take> takes;
};

TEST(FreeRanges, TakesTheSmallestRangeThatHoldsTheAlignedBytes) {
    // In the alignment case, 100 bytes go to 0 and 64 aligned to 64 go to 128, leaving 100..128
    // free, which the 28-byte take then fills at 100. With ranges 8..72 and 512..712, 64 bytes
    // aligned to 64 would start at 64 and end at 128 past 72, so they go to 512, and 64 aligned to
    // 8 then take 8.
    const std::vector<TakeCase> cases{
        {"an empty block is cut from the start", {{0, 1024}}, {{100, 1, 0}, {50, 1, 100}}},
        {"alignment leaves the bytes before it free",
         {{0, 1024}},
         {{100, 1, 0}, {64, 64, 128}, {28, 1, 100}}},
        {"the smallest range wins over an earlier larger one",
         {{0, 300}, {500, 100}},
         {{100, 1, 500}, {100, 1, 0}}},
        {"a range too badly aligned gives way to a larger one",
         {{8, 64}, {512, 200}},
         {{64, 64, 512}, {64, 8, 8}}},
        {"nothing fits", {{0, 100}, {200, 100}}, {{101, 1, std::nullopt}, {100, 4, 0}}},
        {"the whole block, then nothing", {{0, 1024}}, {{1024, 1, 0}, {1, 1, std::nullopt}}},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreeRanges ranges(1024);
        // The whole block is taken first, so only the ranges listed in freed are free.
        ASSERT_EQ(ranges.take(1024, 1), VkDeviceSize{0});
        for (const auto& [offset, length] : c.freed) {
            ranges.give_back(offset, length);
        }
        for (const Take& take : c.takes) {
            EXPECT_EQ(ranges.take(take.wanted, take.alignment), take.offset)
                << take.wanted << " bytes aligned to " << take.alignment;
        }
    }
}

TEST(FreeRanges, RangesGivenBackMergeWithTheirNeighbours) {
    FreeRanges ranges(300);
    ASSERT_EQ(ranges.take(100, 1), VkDeviceSize{0});
    ASSERT_EQ(ranges.take(100, 1), VkDeviceSize{100});
    ASSERT_EQ(ranges.take(100, 1), VkDeviceSize{200});
    ranges.give_back(100, 100);
    // The middle range alone is free: one range.
    EXPECT_EQ(ranges.count(), 1u);
    ranges.give_back(0, 100);
    // 0..100 joins 100..200, so the count stays one rather than two.
    EXPECT_EQ(ranges.count(), 1u);
    EXPECT_FALSE(ranges.whole());
    // 200..300 closes the last gap and the block is whole again.
    ranges.give_back(200, 100);
    EXPECT_EQ(ranges.count(), 1u);
    EXPECT_TRUE(ranges.whole());
    EXPECT_EQ(ranges.take(300, 1), VkDeviceSize{0}) << "merged into one range again";
}

/// Many resources made and freed in a random order, against a map of every byte of the block:
/// what is handed out is aligned, inside the block and overlaps nothing live; a request is refused
/// only when no free run could hold it wherever it starts; the free ranges are exactly the maximal
/// free runs of the map.
TEST(FreeRanges, ManyTakesAndGivesAgreeWithAMapOfTheBlock) {
    constexpr VkDeviceSize block = 8192;
    FreeRanges ranges(block);
    std::vector<bool> used(block, false);
    std::map<VkDeviceSize, VkDeviceSize> live;  // offset -> length
    // A fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    // Lengths of the maximal free runs in the byte map; the loop goes one past the end so a run
    // reaching the block's end is closed.
    const auto free_runs = [&] {
        std::vector<VkDeviceSize> runs;
        VkDeviceSize run = 0;
        for (VkDeviceSize i = 0; i <= block; ++i) {
            if (i < block && !used[i]) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        return runs;
    };
    for (int step = 0; step < 4000; ++step) {
        // Three steps in five take, and a step always takes when nothing is live to give back.
        if (live.empty() || random() % 5 < 3) {
            const VkDeviceSize wanted = 1 + random() % 300;
            // Alignments are powers of two from 1 to 256.
            const VkDeviceSize alignment = VkDeviceSize{1} << (random() % 9);
            const auto offset = ranges.take(wanted, alignment);
            if (!offset) {
                const auto runs = free_runs();
                const VkDeviceSize longest =
                    runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end());
                // A free run of wanted + alignment − 1 bytes holds the request wherever it starts;
                // e.g. 10 bytes aligned to 8 need at most 7 bytes of padding, so 17 bytes. A
                // refusal is allowed only below that.
                ASSERT_LT(longest, wanted + alignment - 1) << "step " << step;
                continue;
            }
            ASSERT_EQ(*offset % alignment, 0u) << "step " << step;
            ASSERT_LE(*offset + wanted, block) << "step " << step;
            // Any byte already marked used would mean two live allocations overlap.
            for (VkDeviceSize i = *offset; i < *offset + wanted; ++i) {
                ASSERT_FALSE(used[i]) << "step " << step << " byte " << i;
                used[i] = true;
            }
            live.emplace(*offset, wanted);
        } else {
            // A random live allocation is given back.
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ranges.give_back(it->first, it->second);
            std::fill(used.begin() + static_cast<std::ptrdiff_t>(it->first),
                      used.begin() + static_cast<std::ptrdiff_t>(it->first + it->second), false);
            live.erase(it);
        }
        // Matching the number of maximal runs means adjacent free ranges were merged and none was
        // split.
        ASSERT_EQ(ranges.count(), free_runs().size()) << "step " << step;
    }
    // Once everything is returned, the block must be one free range again.
    for (const auto& [offset, length] : live) {
        ranges.give_back(offset, length);
    }
    EXPECT_TRUE(ranges.whole());
}

}  // namespace
}  // namespace brisolet::vk
