/*
 * Tests FramedVorn, which turns each Vorn operation into a call_export(method, arguments) with
 * text arguments and decodes the text it gets back. ScriptedVorn overrides call_export to record
 * each call and return a fixed answer. The tests cover the exact argument texts and the decoding
 * of each operation's result, including comments, whitespace and looser object spellings. They
 * also check that api_version is answered locally, and that the process exits with code 1 and a
 * fixed message when a result cannot be decoded or an argument cannot be written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vornlib/vorn_interface.hpp"

namespace {

using vornlib::Command;
using vornlib::CommandKind;
using vornlib::CommandResponse;
using vornlib::CommandResponseKind;
using vornlib::Duration;
using vornlib::IO;
using namespace vornlib::event;

/// A Vorn that answers every call with the text it is given and remembers what it was sent.
class ScriptedVorn : public vornlib::FramedVorn {
  public:
    // The default answer is "null", which is what the unit-returning operations and an empty
    // send_command accept.
    explicit ScriptedVorn(std::string answer = "null") : answer_(std::move(answer)) {}

    // Public, so that tests can compare the recorded method names and argument texts in the order
    // they were made.
    std::vector<std::pair<std::string, std::string>> calls;

  protected:
    // The returned view refers to answer_, which this object owns, so it stays valid for as long
    // as the ScriptedVorn lives.
    std::string_view call_export(std::string_view method, std::string_view arguments) override {
        calls.emplace_back(method, arguments);
        return answer_;
    }

  private:
    std::string answer_;
};

using Call = std::pair<std::string, std::string>;

// Arguments are sent as an array of the operation's arguments: update(Duration{2, 500000000})
// sends [{"secs":2,"nanos":500000000}]. Operations that take no arguments send "null", not "[]".
TEST(Framing, SendsTheArgumentListAsText) {
    ScriptedVorn vorn;
    vorn.update(Duration{2, 500000000});
    vorn.update(Duration{3, 7});
    vorn.receive_command_response(CommandResponse{3, {CommandResponseKind::EntityCreate{5}}});
    vorn.receive_event(Event{Event::Window{{WindowEvent::CloseRequested{}}}});
    vorn.send_command();
    EXPECT_THAT(vorn.calls, testing::ElementsAre(
                                Call{"update", R"([{"secs":2,"nanos":500000000}])"},
                                Call{"update", R"([{"secs":3,"nanos":7}])"},
                                Call{"receive_command_response",
                                     R"([{"command_id":3,"kind":{"EntityCreate":{"entity":5}}}])"},
                                Call{"receive_event", R"([{"Window":"CloseRequested"}])"},
                                Call{"send_command", "null"}));
    // flush_io needs an answer that decodes as IO; the default "null" would stop the process, as a
    // later test shows.
    ScriptedVorn flushing(R"({"out":[],"err":[]})");
    flushing.flush_io();
    EXPECT_THAT(flushing.calls, testing::ElementsAre(Call{"flush_io", "null"}));
}

TEST(Framing, DecodesEachOperationsResult) {
    // Whitespace, line comments and block comments around null are all accepted, and send_command
    // turns null into std::nullopt.
    for (std::string_view empty : {"null", " null ", "null // done", "/* nothing */ null\n"}) {
        SCOPED_TRACE(empty);
        ScriptedVorn vorn{std::string(empty)};
        vorn.update(Duration{});
        vorn.receive_command_response(CommandResponse{});
        vorn.receive_event(Event{});
        EXPECT_EQ(vorn.send_command(), std::nullopt);
    }
    EXPECT_EQ(ScriptedVorn(R"({"id":9,"kind":"Exit"})").send_command(),
              (Command{9, {CommandKind::Exit{}}}));
    // The out and err bytes are read as arrays of numbers: 104, 105 and 10 give "hi\n", and 33
    // gives '!'.
    EXPECT_EQ(ScriptedVorn(R"({"out":[104,105,10],"err":[33]})").flush_io(),
              (IO{{'h', 'i', '\n'}, {'!'}}));
    // The usual answer, written nothing, in its compact form and in other spellings of it.
    for (std::string_view nothing : {R"({"out":[],"err":[]})", R"({ "out": [], "err": [] })",
                                     R"({err:[],out:[]})", "{out:[],err:[],}"}) {
        SCOPED_TRACE(nothing);
        // Keys without quotes, keys in either order and a trailing comma all decode to an empty
        // IO.
        EXPECT_EQ(ScriptedVorn{std::string(nothing)}.flush_io(), IO{});
    }
}

TEST(Framing, ProvidesTheApiVersionWithoutCallingTheVorn) {
    ScriptedVorn vorn;
    // The version comes from FramedVorn itself, and calls stays empty, which shows that
    // call_export was never reached.
    EXPECT_EQ(vorn.api_version(), "0.1.0");
    EXPECT_TRUE(vorn.calls.empty());
}

// Builds the exact line printed before exit: the method name in quotes, then the error's debug
// form in Message(...), then a newline.
std::string deserialize_stop(std::string_view method, std::string_view debug) {
    return "Could not deserialize the result of calling the method '" + std::string(method) +
           "': " + std::string(debug) + "\n";
}

// For update, any answer other than null stops the process. An empty answer fails to parse at 1:1.
// A second null after a complete value fails at 1:6 with "expected EOI". Values of the wrong type
// name what was found and expect unit.
TEST(FramingDeathTest, StopsOnAResultThatIsNotTheExpectedValue) {
    const struct {
        std::string_view answer;
        std::string_view debug;
    } unit_cases[] = {
        {"",
         R"(Message(" --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected array, boolean, null, number, object, or string"))"},
        {"0", R"(Message("invalid type: integer `0`, expected unit"))"},
        {"{}", R"(Message("invalid type: map, expected unit"))"},
        {"[]", R"(Message("invalid type: sequence, expected unit"))"},
        {"'ok'", R"(Message("invalid type: string \"ok\", expected unit"))"},
        {"null null",
         R"(Message(" --> 1:6\n  |\n1 | null null\n  |      ^---\n  |\n  = expected EOI"))"},
    };
    for (const auto& [answer, debug] : unit_cases) {
        SCOPED_TRACE(answer);
        EXPECT_EXIT(ScriptedVorn(std::string(answer)).update(Duration{}),
                    testing::ExitedWithCode(1), testing::Eq(deserialize_stop("update", debug)));
    }
    EXPECT_EXIT(ScriptedVorn("1").receive_event(Event{}), testing::ExitedWithCode(1),
                testing::Eq(deserialize_stop(
                    "receive_event", R"(Message("invalid type: integer `1`, expected unit"))")));
    EXPECT_EXIT(
        ScriptedVorn("true").receive_command_response(CommandResponse{}),
        testing::ExitedWithCode(1),
        testing::Eq(deserialize_stop("receive_command_response",
                                     R"(Message("invalid type: boolean `true`, expected unit"))")));
    EXPECT_EXIT(
        ScriptedVorn(R"({"id":1,"kind":"Fly"})").send_command(), testing::ExitedWithCode(1),
        testing::Eq(deserialize_stop(
            "send_command",
            "Message(\"unknown variant `Fly`, expected one of `ModelCreate`, `EntityRootGet`, "
            "`EntityCreate`, `EntityParentSet`, `EntityModelSet`, `EntityTransformSet`, "
            "`GetViewOrientation`, `RayTrace`, `Exit`\")")));
    // flush_io rejects null because it expects a struct IO, the reverse of the unit-returning
    // operations.
    EXPECT_EXIT(ScriptedVorn("null").flush_io(), testing::ExitedWithCode(1),
                testing::Eq(deserialize_stop(
                    "flush_io", R"(Message("invalid type: unit value, expected struct IO"))")));
    // Text after the usual answer is not part of it.
    EXPECT_EXIT(ScriptedVorn(R"({"out":[],"err":[]}])").flush_io(), testing::ExitedWithCode(1),
                testing::StartsWith("Could not deserialize the result of calling the method "
                                    "'flush_io': "));
}

TEST(FramingDeathTest, StopsOnAnArgumentThatCannotBeWritten) {
    // No converted input event carries a surrogate, but nothing in the type prevents one.
    const Event event{Event::Window{{WindowEvent::ReceivedCharacter{0xD800}}}};
    // Writing failures use a different message, about serializing client-provided arguments, from
    // the one used when a result cannot be deserialized.
    EXPECT_EXIT(ScriptedVorn().receive_event(event), testing::ExitedWithCode(1),
                testing::Eq("Could not serialize client-provided arguments of the method "
                            "'receive_event': Message(\"character U+D800 is not a Unicode scalar "
                            "value\")\n"));
}

}  // namespace
