/*
 * Implements the two indexes over free ranges. by_offset_ and by_size_ describe the same ranges,
 * and insert and erase are the only writers of both, which keeps them in step. take picks the
 * smallest fitting range from by_size_. give_back merges the freed bytes with their neighbours
 * found through by_offset_.
 */
#include "vk/free_ranges.hpp"

#include <iterator>
#include <limits>

namespace brisolet::vk {

FreeRanges::FreeRanges(VkDeviceSize size) : size_(size) {
    insert(0, size);
}

std::optional<VkDeviceSize> FreeRanges::take(VkDeviceSize wanted, VkDeviceSize alignment) {
    // An alignment of 0 or 1 gives mask 0, so aligned returns the offset unchanged.
    const VkDeviceSize mask = alignment <= 1 ? 0 : alignment - 1;
    // With alignment 64, aligned(100) is (100 + 63) & ~63, which is 128.
    const auto aligned = [mask](VkDeviceSize offset) { return (offset + mask) & ~mask; };
    const auto holds = [&](const std::pair<VkDeviceSize, VkDeviceSize>& range) {
        const auto [size, offset] = range;
        const VkDeviceSize padding = aligned(offset) - offset;
        return padding <= size && size - padding >= wanted;
    };
    // This finds the smallest range of at least wanted bytes, and the lowest offset among ranges
    // of equal size.
    auto range = by_size_.lower_bound({wanted, 0});
    if (range != by_size_.end() && !holds(*range)) {
        // A range this much larger holds the bytes wherever it starts.
        if (mask > std::numeric_limits<VkDeviceSize>::max() - wanted) {
            return std::nullopt;
        }
        // With wanted 100 and alignment 64, a 120-byte range at offset 10 leaves only 66 bytes
        // past its padding. The search then moves to ranges of at least 163 bytes.
        range = by_size_.lower_bound({wanted + mask, 0});
    }
    if (range == by_size_.end()) {
        return std::nullopt;
    }
    const auto [size, offset] = *range;
    const VkDeviceSize start = aligned(offset);
    // The chosen range is removed before its leftovers are inserted, so the two indexes never hold
    // overlapping entries.
    erase(by_offset_.find(offset));
    if (start > offset) {
        // For a 300-byte range at offset 10, start 64 and wanted 100, this keeps [10, 64) free.
        insert(offset, start - offset);
    }
    if (start + wanted < offset + size) {
        // In the same example, [164, 310) stays free.
        insert(start + wanted, offset + size - (start + wanted));
    }
    return start;
}

void FreeRanges::give_back(VkDeviceSize offset, VkDeviceSize length) {
    VkDeviceSize start = offset;
    VkDeviceSize end = offset + length;
    // next is the first free range at or after the freed bytes.
    auto next = by_offset_.lower_bound(offset);
    if (next != by_offset_.end() && next->first == end) {
        end += next->second;
        // The iterator is advanced before erasing its old position, so next stays valid.
        next = std::next(next);
        erase(std::prev(next));
    }
    if (next != by_offset_.begin()) {
        const auto previous = std::prev(next);
        // A range ending exactly at start is merged backward, so three adjacent pieces become one.
        if (previous->first + previous->second == start) {
            start = previous->first;
            erase(previous);
        }
    }
    insert(start, end - start);
}

bool FreeRanges::whole() const {
    // The block is whole only when one range covers exactly [0, size_).
    return by_offset_.size() == 1 && by_offset_.begin()->first == 0 &&
           by_offset_.begin()->second == size_;
}

void FreeRanges::insert(VkDeviceSize offset, VkDeviceSize size) {
    by_offset_.emplace(offset, size);
    by_size_.emplace(size, offset);
}

void FreeRanges::erase(std::map<VkDeviceSize, VkDeviceSize>::iterator range) {
    by_size_.erase({range->second, range->first});
    by_offset_.erase(range);
}

}  // namespace brisolet::vk
