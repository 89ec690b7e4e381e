// Floats at the edges of their digits, written and read: the cases that the writer's and the
// reader's fast paths must get exactly as the general conversions do.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vornlib/codec.hpp"

namespace {

using vornlib::codec::from_str;
using vornlib::codec::to_string;

std::string text_of(float value) {
    auto text = to_string(value);
    EXPECT_TRUE(text.ok());
    return text ? *text : std::string();
}

template <typename T>
T value_of(std::string_view text) {
    auto value = from_str<T>(text);
    EXPECT_TRUE(value.ok()) << text << "\n" << value.error().display();
    return value ? *value : T{};
}

std::string zeros(std::size_t count) {
    return std::string(count, '0');
}

// 32-bit values by their bits, with the shortest decimal that reads back as each.
const struct {
    std::uint32_t bits;
    std::string text;
} float_cases[] = {
    {0x00000001, "0." + zeros(44) + "1"},         // the smallest subnormal, 1.4e-45
    {0x00000003, "0." + zeros(44) + "4"},         // 4.2e-45
    {0x00000007, "0." + zeros(43) + "1"},         // 9.8e-45
    {0x00000047, "0." + zeros(42) + "1"},         // 9.949e-44: 1e-43 reads back as it too
    {0x00000048, "0." + zeros(42) + "101"},       // 1.009e-43
    {0x007FFFFF, "0." + zeros(37) + "11754942"},  // the largest subnormal
    {0x00800000, "0." + zeros(37) + "11754944"},  // the smallest normal value
    {0x006CE3EE, "0." + zeros(37) + "1"},         // the float nearest 1e-38
    {0x7F7FFFFF, "34028235" + zeros(31)},         // the largest finite value
    {0x7E967699, "1" + zeros(38)},                // the float nearest 1e38
    {0x2EDBE6FF, "0.0000000001"},
    {0x3089705F, "0.000000001"},
    {0x4CBEBC20, "100000000"},
    {0x3DCCCCCD, "0.1"},
    // Powers of two: below one each one's exact digits; above 2^24 rounded to its neighbours.
    {0x3A800000, "0.0009765625"},         // 2^-10
    {0x4C000000, "33554432"},             // 2^25, whose neighbour below is nearer
    {0x4E800000, "1073741800"},           // 2^30
    {0x5F000000, "9223372000000000000"},  // 2^63
    // Where the shortest form changes length.
    {0x3F7FFFFF, "0.99999994"},
    {0x3F800001, "1.0000001"},
    {0x4AFFFFFF, "8388607.5"},
    {0x4B000001, "8388609"},
    {0x4B7FFFFF, "16777215"},
    {0x4B800000, "16777216"},
    // Exactly between two shortest decimals: the even one.
    {0x39800000, "0.00024414062"},  // 2^-12 = 0.000244140625
    {0x3AC00000, "0.0014648438"},   // 0.00146484375
    // Signs, and the values without digits.
    {0x80000001, "-0." + zeros(44) + "1"},
    {0xCB7FFFFF, "-16777215"},
    {0x80000000, "0"},
    {0x7F800000, "Infinity"},
    {0xFF800000, "-Infinity"},
    {0x7FC00000, "NaN"},
    {0xFFC00001, "NaN"},
};

TEST(NumberText, FloatsAreWrittenWithTheirShortestDigitsAtEveryEdge) {
    for (const auto& [bits, text] : float_cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text_of(std::bit_cast<float>(bits)), text);
    }
}

TEST(NumberText, VectorsAndMatricesWriteEachFloatAsAlone) {
    std::vector<float> values;
    std::string expected = "[";
    for (const auto& [bits, text] : float_cases) {
        values.push_back(std::bit_cast<float>(bits));
        expected += (expected.size() > 1 ? "," : "") + text;
    }
    expected += "]";
    EXPECT_EQ(*to_string(values), expected);
    const std::array<std::array<float, 2>, 2> matrix{{{values[0], values[5]}, {values[12], -1}}};
    EXPECT_EQ(*to_string(matrix), "[[" + float_cases[0].text + "," + float_cases[5].text + "],[" +
                                      float_cases[12].text + ",-1]]");
}

TEST(NumberText, DecimalsReadAsTheNearestValue) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"0.1", 0.1},
        {".5", 0.5},
        {"5.", 5},
        {"+1.5", 1.5},
        {"1e0022", 1e22},
        // Around 2^53, the last integer that every double holds.
        {"9007199254740992", 0x1p53},
        {"9007199254740993", 0x1p53},  // halfway: the even neighbour
        {"9007199254740995", 9007199254740996.0},
        {"900719925474099.3", 900719925474099.3},
        {"90071992547409.93e1", 900719925474099.3},
        // Around 10^22, the last power of ten that every double holds.
        {"1e22", 1e22},
        {"10e22", 1e23},
        {"1e23", 1e23},
        {"100000000000000000000000", 1e23},
        {"0.0000000000000000000001", 1e-22},
        {"1e-23", 1e-23},
        // Long digit strings.
        {"1234567890123456789", 1234567890123456789.0},
        {"12345678901234567890123", 12345678901234567890123.0},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"0.000000000000000000000000000000000000001", 1e-39},
        {"1223.6892334055287", 1223.6892334055287},
        // The exponent's limits.
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2e-324", 0},
        {"0e99999", 0},
        {"Infinity", infinity},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value_of<double>(text)),
                  std::bit_cast<std::uint64_t>(value));
        // None of these lies between the largest float and the midpoint beyond it.
        const float nearest = std::fabs(value) <= std::numeric_limits<float>::max()
                                  ? static_cast<float>(value)
                                  : std::numeric_limits<float>::infinity();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value_of<float>(text)),
                  std::bit_cast<std::uint32_t>(nearest));
    }
    EXPECT_TRUE(std::signbit(value_of<double>("-0.0")));
    EXPECT_TRUE(std::signbit(value_of<float>("-0")));
}

TEST(NumberText, FloatTargetsRoundTheNearestDouble) {
    const struct {
        std::string text;
        std::uint32_t bits;
    } cases[] = {
        {"16777217", 0x4B800000},  // halfway: the even neighbour, 16777216
        {"16777219", 0x4B800002},
        {"3.4028235e38", 0x7F7FFFFF},
        // Halfway between the largest float and 2^128: infinity.
        {"340282356779733661637539395458142568448", 0x7F800000},
        {"-3.4028236e38", 0xFF800000},
        // The shortest text of the float 0x15AE43FD: its nearest double lies exactly halfway
        // between that float and the next, and rounds to the even one. The reader goes through
        // the double, so this float alone (with its negative) does not come back from its text.
        {"0.00000000000000000000000007038531", 0x15AE43FE},
    };
    for (const auto& [text, bits] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value_of<float>(text)), bits);
    }
}

TEST(NumberText, NumbersEndAtTheFirstCharacterThatIsNoDigit) {
    // The characters after '9' share the digits' high nibble. Digit runs of every length, so
    // that the character falls anywhere in the words the digits are read in, or near the end.
    for (const char after : {':', ';', '<', '=', '>', '?'}) {
        for (std::size_t count = 1; count <= 17; ++count) {
            for (const std::string& text :
                 {"[" + std::string(count, '7') + after + "]",
                  "[" + std::string(count, '7') + after + "]" + zeros(16)}) {
                SCOPED_TRACE(text);
                const auto value = from_str<std::vector<double>>(text);
                ASSERT_FALSE(value.ok());
                const std::string& message = value.error().display();
                EXPECT_EQ(message.substr(0, message.find('\n')),
                          " --> 1:" + std::to_string(count + 2));
            }
        }
    }
}

TEST(NumberText, AnyDecimalReadsAsTheStandardConversionGivesIt) {
    // Digit counts and powers of ten on both sides of where one multiplication or division
    // stops being exact, inside a text and at its very end.
    std::mt19937_64 random(7);
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += static_cast<char>('0' + random() % 10);
        }
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string number = "0";
        if (random() % 4 != 0) {
            number = std::to_string(1 + random() % 9) + digits(static_cast<int>(random() % 12));
        }
        if (random() % 2) {
            number += "." + digits(static_cast<int>(random() % 14));
        }
        if (random() % 2) {
            number += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        }
        double expected = 0;
        std::from_chars(number.data(), number.data() + number.size(), expected);
        for (const std::string& text : {number, "-" + number}) {
            SCOPED_TRACE(text);
            const double value = text[0] == '-' ? -expected : expected;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value_of<double>(text)),
                      std::bit_cast<std::uint64_t>(value));
            const auto in_array = value_of<std::array<double, 2>>("[" + text + "," + text + "]  ");
            ASSERT_EQ(std::bit_cast<std::uint64_t>(in_array[0]),
                      std::bit_cast<std::uint64_t>(value));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(in_array[1]),
                      std::bit_cast<std::uint64_t>(value));
        }
    }
}

}  // namespace
