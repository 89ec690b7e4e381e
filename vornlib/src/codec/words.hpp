#pragma once

// Text read eight bytes at a time, as one 64-bit word whose lowest byte is the first character.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vornlib::codec::words {

static_assert(std::endian::native == std::endian::little, "the first character is the lowest byte");

/// The `size` (at most 8) bytes from `p` on; the bytes above them are zero.
template <std::size_t size = 8>
[[gnu::always_inline]] inline std::uint64_t load(const char* p) {
    static_assert(size <= 8);
    std::uint64_t word = 0;
    std::memcpy(&word, p, size);
    return word;
}

/// How many decimal digits `word` begins with (8 when it is all digits). A byte b is a digit when
/// its high nibble is 3 and b + 6 still has it; a carry from one byte to the next comes only from a
/// byte that is no digit, which ends the count before it.
[[gnu::always_inline]] inline int leading_digits(std::uint64_t word) {
    constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr std::uint64_t threes = 0x3030303030303030ULL;
    const std::uint64_t off = ((word & high_nibbles) ^ threes) |
                              (((word + 0x0606060606060606ULL) & high_nibbles) ^ threes);
    return off == 0 ? 8 : std::countr_zero(off) / 8;
}

/// The value of eight decimal digits, the first the most significant: neighbouring digits are
/// combined into pairs, then the four pairs weighted by 10^6, 10^4, 10^2 and 1 in two products.
[[gnu::always_inline]] inline std::uint32_t eight_digit_value(std::uint64_t word) {
    word -= 0x3030303030303030ULL;
    word = word * 10 + (word >> 8);  // bytes 0, 2, 4, 6: the pairs
    constexpr std::uint64_t pair_mask = 0x000000FF000000FFULL;
    const std::uint64_t first_and_third = (word & pair_mask) * (100 + (1000000ULL << 32));
    const std::uint64_t second_and_fourth = ((word >> 16) & pair_mask) * (1 + (10000ULL << 32));
    return static_cast<std::uint32_t>((first_and_third + second_and_fourth) >> 32);
}

/// The value of the first `count` (1 to 8) decimal digits of `word`: moved to the end of the word
/// behind zero digits.
[[gnu::always_inline]] inline std::uint32_t leading_digit_value(std::uint64_t word, int count) {
    if (count < 8) {
        word = (word << (64 - 8 * count)) | (0x3030303030303030ULL >> (8 * count));
    }
    return eight_digit_value(word);
}

}  // namespace vornlib::codec::words
