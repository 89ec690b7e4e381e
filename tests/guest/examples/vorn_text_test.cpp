// The example Vorns' own JSON5, compiled for the host here: the numbers and matrices they write
// read back through the host's reader, and what the host's writer sends them reads in their reader.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json_reader.hpp"
#include "json_writer.hpp"
#include "vornlib/codec.hpp"
#include "vornlib/command.hpp"
#include "vornlib/event.hpp"

namespace guest_examples {
namespace {

using example::json::Value;

// Each value is written, compared with the expected text, and read back through the host's codec.
TEST(VornText, NumbersAreJson5ThatTheHostReadsBack) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.05, "0.05"},
        {-0.0000004, "0"},  // below the last place written
        {0.0000006, "0.000001"},
        {123456.789, "123456.789"},
        {999999999.5, "999999999.5"},
        {1e9, "1000000000"},
        {-1.5e20, "-1.5e+20"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {std::nan(""), "NaN"},
    };
    // A NaN or an infinity can't be compared with EXPECT_NEAR, so those are checked by kind or by
    // equality.
    for (const auto& c : cases) {
        std::string text;
        example::json::append_number(text, c.value);
        EXPECT_EQ(text, c.text) << c.value;
        const auto read = vornlib::codec::from_str<double>(text);
        ASSERT_TRUE(read) << text;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(*read));
        } else if (std::isinf(c.value)) {
            EXPECT_EQ(*read, c.value);
        } else {
            // The 5e-7 term allows for rounding to six decimal places: -0.0000004 is written as
            // "0", off by 4e-7. The relative term covers large values.
            EXPECT_NEAR(*read, c.value, std::fabs(c.value) * 1e-15 + 5e-7) << text;
        }
    }
}

// The elements are all different, so a read that swapped rows and columns would fail the two
// comparisons at the end.
TEST(VornText, AMatrixIsWrittenColumnByColumn) {
    example::Mat4 m;
    for (int i = 0; i < 16; ++i) {
        // Element i is i/8 - 1: element 0 is -1 and element 15 is 0.875.
        m.elements[i] = static_cast<float>(i) / 8 - 1;
    }
    std::string text;
    example::json::append_mat4(text, m);
    // Each inner array holds four consecutive elements, in storage order.
    EXPECT_EQ(text,
              "[[-1,-0.875,-0.75,-0.625],[-0.5,-0.375,-0.25,-0.125],[0,0.125,0.25,0.375],"
              "[0.5,0.625,0.75,0.875]]");
    const auto read = vornlib::codec::from_str<brisolet_math::Mat4>(text);
    ASSERT_TRUE(read);
    // Checks two mirrored entries, at(1,0) and at(0,3), whose transposes hold different values.
    EXPECT_EQ(read->at(1, 0), m.at(1, 0));
    EXPECT_EQ(read->at(0, 3), m.at(0, 3));
}

// Host-written text is read by the example reader: an event, escaped strings, and a response
// holding a matrix.
TEST(VornText, ReadsWhatTheHostWrites) {
    // An event whose text holds every escape the host writes, and an answer with a matrix.
    const vornlib::event::Event typed{
        vornlib::event::Event::Window{{vornlib::event::WindowEvent::ReceivedCharacter{U'\u2028'}}}};
    // The event text is wrapped in brackets so that it is read as the only element of an array.
    const auto event = example::json::parse("[" + *vornlib::codec::to_string(typed) + "]");
    ASSERT_TRUE(event);
    // variant() gives the variant's name and the value under it.
    const auto [kind, window] = event->at(0)->variant();
    EXPECT_EQ(kind, "Window");
    EXPECT_EQ(window->find("ReceivedCharacter")->string(), "\u2028");

    // Each string is one the writer must escape, or one that is not ASCII; it must read back
    // unchanged.
    for (const char* character : {"\"", "\\", "\n", "\r", "\t", "é"}) {
        const auto text = vornlib::codec::to_string(std::string(character));
        ASSERT_TRUE(text);
        const auto value = example::json::parse(*text);
        ASSERT_TRUE(value) << *text;
        EXPECT_EQ(value->string(), character);
    }

    // 0.1f is not exact and 1e30f needs an exponent, so both test the float's round trip.
    vornlib::CommandResponse answer{3,
                                    {vornlib::CommandResponseKind::EntityTransformSet{
                                        brisolet_math::Mat4::translation(0.1f, -2, 1e30f)}}};
    const auto text = vornlib::codec::to_string(answer);
    const auto value = example::json::parse(*text);
    ASSERT_TRUE(value) << *text;
    EXPECT_EQ(value->find("command_id")->unsigned_integer(), 3u);
    const Value* transform =
        example::json::find(value->find("kind"), "EntityTransformSet", "previous_transform");
    ASSERT_NE(transform, nullptr);
    // The fourth inner array holds the translation; comparing after a cast to float allows for the
    // widening to double.
    EXPECT_EQ(static_cast<float>(transform->at(3)->at(0)->number()), 0.1f);
    EXPECT_EQ(static_cast<float>(transform->at(3)->at(2)->number()), 1e30f);
}

TEST(VornText, RefusesWhatIsNoSingleValue) {
    for (const char* text :
         {"", "[1,", "{\"a\" 1}", "\"open", "[1] 2", "tru", "-", "1e", "\"\\u12G4\"",
          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[0]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
        EXPECT_FALSE(example::json::parse(text)) << text;
    }
    EXPECT_TRUE(example::json::parse(" {\"a\":[1,-2.5e3,NaN,-Infinity,true,null]} "));
    // unsigned_integer clamps its result: a negative number or NaN gives 0, and a value too large
    // gives UINT64_MAX.
    EXPECT_EQ(example::json::parse("-1")->unsigned_integer(), 0u);
    EXPECT_EQ(example::json::parse("NaN")->unsigned_integer(), 0u);
    EXPECT_EQ(example::json::parse("1e300")->unsigned_integer(), UINT64_MAX);
}

}  // namespace
}  // namespace guest_examples
