/*
 * Checks that the codec's to_string writes each kind of value as compact text with no spaces.
 * Floats and doubles get their shortest round-trip digits without an exponent, integers are
 * written in decimal, and strings get a narrow set of escapes. Structs become objects, and enums
 * and variants are written by name. Most tests run a table of value and expected-text pairs
 * through written(), which also fails the test whenever writing reports an error. The last test
 * shows that to_string refuses values no reader could take back, and pins the exact error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sample_types.hpp"
#include "vornlib/codec.hpp"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using sample::Figure;
using vornlib::codec::to_string;

// Returns the written text, or an empty string when writing fails. A failed write therefore
// records its error message through EXPECT_TRUE and then shows up as a mismatch against the
// expected text, instead of dereferencing an empty result.
template <typename T>
std::string written(const T& value) {
    auto text = to_string(value);
    EXPECT_TRUE(text.ok()) << text.error().display();
    return text ? *text : std::string();
}

// Each float is written with the fewest digits that read back to the same float, spelled out in
// full. For example, float max becomes 34028235 followed by 31 zeros (39 digits) rather than
// 3.4028235e38. NaN of either sign becomes "NaN", infinities keep their sign, and negative zero
// loses its sign.
TEST(Writer, FloatsAreShortestRoundTripDigitsInPositionalNotation) {
    constexpr float float_nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float float_inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        std::string_view text;
    } floats[] = {
        {1.0f, "1"},
        {0.1f, "0.1"},
        {1.5f, "1.5"},
        {-2.5f, "-2.5"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
        {std::numeric_limits<float>::denorm_min(),
         "0.000000000000000000000000000000000000000000001"},
        {16777216.0f, "16777216"},
        {123456789.0f, "123456790"},  // the float nearest 123456789 is 123456792
        {1e10f, "10000000000"},
        {-0.0f, "0"},
        {float_nan, "NaN"},
        {-float_nan, "NaN"},
        {float_inf, "Infinity"},
        {-float_inf, "-Infinity"},
    };
    // SCOPED_TRACE labels any failure with the expected text, so the failing row can be told apart
    // from the others.
    for (const auto& [value, text] : floats) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written(value), text);
    }
    // The same rule holds at double precision. For example, 0.1 + 0.2 needs 17 significant digits
    // to read back, while 123.456 needs only its six.
    const struct {
        double value;
        std::string_view text;
    } doubles[] = {
        {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "100000000000000000000"},
        {-1e21, "-1000000000000000000000"},
        {9007199254740994.0, "9007199254740994"},
        {1e16, "10000000000000000"},
        {123.456, "123.456"},
        {0.1f, "0.10000000149011612"},  // a float widened by the caller keeps its binary value
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
    };
    for (const auto& [value, text] : doubles) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written(value), text);
    }
    // Double max has 17 significant digits followed by 292 zeros, 309 digits in all. denorm_min
    // reads back from a single digit, 5, at the 324th decimal place, which is 5e-324.
    EXPECT_EQ(written(std::numeric_limits<double>::max()),
              "17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(written(std::numeric_limits<double>::denorm_min()),
              "0." + std::string(323, '0') + "5");
}

// std::int8_t and std::uint8_t are written as numbers ("-128", "255"), not as characters, even
// though they are usually char types. The minimum of every signed width keeps its full magnitude.
TEST(Writer, IntegersAreDecimalAtEveryWidth) {
    EXPECT_EQ(written(std::numeric_limits<std::int8_t>::min()), "-128");
    EXPECT_EQ(written(std::numeric_limits<std::uint8_t>::max()), "255");
    EXPECT_EQ(written(std::numeric_limits<std::int16_t>::min()), "-32768");
    EXPECT_EQ(written(std::numeric_limits<std::uint32_t>::max()), "4294967295");
    EXPECT_EQ(written(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(written(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(written(std::int32_t{0}), "0");
}

// Only the quote, the backslash, \n, \r, U+2028 and U+2029 are escaped. Tab, NUL, bell,
// apostrophe, slash and other non-ASCII characters are copied raw. The third row uses the s and sv
// literals so that the embedded NUL stays part of both strings; a plain literal would end at the
// \0.
TEST(Writer, StringsEscapeOnlyQuoteBackslashLineBreaksAndSeparators) {
    const struct {
        std::string value;
        std::string_view text;
    } cases[] = {
        {"q\" b\\ lf\n cr\r tab\t", "\"q\\\" b\\\\ lf\\n cr\\r tab\t\""},
        {"\u2028\u2029", "\"\\u2028\\u2029\""},
        {"nul\0 bell\a apostrophe' slash/"s, "\"nul\0 bell\a apostrophe' slash/\""sv},
        {"é \u00A0 \U0001F600 \u2027\u202A", "\"é \u00A0 \U0001F600 \u2027\u202A\""},
        {"", "\"\""},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written(value), text);
    }
    // A char32_t is written as a one-character string with the same escaping as std::string.
    EXPECT_EQ(written(U'\r'), "\"\\r\"");
    EXPECT_EQ(written(U'"'), "\"\\\"\"");
    EXPECT_EQ(written(U'é'), "\"é\"");
}

TEST(Writer, StringsAreCheckedToTheirLastByte) {
    // One character that needs care, or looks as if it might, at every place of strings of every
    // length up to three words, among plain letters.
    const struct {
        std::string_view character;
        std::string_view written;
    } characters[] = {
        {"\"", "\\\""}, {"\\", "\\\\"},   {"\n", "\\n"},         {"\r", "\\r"},
        {"\t", "\t"},   {"\x01", "\x01"}, {"\u2028", "\\u2028"}, {"é", "é"},
    };
    for (const auto& [character, escaped] : characters) {
        // Each string holds the test character at position at, with 'a' filling the bytes before
        // it and 'b' the bytes after. Since at < length, length - at - 1 never underflows. For
        // example, length 3 and at 1 give "a" + character + "b".
        for (std::size_t length = 1; length <= 24; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                const std::string before(at, 'a');
                const std::string after(length - at - 1, 'b');
                const std::string value = before + std::string(character) + after;
                SCOPED_TRACE(value);
                EXPECT_EQ(written(value), "\"" + before + std::string(escaped) + after + "\"");
            }
        }
    }
}

// Only some fields are set; the others appear with the values sample::Everything gives them, such
// as 0 and "a". The expected text shows several forms. An empty optional becomes null, and
// fixed-size and pair-like fields become arrays. The name field is written as its bare string, the
// enum as its name, and a variant as an object keyed by its alternative. A field-less alternative
// such as Empty is a bare name.
TEST(Writer, EveryKindHasItsCompactForm) {
    sample::Everything value;
    value.flag = true;
    value.text = "hi";
    value.maybe = -4;
    value.bytes = {104, 105, 10};
    value.triple = {0.5f, -1, 2};
    value.pair = {7, 0.25};
    value.name.text = "Box";
    value.color = sample::Color::Blue;
    value.figure.value = Figure::Segment{1, 2};
    value.commands = {{1, Figure{Figure::Empty{}}}, {2, Figure{Figure::Box{3, std::nullopt}}}};
    EXPECT_EQ(
        written(value),
        "{\"flag\":true,\"i8\":0,\"u8\":0,\"i16\":0,\"u16\":0,\"i32\":0,\"u32\":0,\"i64\":0,"
        "\"u64\":0,\"f32\":0,\"f64\":0,\"text\":\"hi\",\"letter\":\"a\",\"nothing\":null,"
        "\"maybe\":-4,\"bytes\":[104,105,10],\"triple\":[0.5,-1,2],\"pair\":[7,0.25],"
        "\"name\":\"Box\",\"color\":\"Blue\",\"figure\":{\"Segment\":[1,2]},"
        "\"commands\":[{\"id\":1,\"kind\":\"Empty\"},{\"id\":2,\"kind\":{\"Box\":{\"width\":3,"
        "\"height\":null}}}]}");
}

// Unit alternatives become a bare name string. Alternatives holding one value map the name to that
// value, tuple alternatives map it to an array, and struct alternatives map it to an object.
// Nothing writes as {} while Empty writes as a bare name, so the form follows how sample_types
// declares each alternative, not whether it carries data.
TEST(Writer, VariantsTakeTheFormOfTheirKind) {
    const struct {
        Figure figure;
        std::string_view text;
    } cases[] = {
        {Figure{Figure::Empty{}}, "\"Empty\""},
        {Figure{Figure::Circle{1.5}}, "{\"Circle\":1.5}"},
        {Figure{Figure::Segment{0, 1}}, "{\"Segment\":[0,1]}"},
        {Figure{Figure::Box{2, 3}}, "{\"Box\":{\"width\":2,\"height\":3}}"},
        {Figure{Figure::Nothing{}}, "{\"Nothing\":{}}"},
    };
    for (const auto& [figure, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written(figure), text);
    }
    // An empty vector writes "[]", and an empty optional writes "null" rather than any Figure
    // form.
    EXPECT_EQ(written(std::vector<Figure>{}), "[]");
    EXPECT_EQ(written(std::optional<Figure>{}), "null");
}

// The byte offset in a UTF-8 error is where the bad sequence starts. "ok \xC3" ends inside a
// two-byte sequence that begins at offset 3. "\xED\xA0\x80" is an encoded surrogate, which is
// rejected at offset 0. A Color cast from 7 matches no declared enumerator.
TEST(Writer, RefusesTextThatNoReaderCouldTakeBack) {
    // Protocol values never hold these; C++ strings and enums can.
    EXPECT_EQ(to_string(std::string("ok \xC3")).error().display(),
              "string is not valid UTF-8 at byte 3");
    EXPECT_EQ(to_string(std::string("\xED\xA0\x80")).error().display(),
              "string is not valid UTF-8 at byte 0");
    EXPECT_EQ(to_string(char32_t{0xD800}).error().display(),
              "character U+D800 is not a Unicode scalar value");
    EXPECT_EQ(to_string(static_cast<sample::Color>(7)).error().display(),
              "Color has no variant number 7");
}

}  // namespace
