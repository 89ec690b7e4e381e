// Random values of every kind survive writing and reading back.

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "sample_types.hpp"
#include "vornlib/codec.hpp"

namespace {

using vornlib::codec::from_str;
using vornlib::codec::to_string;

constexpr int rounds = 20000;

// Writes the value with to_string and reads the text back with from_str<T>. A failure on either
// side is recorded as a non-fatal expectation and a default T is returned, so the caller's own
// ASSERT_EQ also fails and shows the value. A failed read prints the written text and the error's
// display.
template <typename T>
T round_trip(const T& value) {
    auto text = to_string(value);
    EXPECT_TRUE(text.ok());
    // Returns here when writing fails, so that the missing text is never dereferenced.
    if (!text) {
        return T{};
    }
    auto back = from_str<T>(*text);
    EXPECT_TRUE(back.ok()) << *text << "\n" << back.error().display();
    return back ? *back : T{};
}

// Every generator below draws from one seeded engine, so a run is reproducible and the values each
// test sees depend on the order of its calls.
class RoundTrip : public testing::Test {
  protected:
    std::mt19937_64 random{20240611};

    // Bits must be an unsigned integer of the same size as F for bit_cast. Infinities and
    // subnormals can still be drawn.
    template <typename F, typename Bits>
    F any_float() {
        // Every bit pattern but NaN, whose payload the text does not carry, and negative zero,
        // which is written as 0.
        for (;;) {
            // For float, the cast keeps only the low 32 bits of the 64-bit draw.
            const F value = std::bit_cast<F>(static_cast<Bits>(random()));
            if (!std::isnan(value) && !(value == 0 && std::signbit(value))) {
                return value;
            }
        }
    }

    char32_t any_character() {
        // Mostly the characters that need care, then anything at all.
        static constexpr char32_t special[] = {'"',    '\\', '\n',   '\r',  '\t',
                                               0,      0x1F, 0x7F,   '\'',  0x2028,
                                               0x2029, 0xA0, 0xFEFF, 0x301, 0x10FFFF};
        // One quarter of the draws come from the table, one quarter are printable ASCII, and half
        // are any Unicode scalar value.
        switch (random() % 4) {
            case 0:
                return special[random() % std::size(special)];
            case 1:
                // The offsets 0 through 0x5E give the characters 0x20 through 0x7E.
                return static_cast<char32_t>(0x20 + random() % 0x5F);
            default:
                for (;;) {
                    // Surrogates U+D800 to U+DFFF cannot be encoded in UTF-8, so they are drawn
                    // again.
                    const auto c = static_cast<char32_t>(random() % 0x110000);
                    if (c < 0xD800 || c > 0xDFFF) {
                        return c;
                    }
                }
        }
    }

    std::string any_string() {
        // The length is 0 to 11 characters, so empty strings are tested too.
        std::u32string characters(random() % 12, U' ');
        for (char32_t& c : characters) {
            c = any_character();
        }
        std::string text;
        for (char32_t c : characters) {
            // UTF-8 by hand, so the test does not lean on the library's encoder.
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else if (c < 0x800) {
                // Two bytes: U+00E9 becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9. Character 0
                // becomes an embedded NUL byte.
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                text += static_cast<char>(0xE0 | (c >> 12));
                text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (c >> 18));
                text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return text;
    }

    template <typename I>
    I any_integer() {
        // Each case has a one-in-four chance: the minimum, the maximum, a small value near zero,
        // or arbitrary bits.
        switch (random() % 4) {
            case 0:
                return std::numeric_limits<I>::min();
            case 1:
                return std::numeric_limits<I>::max();
            case 2:
                // The value lies in -1000..1000. For unsigned types, negatives wrap, so -1 becomes
                // 255 as uint8_t.
                return static_cast<I>(static_cast<std::int64_t>(random() % 2001) - 1000);
            default:
                // The cast truncates the 64-bit draw to the width of I.
                return static_cast<I>(random());
        }
    }

    template <typename I>
    void check_integers() {
        for (int i = 0; i < rounds; ++i) {
            const I value = any_integer<I>();
            // Integers travel through a 64-bit float: exact up to 2^53, then rounded and clamped.
            const double through = static_cast<double>(value);
            const I expected = through >= std::ldexp(1.0, std::numeric_limits<I>::digits)
                                   ? std::numeric_limits<I>::max()
                                   : static_cast<I>(through);
            // The unary + prints int8_t and uint8_t as numbers instead of characters.
            ASSERT_EQ(round_trip(value), expected) << +value;
        }
    }

    sample::Figure any_figure() {
        using F = sample::Figure;
        // Each of the five cases has a one-in-five chance, and together they cover every variant
        // form described for Figure.
        switch (random() % 5) {
            case 0:
                return F{F::Empty{}};
            case 1:
                return F{F::Circle{any_float<double, std::uint64_t>()}};
            case 2:
                return F{F::Segment{any_float<float, std::uint32_t>(),
                                    any_float<float, std::uint32_t>()}};
            case 3: {
                std::optional<std::uint32_t> height;
                // Half of the boxes leave height unset.
                if (random() % 2) {
                    height = static_cast<std::uint32_t>(random());
                }
                return F{F::Box{static_cast<std::uint32_t>(random()), height}};
            }
            default:
                return F{F::Nothing{}};
        }
    }
};

TEST_F(RoundTrip, FloatsComeBackBitForBit) {
    for (int i = 0; i < rounds; ++i) {
        const float f = any_float<float, std::uint32_t>();
        ASSERT_EQ(std::bit_cast<std::uint32_t>(round_trip(f)), std::bit_cast<std::uint32_t>(f))
            << *to_string(f);
        const double d = any_float<double, std::uint64_t>();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(round_trip(d)), std::bit_cast<std::uint64_t>(d))
            << *to_string(d);
    }
    // A NaN only has to come back as a NaN. A negative zero comes back with its sign dropped.
    EXPECT_TRUE(std::isnan(round_trip(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(round_trip(-std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE(std::signbit(round_trip(-0.0f)));
}

/// The significant digits of `text` (a number without exponent or with one), without leading or
/// trailing zeros.
std::string significant_digits(std::string_view text) {
    // Only the mantissa before 'e' is scanned. The sign and point are skipped, and zeros are
    // trimmed at both ends, so "0.012300e5" gives "123".
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) {
            digits += c;
        }
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    return digits;
}

template <typename F>
void check_shortest(F value) {
    // The written text must first parse back to the exact value. If from_chars fails, it leaves
    // back at 0, and the assertion catches that unless value is 0.
    const std::string written = *to_string(value);
    F back = 0;
    std::from_chars(written.data(), written.data() + written.size(), back);
    ASSERT_EQ(back, value) << written;
    // std::to_chars with a format and no precision gives the shortest digits that read back
    // exactly. The library's text must use the same significant digits.
    char shortest[64];
    const auto end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific)
            .ptr;
    ASSERT_EQ(significant_digits(written),
              significant_digits(std::string_view(shortest, end - shortest)))
        << written;
}

TEST_F(RoundTrip, ShortDecimalsAreWrittenWithTheShortestDigits) {
    static constexpr double powers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
    for (int i = 0; i < rounds; ++i) {
        // n is a signed integer below 10^7. Dividing it by a power of ten gives decimals with up
        // to 7 fraction digits, such as 1234567 / 1e4 = 123.4567.
        const auto n = static_cast<double>(random() % 10'000'000) * (random() % 2 ? 1 : -1);
        const double power = powers[random() % std::size(powers)];
        check_shortest(n / power);
        check_shortest(static_cast<float>(n) / static_cast<float>(power));
        // A float widened to double usually needs many more digits, for example 0.1f becomes
        // 0.10000000149011612.
        check_shortest(static_cast<double>(static_cast<float>(n / power)));
    }
}

TEST_F(RoundTrip, DecimalsReadAsTheNearestDouble) {
    // Short decimals take a quicker path than long ones; both must give the nearest double.
    for (int i = 0; i < rounds; ++i) {
        // There are 1 to 18 random digits. The point can go anywhere, including before the first
        // digit or after the last.
        std::string digits(1 + random() % 18, '0');
        for (char& d : digits) {
            d = static_cast<char>('0' + random() % 10);
        }
        const std::size_t point = random() % (digits.size() + 1);
        // A point at position 0 or 1 still allows forms such as ".5" or "0.5".
        if (point > 1 && digits[0] == '0') {
            digits[0] = '1';  // no leading zeros before the point
        }
        digits.insert(point, ".");
        const std::string text =
            digits + "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        double expected = 0;
        // from_chars rounds to the nearest double, so it provides the expected bits.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*from_str<double>(text)),
                  std::bit_cast<std::uint64_t>(expected))
            << text;
    }
}

TEST_F(RoundTrip, IntegersComeBackThroughADouble) {
    check_integers<std::int8_t>();
    check_integers<std::uint8_t>();
    check_integers<std::int16_t>();
    check_integers<std::uint16_t>();
    check_integers<std::int32_t>();
    check_integers<std::uint32_t>();
    check_integers<std::int64_t>();
    check_integers<std::uint64_t>();
}

TEST_F(RoundTrip, StringsAndCharactersComeBackUnchanged) {
    for (int i = 0; i < rounds; ++i) {
        const std::string text = any_string();
        ASSERT_EQ(round_trip(text), text) << *to_string(text);
        const char32_t c = any_character();
        ASSERT_EQ(round_trip(c), c) << *to_string(c);
    }
}

TEST_F(RoundTrip, NestedValuesComeBackUnchanged) {
    // Each value is large, so this test uses a tenth of the rounds.
    for (int i = 0; i < rounds / 10; ++i) {
        sample::Everything value;
        value.flag = random() % 2;
        value.i8 = any_integer<std::int8_t>();
        value.u16 = any_integer<std::uint16_t>();
        value.i32 = any_integer<std::int32_t>();
        // u64 stays below 2^53 so that it survives the trip through a double exactly. u8, i16,
        // u32, i64 and nothing keep their defaults.
        value.u64 = static_cast<std::uint64_t>(random() % (std::uint64_t{1} << 53));
        value.f32 = any_float<float, std::uint32_t>();
        value.f64 = any_float<double, std::uint64_t>();
        value.text = any_string();
        value.letter = any_character();
        if (random() % 2) {
            value.maybe = any_integer<std::int32_t>();
        }
        value.bytes.resize(random() % 8);
        for (auto& b : value.bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        // n/8 and -1.5 are exact in float, while 1e-30f tests a small exponent.
        value.triple = {static_cast<float>(random() % 100) / 8, -1.5f, 1e-30f};
        // 1.0 / 3 has no short decimal form.
        value.pair = {static_cast<std::uint32_t>(random()), 1.0 / 3};
        value.name.text = any_string();
        // The cast only produces Red, Green and Blue.
        value.color = static_cast<sample::Color>(random() % 3);
        value.figure = any_figure();
        // Each value gets 0 to 3 commands.
        for (std::size_t n = random() % 4; n > 0; --n) {
            value.commands.push_back({random() % 1000, any_figure()});
        }
        ASSERT_EQ(round_trip(value), value) << *to_string(value);
    }
}

}  // namespace
