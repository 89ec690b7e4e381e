/*
 * Tests reading Commands from text, and writing CommandResponses and IO records, with the codec.
 * The reader accepts several spellings. A unit alternative may be a bare name or map to null, and
 * a missing optional field becomes nullopt. A struct may be an array in field order, extra array
 * items are ignored, and numbers are forced into integer fields. Failures are compared against the
 * reader's exact messages. Responses are written, compared exactly, and read back to an equal
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "vornlib/command.hpp"

namespace {

using brisolet_math::Mat4;
using vornlib::Command;
using vornlib::CommandKind;
using vornlib::CommandResponse;
using vornlib::CommandResponseKind;
using vornlib::IO;
using vornlib::codec::from_str;
using vornlib::codec::to_string;

// Returns "<read>" on success, so a text that unexpectedly parses fails the comparison with the
// expected message instead of being skipped.
std::string read_error(std::string_view text) {
    auto command = from_str<std::optional<Command>>(text);
    return command ? "<read>" : command.error().display();
}

// Each transform's inner arrays are columns: the last one, [0,1.5,-2,1], holds the translation (0,
// 1.5, -2). Only the first four numbers of each column, and the first four columns, are read. In
// the last row, id -1 becomes 0 and model 0.2 becomes 0, while entity 5.9 is truncated to 5. The
// array form [9,"Exit"] lists id then kind.
TEST(Commands, ReadFromEveryTextAVornMaySend) {
    using K = CommandKind;
    const struct {
        std::string_view text;
        std::optional<Command> command;
    } cases[] = {
        {"null", std::nullopt},
        {R"({"id":1,"kind":{"ModelCreate":{"data":"Z2xURg=="}}})",
         Command{1, {K::ModelCreate{{"Z2xURg=="}}}}},
        {R"({"id":2,"kind":"EntityRootGet"})", Command{2, {K::EntityRootGet{}}}},
        {R"({"id":3,"kind":"EntityCreate"})", Command{3, {K::EntityCreate{}}}},
        {R"({"id":3,"kind":{"EntityCreate":null}})", Command{3, {K::EntityCreate{}}}},
        {R"({"id":4,"kind":{"EntityParentSet":{"entity":5,"parent_entity":1}}})",
         Command{4, {K::EntityParentSet{5, 1}}}},
        {R"({"id":4,"kind":{"EntityParentSet":{"entity":5,"parent_entity":null}}})",
         Command{4, {K::EntityParentSet{5, std::nullopt}}}},
        {R"({"id":4,"kind":{"EntityParentSet":{"entity":5}}})",
         Command{4, {K::EntityParentSet{5, std::nullopt}}}},
        {R"({"id":5,"kind":{"EntityModelSet":{"entity":5,"model":0}}})",
         Command{5, {K::EntityModelSet{5, 0}}}},
        {R"({"id":6,"kind":{"EntityTransformSet":{"entity":5,"transform":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,1.5,-2,1]]}}})",
         Command{6, {K::EntityTransformSet{5, Mat4::translation(0, 1.5f, -2)}}}},
        // only the first four columns and the first four numbers of each count
        {R"({"id":6,"kind":{"EntityTransformSet":{"entity":5,"transform":[[1,0,0,0,9],[0,1,0,0],[0,0,1,0],[0,0,0,1],[7]]}}})",
         Command{6, {K::EntityTransformSet{5, Mat4::identity()}}}},
        {R"({"id":7,"kind":{"GetViewOrientation":{}}})", Command{7, {K::GetViewOrientation{}}}},
        {R"({"id":8,"kind":{"RayTrace":{"origin":[0,1.6,0],"direction":[0,0,-1]}}})",
         Command{8, {K::RayTrace{{0, 1.6f, 0}, {0, 0, -1}}}}},
        {R"({"id":9,"kind":"Exit"})", Command{9, {K::Exit{}}}},
        {R"([9,"Exit"])", Command{9, {K::Exit{}}}},
        // integers saturate and truncate instead of failing
        {R"({"id":-1,"kind":{"EntityModelSet":{"entity":5.9,"model":0.2}}})",
         Command{0, {K::EntityModelSet{5, 0}}}},
    };
    for (const auto& [text, command] : cases) {
        SCOPED_TRACE(text);
        auto read = from_str<std::optional<Command>>(text);
        // ASSERT_TRUE ends the test on a failed read, so *read below is only reached with a value.
        ASSERT_TRUE(read.ok()) << read.error().display();
        EXPECT_EQ(*read, command);
    }
}

// GetViewOrientation and ModelCreate are struct alternatives, so their bare names are rejected
// with "expected an object". EntityCreate, by contrast, accepts both its bare name and null.
// Fixed-size arrays must meet their length, even though longer ones are cut down. Text after a
// complete value gives a located parse error: column 24 is the 'x', and the caret sits under it.
TEST(Commands, ThatDoNotMatchFailWithTheReadersTexts) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {R"({"id":7,"kind":"GetViewOrientation"})", "expected an object"},
        {R"({"id":7,"kind":"ModelCreate"})", "expected an object"},
        {R"({"id":8,"kind":{"RayTrace":{"origin":[0,1.6],"direction":[0,0,-1]}}})",
         "invalid length 2, expected an array of length 3"},
        {R"({"id":6,"kind":{"EntityTransformSet":{"entity":5,"transform":[[1,0,0,0]]}}})",
         "invalid length 1, expected an array of length 4"},
        {R"({"id":6,"kind":{"EntityTransformSet":{"entity":5,"transform":[[1,0,0]]}}})",
         "invalid length 3, expected an array of length 4"},
        {R"({"id":1,"kind":"Teleport"})",
         "unknown variant `Teleport`, expected one of `ModelCreate`, `EntityRootGet`, "
         "`EntityCreate`, "
         "`EntityParentSet`, `EntityModelSet`, `EntityTransformSet`, `GetViewOrientation`, "
         "`RayTrace`, `Exit`"},
        {R"({"id":4,"kind":{"EntityParentSet":{"parent_entity":1}}})", "missing field `entity`"},
        {R"({"id":1,"kind":{"ModelCreate":{"data":5}}})",
         "invalid type: integer `5`, expected a string"},
        {R"({"kind":"Exit"})", "missing field `id`"},
        {"[3]", "invalid length 1, expected struct Command with 2 elements"},
        {"5", "invalid type: integer `5`, expected struct Command"},
        {R"({"id":1,"kind":"Exit"} x)",
         " --> 1:24\n  |\n1 | {\"id\":1,\"kind\":\"Exit\"} x\n  |                        ^---\n  "
         "|\n"
         "  = expected EOI"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_error(text), message);
    }
}

// An empty optional previous parent, model or intersection is written as null. views_per_medium is
// a list of optional lists, so an empty medium writes null. A default GetViewOrientation writes an
// empty list. Transforms are written column by column, as they are read.
TEST(Responses, AreWrittenExactly) {
    using K = CommandResponseKind;
    const vornlib::View window_view{Mat4::identity(), {-0.75f, 0.75f, 0.5f, -0.5f}};
    const struct {
        CommandResponse response;
        std::string_view text;
    } cases[] = {
        {{1, {K::ModelCreate{0}}}, R"({"command_id":1,"kind":{"ModelCreate":{"model":0}}})"},
        {{2, {K::EntityRootGet{1}}},
         R"({"command_id":2,"kind":{"EntityRootGet":{"root_entity":1}}})"},
        {{3, {K::EntityCreate{5}}}, R"({"command_id":3,"kind":{"EntityCreate":{"entity":5}}})"},
        {{4, {K::EntityParentSet{std::nullopt}}},
         R"({"command_id":4,"kind":{"EntityParentSet":{"previous_parent_entity":null}}})"},
        {{4, {K::EntityParentSet{1}}},
         R"({"command_id":4,"kind":{"EntityParentSet":{"previous_parent_entity":1}}})"},
        {{5, {K::EntityModelSet{std::nullopt}}},
         R"({"command_id":5,"kind":{"EntityModelSet":{"previous_model":null}}})"},
        {{6, {K::EntityTransformSet{Mat4::identity()}}},
         R"({"command_id":6,"kind":{"EntityTransformSet":{"previous_transform":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}}})"},
        {{6, {K::EntityTransformSet{Mat4::translation(0, 1.5f, -2)}}},
         R"({"command_id":6,"kind":{"EntityTransformSet":{"previous_transform":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,1.5,-2,1]]}}})"},
        {{7, {K::GetViewOrientation{{std::nullopt, std::vector{window_view}}}}},
         R"({"command_id":7,"kind":{"GetViewOrientation":{"views_per_medium":[null,[{"pose":[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]],"fov":{"angle_left":-0.75,"angle_right":0.75,"angle_up":0.5,"angle_down":-0.5}}]]}}})"},
        {{7, {K::GetViewOrientation{}}},
         R"({"command_id":7,"kind":{"GetViewOrientation":{"views_per_medium":[]}}})"},
        {{8, {K::RayTrace{vornlib::Intersection{{0, 1.6f, -3}, 3, 5}}}},
         R"({"command_id":8,"kind":{"RayTrace":{"closest_intersection":{"position":[0,1.6,-3],"distance_from_origin":3,"entity":5}}}})"},
        {{8, {K::RayTrace{std::nullopt}}},
         R"({"command_id":8,"kind":{"RayTrace":{"closest_intersection":null}}})"},
        {{9, {K::Exit{}}}, R"({"command_id":9,"kind":"Exit"})"},
    };
    for (const auto& [response, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(*to_string(response), text);
        // A Vorn reads them back with the same library.
        EXPECT_EQ(*from_str<CommandResponse>(text), response);
    }
}

// Byte fields saturate: 300 becomes 255 and -1 becomes 0. IO may also be read as a two-element
// array in the order out, err. A string is not accepted for a byte field, null does not count as
// an IO, and a single-element array is rejected.
TEST(OutputRecords, AreReadAsBytes) {
    EXPECT_EQ(*from_str<IO>(R"({"out":[104,105,10],"err":[]})"), (IO{{'h', 'i', '\n'}, {}}));
    EXPECT_EQ(*from_str<IO>(R"({"out":[300,-1],"err":[]})"), (IO{{255, 0}, {}}));
    EXPECT_EQ(*from_str<IO>("[[1],[2,3]]"), (IO{{1}, {2, 3}}));
    EXPECT_EQ(from_str<IO>(R"({"out":"hi","err":[]})").error().display(),
              "invalid type: string \"hi\", expected a sequence");
    EXPECT_EQ(from_str<IO>("[[1]]").error().display(),
              "invalid length 1, expected struct IO with 2 elements");
    EXPECT_EQ(from_str<IO>("null").error().display(),
              "invalid type: unit value, expected struct IO");
    EXPECT_EQ(*to_string(IO{{104, 105, 10}, {}}), R"({"out":[104,105,10],"err":[]})");
}

}  // namespace
