// The writer's floats: the shortest decimal that reads back to the value in its own precision, in
// positional notation. 32-bit values, which transforms and poses are made of, have a path of their
// own (the Schubfach method below); 64-bit values take their digits from std::to_chars unless they
// are a short decimal. Both lay the digits out the same way.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "codec/numbers.hpp"

namespace vornlib::codec::numbers {

namespace {

static_assert(std::endian::native == std::endian::little, "digits are packed into words in order");

// Digit strings are moved in whole words: a buffer of digits has room for this many bytes, and a
// text has this many bytes of room past its end.
constexpr int slack = 32;
static_assert(max_float32_text >= 48 + slack);
// The longest 64-bit text is the smallest subnormal: `-0.`, 323 zeros and a digit.
static_assert(max_number_text >= 3 + 323 + slack);

// The decimal digits · 10^exponent in positional notation. `digits` has no leading zero, and ends
// in a zero only when the exponent is not negative; `slack` bytes of it can be read.
char* positional(char* out, bool negative, const char* digits, int count, int exponent) {
    if (negative) {
        *out++ = '-';
    }
    const int point = count + exponent;  // digits before the decimal point
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -point; i += 8) {
            std::memcpy(out + i, "00000000", 8);
        }
        out += -point;
        std::memcpy(out, digits, slack);
        return out + count;
    }
    std::memcpy(out, digits, slack);
    if (exponent >= 0) {
        out += count;
        for (int i = 0; i < exponent; i += 8) {
            std::memcpy(out + i, "00000000", 8);
        }
        return out + exponent;
    }
    // At most 16 digits follow the point: a 64-bit value has 17 at most.
    out[point] = '.';
    std::memcpy(out + point + 1, digits + point, slack / 2);
    return out + count + 1;
}

constexpr std::uint32_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};

// The number of decimal digits of `value` (at least 1).
int digit_count(std::uint32_t value) {
    // 1233 / 4096 is a little above log10 2: the guess is the count or one below it.
    const int guess = (std::bit_width(value | 1) * 1233) >> 12;
    return guess + (value >= powers_of_ten[guess]);
}

// The eight decimal digits of `value` (below 10^8) as the bytes of a word, the first digit in the
// lowest byte, each byte the digit's value. Each step splits lanes of the word in two by a
// multiplication that divides exactly over the lane's range: 32-bit lanes below 10^4 by 100, then
// 16-bit lanes below 100 by 10.
std::uint64_t eight_digits(std::uint32_t value) {
    std::uint64_t lanes = (value / 10000) | (std::uint64_t{value % 10000} << 32);
    std::uint64_t high = ((lanes * 10486) >> 20) & 0x0000007F0000007FULL;
    lanes = high | ((lanes - high * 100) << 16);
    high = ((lanes * 103) >> 10) & 0x000F000F000F000FULL;
    return high | ((lanes - high * 10) << 8);
}

// Writes the digits of `value` (below 10^9) to `digits` (`slack` bytes) without trailing zeros, and
// returns their number; the zeros dropped are added to `exponent`.
int put_digits(char* digits, std::uint32_t value, int& exponent) {
    constexpr std::uint64_t ascii_zeros = 0x3030303030303030ULL;
    const int count = digit_count(value);
    std::uint64_t lanes = 0;
    if (count == 9) {
        digits[0] = static_cast<char>('0' + value / 100000000);
        lanes = eight_digits(value % 100000000);
        const std::uint64_t text = lanes + ascii_zeros;
        std::memcpy(digits + 1, &text, 8);
    } else {
        lanes = eight_digits(value);
        // The leading zeros are the lowest bytes.
        const std::uint64_t text = (lanes >> (8 * (8 - count))) + ascii_zeros;
        std::memcpy(digits, &text, 8);
    }
    // The last digits are the highest bytes; a zero digit is a zero byte.
    const int zeros = std::countl_zero(lanes) / 8;
    exponent += zeros;
    return count - zeros;
}

char* copy(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

// NaN, the infinities and zero (negative zero included), which have names or one digit; null for
// every other value.
template <typename F>
char* special(char* out, F value) {
    if (std::isnan(value)) {
        return copy(out, "NaN");
    }
    if (std::isinf(value)) {
        return copy(out, value > 0 ? "Infinity" : "-Infinity");
    }
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    return nullptr;
}

// The general path: the shortest digits as std::to_chars finds them in scientific form
// ("d.ddde±x"), laid out positionally. (Its fixed form prints exact digits for large values.)
template <typename F>
char* shortest_by_library(char* out, F value) {
    if (char* end = special(out, value)) {
        return end;
    }
    char scientific[48];
    const char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific)
                          .ptr;
    // The digits are the one before the point and the up to 16 after it.
    const char* first = scientific + (value < 0);
    const char* e = end - 1;
    while (*e != 'e') {
        --e;
    }
    char digits[slack] = {*first};
    std::memcpy(digits + 1, first + 2, 16);
    const int count = e == first + 1 ? 1 : static_cast<int>(e - first - 1);
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    return positional(out, value < 0, digits, count, exponent - (count - 1));
}

char* integer_digits(char* out, bool negative, std::uint64_t value, int exponent) {
    char digits[slack] = {};
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return positional(out, negative, digits, static_cast<int>(end - digits), exponent);
}

// 64-bit values that are a short decimal, such as 640.5, -0.75 or 1.6. If n / 10^k, one correctly
// rounded division, gives back the value, then the decimal n·10^-k reads back as the value; and
// with at most 15 digits (the type's decimal precision) no other decimal that short reads back as
// it, so the one with the smallest k is the shortest (and n has no trailing zero, or n / 10 would
// have passed with k - 1). Returns null for values that need the general path.
char* short_decimal(char* out, double value) {
    static constexpr double powers[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    constexpr int last = std::size(powers) - 1;
    const double magnitude = std::fabs(value);
    // The nearest integer, for magnitudes below 2^52 (the sum has no fraction bits left).
    auto nearest = [](double x) { return (x + 0x1p52) - 0x1p52; };
    // A decimal n·10^-k that passes passes with every larger k too, as n·10^(K-k) over 10^K, while
    // that stays below 10^15: most values are settled by the largest k alone.
    const double n_last = nearest(std::min(magnitude * powers[last], 1e15));
    if (n_last < 1e15 && n_last / powers[last] != magnitude) {
        return nullptr;
    }
    for (int k = 0; k <= last; ++k) {
        const double n = nearest(std::min(magnitude * powers[k], 1e15));
        if (n >= 1e15) {
            return nullptr;
        }
        if (n / powers[k] == magnitude) {
            return integer_digits(out, value < 0, static_cast<std::uint64_t>(n), -(k + 1));
        }
    }
    return nullptr;
}

// 32-bit floats by the Schubfach method (R. Giulietti, "The Schubfach way to render doubles",
// 2020), which finds the shortest decimal among the reals that round to the value with three
// 64×64-bit products.
//
// A value is c·2^q with an integer c. The reals that read back as it lie between the midpoints to
// its neighbours, c ± 1/2 (c - 1/4 below a power of two, where the neighbour below is nearer),
// times 2^q; the midpoints themselves read back as it when c is even. Scaled by 10^-k for a k that
// leaves between one and ten units in that interval, the candidates are the integers
// s = ⌊c·2^q·10^-k⌋ and s + 1, and the multiples of ten around s, which are one digit shorter. The
// products give 4·(bound)·10^-k rounded to odd, which keeps exact values exact and tells inexact
// ones apart from every integer, so the comparisons below are exact.

constexpr int float_precision = std::numeric_limits<float>::digits;  // 24
constexpr int float_q_min = -149;                                    // the subnormals' exponent
constexpr std::uint32_t float_c_min = 1u << (float_precision - 1);

// ⌊e·log10 2⌋, ⌊e·log10 2 + log10 3/4⌋ and ⌊e·log2 10⌋; exact for |e| < 1000.
constexpr int floor_log10_pow2(int e) {
    return static_cast<int>((e * 661971961083LL) >> 41);
}
constexpr int floor_log10_three_quarters_pow2(int e) {
    return static_cast<int>((e * 661971961083LL - 274743187321LL) >> 41);
}
constexpr int floor_log2_pow10(int e) {
    return (e * 1741647) >> 19;
}

constexpr int float_k_min = floor_log10_pow2(float_q_min);
constexpr int float_k_max =
    floor_log10_pow2(std::numeric_limits<float>::max_exponent - float_precision);

using Wide = unsigned __int128;

// 10^n · 2^(62 - ⌊n·log2 10⌋), which lies in [2^62, 2^63), rounded down, plus one: the factor
// that the products use for 10^n, never below the exact value.
constexpr std::uint64_t scaled_power_of_ten(int n) {
    const int shift = 62 - floor_log2_pow10(n);
    Wide five = 1;  // 5^|n|, below 2^128 for the n needed here
    for (int i = 0; i < (n < 0 ? -n : n); ++i) {
        five *= 5;
    }
    if (n >= 0) {
        // 10^n · 2^shift = 5^n · 2^(n + shift)
        const int bits = n + shift;
        return static_cast<std::uint64_t>(bits >= 0 ? five << bits : five >> -bits) + 1;
    }
    // 10^n · 2^shift = 2^(shift + n) / 5^-n, by long division.
    Wide remainder = 1;
    Wide quotient = 0;
    for (int i = 0; i < shift + n; ++i) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= five) {
            remainder -= five;
            quotient |= 1;
        }
    }
    return static_cast<std::uint64_t>(quotient) + 1;
}

// Indexed by k - float_k_min: the factor for 10^-k.
constexpr auto float_powers = [] {
    std::array<std::uint64_t, float_k_max - float_k_min + 1> table{};
    for (int k = float_k_min; k <= float_k_max; ++k) {
        table[static_cast<std::size_t>(k - float_k_min)] = scaled_power_of_ten(-k);
    }
    return table;
}();
static_assert(float_powers.front() > (1ULL << 62) && float_powers.back() <= (1ULL << 63));

// ⌊g·x / 2^95⌋, with its lowest bit set when the division leaves a remainder.
std::uint32_t round_to_odd(std::uint64_t g, std::uint64_t x) {
    const auto high = static_cast<std::uint64_t>((Wide{g} * x) >> 64);
    return static_cast<std::uint32_t>((high >> 31) | (((high & 0xFFFFFFFFu) + 0xFFFFFFFFu) >> 32));
}

struct Decimal {
    std::uint32_t digits;
    int exponent;  // the value is digits · 10^exponent
};

// The shortest decimal that reads back as c·2^q (1 ≤ c < 2^24); of two equally short ones the
// nearer, of two equally near ones the one with the even last digit.
Decimal shortest(std::uint32_t c, int q) {
    const bool symmetric = c != float_c_min || q == float_q_min;
    const int k = symmetric ? floor_log10_pow2(q) : floor_log10_three_quarters_pow2(q);
    const int h = q + floor_log2_pow10(-k) + 33;  // puts the products' binary point at bit 95
    const std::uint64_t g = float_powers[static_cast<std::size_t>(k - float_k_min)];
    const std::uint64_t cb = std::uint64_t{c} << 2;
    const std::uint32_t vb = round_to_odd(g, cb << h);
    const std::uint32_t vbl = round_to_odd(g, (cb - (symmetric ? 2 : 1)) << h);
    const std::uint32_t vbr = round_to_odd(g, (cb + 2) << h);
    const std::uint32_t out = c & 1;  // whether the bounds themselves are outside

    const std::uint32_t s = vb >> 2;
    if (s >= 10) {
        // One digit shorter: 10·⌊s/10⌋ or the next multiple of ten; at most one of them is inside.
        const std::uint32_t s10 = s / 10;
        const bool below_in = vbl + out <= s10 * 40;
        const bool above_in = (s10 + 1) * 40 + out <= vbr;
        if (below_in != above_in) {
            return {s10 + above_in, k + 1};
        }
    }
    const std::uint32_t t = s + 1;
    const bool s_in = vbl + out <= s << 2;
    const bool t_in = (t << 2) + out <= vbr;
    if (s_in != t_in) {
        return {s_in ? s : t, k};
    }
    // Both are inside: the nearer one; on a tie, the even one.
    const auto distance = static_cast<std::int64_t>(vb) - 2 * static_cast<std::int64_t>(s + t);
    return {distance < 0 || (distance == 0 && (s & 1) == 0) ? s : t, k};
}

char* positional(char* out, bool negative, Decimal decimal) {
    char digits[slack] = {};
    const int count = put_digits(digits, decimal.digits, decimal.exponent);
    return positional(out, negative, digits, count, decimal.exponent);
}

char* format_float32(char* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t fraction = bits & (float_c_min - 1);
    const int biased_exponent = static_cast<int>((bits >> (float_precision - 1)) & 0xFF);
    if (biased_exponent == 0xFF || (biased_exponent == 0 && fraction == 0)) {
        return special(out, value);
    }
    const bool negative = bits >> 31;
    if (biased_exponent == 0) {
        return positional(out, negative, shortest(fraction, float_q_min));
    }
    const std::uint32_t c = float_c_min | fraction;
    const int q = biased_exponent - 1 + float_q_min;
    // An integer below 2^24 is its own shortest form.
    if (q < 0 && q > -float_precision && (c & ((1u << -q) - 1)) == 0) {
        return positional(out, negative, Decimal{c >> -q, 0});
    }
    return positional(out, negative, shortest(c, q));
}

}  // namespace

char* format_float(char* buffer, double value) {
    if (char* end = special(buffer, value)) {
        return end;
    }
    // Below 2^53 an integral value's own digits are its shortest round-trip form.
    if (std::fabs(value) < 0x1p53 && value == std::trunc(value)) {
        return integer_digits(buffer, value < 0, static_cast<std::uint64_t>(std::fabs(value)), 0);
    }
    if (char* end = short_decimal(buffer, value)) {
        return end;
    }
    return shortest_by_library(buffer, value);
}

char* format_float(char* buffer, float value) {
    return format_float32(buffer, value);
}

char* format_float_by_library(char* buffer, float value) {
    return shortest_by_library(buffer, value);
}

}  // namespace vornlib::codec::numbers
