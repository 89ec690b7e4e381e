// The one UTF-8 check: which byte sequences are well-formed, and where the first bad one begins,
// wherever it falls in a text (the check skips ASCII a block at a time, so each case is tried at
// every offset around those blocks).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vornlib/utf8.hpp"

namespace vornlib {
namespace {

// Checks `find_invalid_utf8` and `is_valid_utf8` on a fixed set of byte sequences, each given with
// where its first bad sequence starts. The parameterised test pads every sequence with 'a' bytes
// before and 'b' bytes after. It expects the reported offset to move by exactly the number of
// bytes put before it. `valid`, the `npos` value, marks text with no fault.
constexpr std::size_t valid = std::string_view::npos;

struct Sequence {
    const char* what;
    std::string bytes;
    // For a fault inside a multi-byte sequence this is where that sequence starts, not the bad
    // byte itself: "a continuation that is ASCII" has its ASCII byte at 2 but expects 0.
    std::size_t invalid_at;  // within `bytes`; `valid` for none

    // GoogleTest prints a parameter through `PrintTo`, so failures name the case by `what` rather
    // than by its raw bytes.
    friend void PrintTo(const Sequence& s, std::ostream* out) { *out << s.what; }
};

class Utf8 : public ::testing::TestWithParam<Sequence> {};

TEST_P(Utf8, FindsTheFirstBadSequenceWhereverItLies) {
    const Sequence& sequence = GetParam();
    // Putting 0 to 69 ASCII bytes in front starts the sequence at every one of those offsets.
    // Trailing lengths of 0, 1, 15, 16 and 40 vary how much text follows it.
    for (std::size_t before = 0; before < 70; ++before) {
        for (const std::size_t after : {0, 1, 15, 16, 40}) {
            const std::string text =
                std::string(before, 'a') + sequence.bytes + std::string(after, 'b');
            // Only the leading padding shifts the offset: for "bad after good" with 3 bytes
            // before, the expected offset is 3 + 6 = 9.
            const std::size_t expected =
                sequence.invalid_at == valid ? valid : before + sequence.invalid_at;
            EXPECT_EQ(find_invalid_utf8(text), expected) << before << " before, " << after
                                                         << " after";
            EXPECT_EQ(is_valid_utf8(text), expected == valid);
        }
    }
}

// In "bad after good", the first 6 bytes are well-formed: 2 for the é pair, 1 for `z` and 3 for
// the € triple. The lone `\x80` is therefore at 6.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8,
    ::testing::Values(
        Sequence{"nothing", "", valid},
        Sequence{"two bytes", "\xC3\xA9", valid},
        Sequence{"three bytes", "\xE2\x82\xAC", valid},
        Sequence{"four bytes", "\xF0\x9F\x98\x80", valid},
        Sequence{"the lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", valid},
        Sequence{"the highest of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", valid},
        Sequence{"next to the surrogates", "\xED\x9F\xBF\xEE\x80\x80", valid},
        Sequence{"a control character and DEL", std::string("\0\x7F", 2), valid},
        Sequence{"a lone continuation byte", "\x80", 0},
        Sequence{"overlong in two bytes", "\xC0\xAF", 0},
        Sequence{"overlong in two bytes, the highest", "\xC1\xBF", 0},
        Sequence{"overlong in three bytes", "\xE0\x9F\xBF", 0},
        Sequence{"overlong in four bytes", "\xF0\x8F\xBF\xBF", 0},
        Sequence{"a surrogate", "\xED\xA0\x80", 0},
        Sequence{"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        Sequence{"a lead byte that never starts anything", "\xF5\x80\x80\x80", 0},
        Sequence{"0xFF", "\xFF", 0},
        Sequence{"cut short", "\xE2\x82", 0},
        Sequence{"a continuation that is ASCII", "\xE2\x82\x41", 0},
        Sequence{"a continuation that is a lead byte", "\xC3\xC3\xA9", 0},
        Sequence{"bad after good", "\xC3\xA9z\xE2\x82\xAC\x80", 6}));

}  // namespace
}  // namespace vornlib
