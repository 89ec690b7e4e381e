// The renderer's pure start-up choices: version packing, extension lists and queue families.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brisolet/brisolet.hpp"
#include "brisolet/setup_choices.hpp"

namespace brisolet {

// Packs major into the bits from 22 up, minor into the 10 bits from 12 and patch into the low 12
// bits. For example, 1.3.250 gives (1 << 22) | (3 << 12) | 250 = 4194304 + 12288 + 250 = 4206842.
// Minor and patch are masked to their fields, while major is only shifted, so its bits above 10
// fall off the top.
std::uint32_t into_raw_u32(Version version) {
    return (static_cast<std::uint32_t>(version.major) << 22) |
           ((static_cast<std::uint32_t>(version.minor) & 0x3FF) << 12) |
           (static_cast<std::uint32_t>(version.patch) & 0xFFF);
}

// Uses the same bit layout as into_raw_u32 for OpenXR version parts, so both kinds of version
// compare alike.
std::uint32_t into_raw_u32_xr(XrVersionParts version) {
    return (static_cast<std::uint32_t>(version.major) << 22) |
           ((static_cast<std::uint32_t>(version.minor) & 0x3FF) << 12) | (version.patch & 0xFFF);
}

// Shifting right by 12 keeps major and minor and drops patch, and both bounds are inclusive. So a
// device at 1.3.250 is in range for lowest 1.3.0 and highest 1.3.0.
bool version_in_range(std::uint32_t device, std::uint32_t lowest, std::uint32_t highest) {
    const auto major_minor = [](std::uint32_t version) { return version >> 12; };
    return major_minor(lowest) <= major_minor(device) &&
           major_minor(device) <= major_minor(highest);
}

// Splits on runs of space, tab, newline, form feed and carriage return. Leading, trailing and
// repeated whitespace produce no empty names, empty input gives an empty list, and duplicate names
// are kept in order.
std::vector<std::string> split_extension_names(std::string_view names) {
    const auto white = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < names.size()) {
        while (i < names.size() && white(names[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < names.size() && !white(names[i])) {
            ++i;
        }
        // When the input ends in whitespace, the skip loop reaches the end, start equals i and
        // nothing is added.
        if (i > start) {
            result.emplace_back(names.substr(start, i - start));
        }
    }
    return result;
}

// Scans each family once and keeps the best candidate for each role. Comparisons are strict, so on
// a tie the earlier family wins. One family may end up serving all three roles.
QueueFamilyChoice choose_queue_families(std::span<const VkQueueFamilyProperties> families,
                                        const std::vector<bool>& presents) {
    std::optional<std::uint32_t> graphics, transfer, compute;
    const auto has = [&](std::uint32_t i, VkQueueFlags flag) {
        return (families[i].queueFlags & flag) != 0;
    };
    const auto count = [&](std::uint32_t i) { return families[i].queueCount; };
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        // A graphics family must also be marked as presenting; families past the end of presents
        // count as not presenting. Among the families that qualify, the one with more queues wins.
        if (has(i, VK_QUEUE_GRAPHICS_BIT) && i < presents.size() && presents[i] &&
            (!graphics || count(i) > count(*graphics))) {
            graphics = i;
        }
        if (has(i, VK_QUEUE_TRANSFER_BIT)) {
            // Better: without graphics, then without compute, then more queues.
            const auto rank = [&](std::uint32_t f) {
                // Tuples compare left to right. A family with neither graphics nor compute beats
                // one with compute only, which beats one with graphics; queue count breaks the
                // remaining ties.
                return std::tuple(!has(f, VK_QUEUE_GRAPHICS_BIT), !has(f, VK_QUEUE_COMPUTE_BIT),
                                  count(f));
            };
            if (!transfer || rank(i) > rank(*transfer)) {
                transfer = i;
            }
        }
        if (has(i, VK_QUEUE_COMPUTE_BIT)) {
            const auto rank = [&](std::uint32_t f) {
                return std::tuple(!has(f, VK_QUEUE_GRAPHICS_BIT), count(f));
            };
            if (!compute || rank(i) > rank(*compute)) {
                compute = i;
            }
        }
    }
    QueueFamilyChoice choice;
    // Only the first missing role is reported, in the order graphics, transfer, compute, and no
    // index is set when any role is missing.
    if (!graphics) {
        choice.missing = "Could not find a suitable graphics queue family.";
    } else if (!transfer) {
        choice.missing = "Could not find a suitable transfer queue family.";
    } else if (!compute) {
        choice.missing = "Could not find a suitable compute queue family.";
    } else {
        choice.graphics = *graphics;
        choice.transfer = *transfer;
        choice.compute = *compute;
    }
    return choice;
}

}  // namespace brisolet
