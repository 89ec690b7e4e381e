/*
 * Reads JSON5 text into typed values with from_str and checks both the values and the exact error
 * text. read returns the value and marks the test failed with the error's display text when
 * reading fails; message returns that text, or "<read>" on success, so one table can mix refused
 * and accepted inputs. The tests run from the accepted syntax through numeric conversion and
 * mismatch messages to the nesting bound and invalid UTF-8, using the sample types for records and
 * variants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sample_types.hpp"
#include "vornlib/codec.hpp"

namespace {

using namespace std::string_literals;
using sample::Command;
using sample::Figure;
using vornlib::codec::from_str;

// On failure the test goes on with a default-constructed T, so the other expectations in the same
// test still run and report.
template <typename T>
T read(std::string_view text) {
    auto value = from_str<T>(text);
    EXPECT_TRUE(value.ok()) << text << "\n" << value.error().display();
    return value ? *value : T{};
}

/// The reader's message for `text` read as a `T`, or "<read>" when it reads.
template <typename T>
std::string message(std::string_view text) {
    auto value = from_str<T>(text);
    return value ? "<read>" : value.error().display();
}

TEST(Reader, AcceptsEveryJson5FormOfTheSameValue) {
    const Command exit{1, Figure{Figure::Empty{}}};
    // Every form must read as the same Command. Arrays are read by position and the elements after
    // the two fields are not examined, not even the lone surrogate; Empty also reads from an
    // object whose value is ignored, and keys after the first are ignored. The ids 0x1, +1.9, .1e1
    // and 1. all give 1, a backslash before LF, CRLF or U+2028 drops out of the string, and \E and
    // \x45 both give E.
    const std::string_view forms[] = {
        R"({"id":1,"kind":"Empty"})",
        "{id:1,kind:'Empty',}",
        "{ 'kind' : \"Empty\" , id : 1 }",
        "/* before */ {id: 1, // line\n kind: 'Empty'} // after",
        "[1,'Empty',]",
        "[1, 'Empty', 'ignored', {\"a\": \"\\uD800\"}]",
        R"({"id":1,"kind":{"Empty":5}})",
        R"({"id":1,"kind":{"Empty":null,"Other":1}})",
        R"({"\u0069d":1,"kind":"\u0045mpty"})",
        R"({\u0069d:1,k\u0069nd:"Empty"})",
        "{id:0x1,kind:'Empty'}",
        "{id:+1.9,kind:'Empty'}",
        "{id:.1e1,kind:'Empty'}",
        "{id:1.,kind:'Empty'}",
        "{id:1,kind:'Em\\\npty'}",
        "{id:1,kind:'Em\\\r\npty'}",
        "{id:1,kind:'Em\\\u2028pty'}",
        "{id:1,kind:'\\Empty'}",
        "{id:1,kind:'\\x45mpty'}",
        "{id:1,unknown:[1,{a:2}],kind:'Empty'}",
        // every kind of white space
        "\t\v\f \u00A0\uFEFF\u3000\u2028\u2029\r\n{id:1,kind:'Empty'}\u1680\u202F",
    };
    for (std::string_view text : forms) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read<Command>(text), exit);
    }
    EXPECT_EQ(read<std::optional<Command>>("/* none */ null // at all"), std::nullopt);
}

TEST(Reader, DecodesEveryEscape) {
    EXPECT_EQ(read<std::string>(R"('\'\"\\\b\f\n\r\t\v\0\x41\xE9\u00e9\u20AC\q\é')"),
              "'\"\\\b\f\n\r\t\v\0A\u00e9\u00e9\u20ac"s + "q\u00e9");
    EXPECT_EQ(read<std::string>("\"it's\""), "it's");
    EXPECT_EQ(read<std::string>("'say \"hi\"'"), "say \"hi\"");
    // In the read text \0 followed by 1 is a NUL and then the digit 1; the expected value is split
    // in two because "\01" in C++ would be the single octal escape for byte 1.
    EXPECT_EQ(read<std::string>("\"\\01\""),
              "\0"s
              "1");
    EXPECT_EQ(read<std::string>("\"\U0001F600\""), "\U0001F600");
    // A raw control character and a raw tab are taken inside a string without escapes.
    EXPECT_EQ(read<std::string>("\"\x01\t\""), "\x01\t");
    // A char32_t reads from a one-character string as that character's code point.
    EXPECT_EQ(read<char32_t>("'é'"), U'é');
}

// The keys go through sample::Switch because its error quotes the key as decoded, so an accepted
// key shows up word for word; a refused key fails while parsing instead, with a message that
// starts with the position " --> 1:".
TEST(Reader, TakesIdentifierKeysByTheirCharacterClasses) {
    // An identifier key used as a tag shows its decoded text in the unknown-variant message.
    const std::string_view accepted[] = {
        "$_a1",
        "\u216B\u01C5\u02B0\u01C2",         // Nl, Lt, Lm, Lo
        "a\u0301\u0663\u203F\u200C\u200D",  // Mn, Nd, Pc, ZWNJ, ZWJ
        "a^b`c\u00B4\u00B7",                // diacritics, ASCII ones included
    };
    for (std::string_view key : accepted) {
        SCOPED_TRACE(key);
        EXPECT_EQ(message<sample::Switch>("{" + std::string(key) + ":0}"),
                  "unknown variant `" + std::string(key) + "`, expected `On` or `Off`");
    }
    // A digit, mark or diacritic cannot begin a key; a spacing mark (Mc) or a symbol cannot
    // continue one.
    for (std::string_view key : {"1a", "\u0301a", "^a", "a\u0903", "a\u20AC"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(message<sample::Switch>("{" + std::string(key) + ":0}").substr(0, 7), " --> 1:");
    }
}

// Integer targets saturate at their limits and cut fractions toward zero: -5 and -Infinity give 0,
// 1e300 and Infinity give the maximum, NaN gives 0, and 9007199254740993 comes back as
// 9007199254740992, the value of the double nearest it.
TEST(Reader, ConvertsNumbersToEachTarget) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::string_view text;
        std::uint64_t value;
    } unsigned_cases[] = {
        {"-5", 0},
        {"1.9", 1},
        {"1e300", u64_max},
        {"NaN", 0},
        {"0x1F", 31},
        {"0XfF", 255},
        {"Infinity", u64_max},
        {"-Infinity", 0},
        {"1e-400", 0},
        {"18446744073709551615", u64_max},
        {"9007199254740993", 9007199254740992},
        {"-0", 0},
    };
    for (const auto& [text, value] : unsigned_cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read<std::uint64_t>(text), value);
    }
    // int8 clamps 200 to 127 and -200 to -128; -1.9 is cut toward zero to -1, not down to -2.
    EXPECT_EQ(read<std::int8_t>("200"), 127);
    EXPECT_EQ(read<std::int8_t>("-200"), -128);
    EXPECT_EQ(read<std::int8_t>("-1.9"), -1);
    EXPECT_EQ(read<std::int32_t>("-0x80000000"), std::numeric_limits<std::int32_t>::min());
    // One below the int64 minimum saturates to the minimum rather than failing.
    EXPECT_EQ(read<std::int64_t>("-9223372036854775809"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(read<std::uint8_t>("255.99"), 255);

    EXPECT_EQ(read<float>("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(read<float>("-1e39"), -std::numeric_limits<float>::infinity());
    // Beyond the largest float but nearer to it than to 2^128.
    EXPECT_EQ(read<float>("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(read<float>("-3.4028235e38"), -std::numeric_limits<float>::max());
    // The midpoint between the largest float, about 3.40282347e38, and 2^128, about 3.40282367e38,
    // is about 3.40282357e38: 3.4028235e38 lies below it and rounds to the maximum, 3.4028236e38
    // lies above it and becomes infinity.
    EXPECT_EQ(read<float>("3.4028236e38"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(read<float>("0.1"), 0.1f);
    EXPECT_EQ(read<double>("4.9e-324"), std::numeric_limits<double>::denorm_min());
    // Underflow gives zero but keeps the minus sign.
    EXPECT_TRUE(std::signbit(read<double>("-1e-400")));
    // A hex literal may carry a sign for a floating-point target too.
    EXPECT_EQ(read<double>("-0x10"), -16.0);
    EXPECT_TRUE(std::isnan(read<double>("-NaN")));
    EXPECT_EQ(read<double>("+Infinity"), std::numeric_limits<double>::infinity());
}

// A non-number form gives "error parsing number"; hex is refused above 32 bits by value,
// 0x100000000 being 2^32, while 0x000000000FFFFFFFF with its leading zeros still reads; a decimal
// beyond the double range fails as too large even for a u64 or float target, though 1e300
// saturated above; and a decimal far below the smallest double reads without error.
TEST(Reader, ReportsNumbersThatCannotBeConverted) {
    const struct {
        std::string (*read)(std::string_view);
        std::string text;
        std::string_view message;
    } cases[] = {
        {message<std::uint64_t>, "\"5\"", "error parsing number"},
        {message<std::uint64_t>, "true", "error parsing number"},
        {message<std::uint64_t>, "null", "error parsing number"},
        {message<double>, "[1]", "error parsing number"},
        {message<std::uint64_t>, "0x100000000", "error parsing hex"},
        {message<std::uint64_t>, "0x000000000FFFFFFFF", "<read>"},
        {message<std::uint64_t>, "1e400", "error parsing number: too large"},
        {message<double>, "-1e400", "error parsing number: too large"},
        {message<float>, "1" + std::string(309, '0'), "error parsing number: too large"},
        {message<double>, "0." + std::string(400, '0') + "1", "<read>"},
    };
    for (const auto& [read, text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read(text), expected);
    }
}

// Keys match case-sensitively, so "ID" is an unknown key and id stays missing. Among the variants,
// Empty reads from a bare string, while Box and Nothing need an object, Circle a value and Segment
// an array; Color's {Red:[1,2]} reads as Empty with a payload did above.
TEST(Reader, ReportsMismatchesWithTheirExactTexts) {
    const struct {
        std::string (*read)(std::string_view);
        std::string_view text;
        std::string_view message;
    } cases[] = {
        // records
        {message<Command>, "[3]", "invalid length 1, expected struct Command with 2 elements"},
        {message<Command>, "[]", "invalid length 0, expected struct Command with 2 elements"},
        {message<Command>, R"({"id":1})", "missing field `kind`"},
        {message<Command>, R"({"kind":"Empty"})", "missing field `id`"},
        {message<Command>, R"({"id":1,"id":2,"kind":"Empty"})", "duplicate field `id`"},
        {message<Command>, R"({"ID":1,"kind":"Empty"})", "missing field `id`"},
        {message<Command>, "5", "invalid type: integer `5`, expected struct Command"},
        {message<Command>, "'x'", "invalid type: string \"x\", expected struct Command"},
        {message<std::optional<Command>>, "true",
         "invalid type: boolean `true`, expected struct Command"},
        // values are read in text order, each as soon as its key is seen
        {message<Command>, R"({"id":"x","kind":5})", "error parsing number"},
        {message<Command>, R"({"kind":5,"id":"x"})", "expected a string or an object"},
        {message<Command>, R"({"id":1,"id":"x","kind":"Empty"})", "duplicate field `id`"},
        {message<Command>, R"(["x"])", "error parsing number"},
        // values of unknown keys are walked
        {message<Command>, R"({"id":1,"kind":"Empty","x":"\uD800"})", "error parsing hex prefix"},
        {message<Command>, R"({"id":1,"kind":"Empty","x":[0x100000000]})", "error parsing hex"},
        {message<Command>, R"({"id":1,"kind":"Empty","x":{"y":99999999999999999999}})",
         "error parsing integer"},
        {message<Command>, R"({"id":1,"kind":"Empty","x":-9223372036854775808})", "<read>"},
        {message<Command>, R"({"id":1,"kind":"Empty","x":1e400})",
         "error parsing number: too large"},
        {message<Command>, R"({"id":1,"kind":"Empty","\uDBFF":1})", "error parsing hex prefix"},
        {message<Command>, R"({"id":1,"kind":"Empty",\uDBFF:1})", "error parsing hex prefix"},
        // enumerations
        {message<Command>, R"({"id":1,"kind":{}})", "expected a nonempty object"},
        {message<Command>, R"({"id":1,"kind":5})", "expected a string or an object"},
        {message<Command>, R"({"id":1,"kind":null})", "expected a string or an object"},
        {message<Command>, R"({"id":1,"kind":"Square"})",
         "unknown variant `Square`, expected one of `Empty`, `Circle`, `Segment`, `Box`, "
         "`Nothing`"},
        {message<Command>, R"({"id":1,"kind":"empty"})",
         "unknown variant `empty`, expected one of `Empty`, `Circle`, `Segment`, `Box`, `Nothing`"},
        {message<Command>, R"({"id":1,"kind":{"\uD800":1}})", "error parsing hex prefix"},
        {message<sample::Switch>, "'Dim'", "unknown variant `Dim`, expected `On` or `Off`"},
        {message<sample::Lone>, "'Two'", "unknown variant `Two`, expected `Only`"},
        {message<sample::Color>, "{Red:[1,2]}", "<read>"},
        {message<Figure>, "'Nothing'", "expected an object"},
        {message<Figure>, "'Box'", "expected an object"},
        {message<Figure>, "{Box:[1,2]}", "expected an object"},
        {message<Figure>, "{Box:{height:2}}", "missing field `width`"},
        {message<Figure>, "{Box:{width:1,width:2}}", "duplicate field `width`"},
        {message<Figure>, "'Circle'", "expected a value"},
        {message<Figure>, "{Circle:'x'}", "error parsing number"},
        {message<Figure>, "'Segment'", "expected an array"},
        {message<Figure>, "{Segment:{}}", "expected an array"},
        {message<Figure>, "{Segment:[1]}", "invalid length 1, expected a tuple of size 2"},
        // the other kinds
        {message<std::monostate>, "0", "invalid type: integer `0`, expected unit"},
        {message<std::monostate>, "[]", "invalid type: sequence, expected unit"},
        {message<std::monostate>, "{}", "invalid type: map, expected unit"},
        {message<std::monostate>, "''", "invalid type: string \"\", expected unit"},
        {message<std::vector<std::uint8_t>>, "'hi'",
         "invalid type: string \"hi\", expected a sequence"},
        {message<std::vector<std::uint8_t>>, "[1,'x']", "error parsing number"},
        {message<std::array<float, 3>>, "[0,1.6]",
         "invalid length 2, expected an array of length 3"},
        {message<std::array<float, 4>>, "{}", "invalid type: map, expected an array of length 4"},
        {message<std::array<float, 3>>, "[0,1,2,'x','\\uD800']", "<read>"},
        {message<std::pair<std::uint32_t, double>>, "[1]",
         "invalid length 1, expected a tuple of size 2"},
        {message<std::pair<std::uint32_t, double>>, "7",
         "invalid type: integer `7`, expected a tuple of size 2"},
        {message<sample::Name>, "1", "invalid type: integer `1`, expected a string"},
        {message<bool>, "1", "invalid type: integer `1`, expected a boolean"},
        {message<char32_t>, "'ab'", "invalid value: string \"ab\", expected a character"},
        {message<char32_t>, "''", "invalid value: string \"\", expected a character"},
        {message<char32_t>, "1", "invalid type: integer `1`, expected a character"},
    };
    for (const auto& [read, text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read(text), expected);
    }
}

// The found value is described from its text: integers in decimal with a plus sign dropped and -0
// as 0, floats in shortest form with -0.0 as 0 and the infinities as inf and -inf, and strings
// quoted with the same escapes as Error's debug form.
TEST(Reader, DescribesWhatItFoundByItsForm) {
    const struct {
        std::string_view text;
        std::string_view found;
    } cases[] = {
        {"null", "unit value"},
        {"0x1F", "integer `31`"},
        {"-0xFFFFFFFF", "integer `-4294967295`"},
        {"+7", "integer `7`"},
        {"-0", "integer `0`"},
        {"1.5", "floating point `1.5`"},
        {"1e20", "floating point `100000000000000000000`"},
        {"2.", "floating point `2`"},
        {"-0.0", "floating point `0`"},
        {"Infinity", "floating point `inf`"},
        {"-Infinity", "floating point `-inf`"},
        {"NaN", "floating point `NaN`"},
        {"[1,2]", "sequence"},
        {"{a:1}", "map"},
        {R"('say "it\'s"\\')", R"(string "say \"it\'s\"\\")"},
        {"'tab\\t line\\n nul\\0 nbsp\u00A0 combining e\u0301 bidi\u202E'",
         R"(string "tab\t line\n nul\u{0} nbsp\u{a0} combining e\u{301} bidi\u{202e}")"},
    };
    for (const auto& [text, found] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(message<bool>(text),
                  "invalid type: " + std::string(found) + ", expected a boolean");
    }
    EXPECT_EQ(message<std::string>("false"), "invalid type: boolean `false`, expected a string");
    // A number that does not fit fails with its own parse error before any type mismatch is
    // reported, so an integer beyond 64 bits or hex beyond 32 bits never reaches the description.
    EXPECT_EQ(message<std::string>("99999999999999999999"), "error parsing integer");
    EXPECT_EQ(message<std::string>("0x1FFFFFFFF"), "error parsing hex");
    EXPECT_EQ(message<Command>("'\\uD83D\\uDE00'"), "error parsing hex prefix");
    EXPECT_EQ(read<std::string>("'\U0001F600'"), "\U0001F600");
}

// A missing key and an explicit null both leave the optional height empty, and the order of the
// keys does not matter.
TEST(Reader, LeavesOptionalFieldsAbsentWhenTheirKeyIsMissing) {
    const Figure absent{Figure::Box{2, std::nullopt}};
    const Figure present{Figure::Box{2, 3}};
    EXPECT_EQ(read<Figure>("{Box:{width:2}}"), absent);
    EXPECT_EQ(read<Figure>("{Box:{width:2,height:null}}"), absent);
    EXPECT_EQ(read<Figure>("{Box:{height:3,width:2}}"), present);
}

// One record with a field of every supported kind, under unquoted keys; its commands mix the
// positional and keyed forms of Command, with a Nothing variant read from an empty object.
TEST(Reader, ReadsEveryKindBackFromText) {
    const std::string text =
        R"({flag:true,i8:-1,u8:2,i16:-3,u16:4,i32:-5,u32:6,i64:-7,u64:8,f32:0.5,f64:-0.25,)"
        R"(text:'hi',letter:'€',nothing:null,maybe:9,bytes:[104,105],triple:[1,2,3],pair:[7,0.5],)"
        R"(name:'n',color:'Green',figure:{Circle:2},commands:[[1,'Empty'],{id:2,kind:{Nothing:{}}}]})";
    sample::Everything expected;
    expected.flag = true;
    expected.i8 = -1;
    expected.u8 = 2;
    expected.i16 = -3;
    expected.u16 = 4;
    expected.i32 = -5;
    expected.u32 = 6;
    expected.i64 = -7;
    expected.u64 = 8;
    expected.f32 = 0.5f;
    expected.f64 = -0.25;
    expected.text = "hi";
    expected.letter = U'€';
    expected.maybe = 9;
    expected.bytes = {104, 105};
    expected.triple = {1, 2, 3};
    expected.pair = {7, 0.5};
    expected.name.text = "n";
    expected.color = sample::Color::Green;
    expected.figure.value = Figure::Circle{2};
    expected.commands = {{1, Figure{Figure::Empty{}}}, {2, Figure{Figure::Nothing{}}}};
    EXPECT_EQ(read<sample::Everything>(text), expected);
}

TEST(Reader, RefusesNestingBeyondItsBoundAndTextThatIsNotUtf8) {
    const int bound = 128;
    // 128 nested arrays are within the bound, so that text fails only on its type, while 129 are
    // refused.
    const std::string deepest = std::string(bound, '[') + std::string(bound, ']');
    EXPECT_EQ(message<std::monostate>(deepest), "invalid type: sequence, expected unit");
    const std::string deeper = std::string(bound + 1, '[') + std::string(bound + 1, ']');
    EXPECT_EQ(message<Command>(deeper), "nesting deeper than 128 arrays and objects");
    // Hostile depth ends the parse at the bound instead of exhausting the stack.
    EXPECT_EQ(message<Command>(std::string(1'000'000, '[')),
              "nesting deeper than 128 arrays and objects");
    // Byte offsets count from zero with the opening quote as byte 0: \xC3 starts a two-byte
    // sequence that the quote cuts short, \xED\xA0\x80 would encode a surrogate, which UTF-8
    // forbids, and \xF5 after "'ok' " sits at byte 5 and never occurs in UTF-8.
    EXPECT_EQ(message<std::string>("'\xC3'"), "invalid UTF-8 at byte 1");
    EXPECT_EQ(message<std::string>("'\xED\xA0\x80'"), "invalid UTF-8 at byte 1");
    EXPECT_EQ(message<std::string>("'ok' \xF5"), "invalid UTF-8 at byte 5");
}

}  // namespace
