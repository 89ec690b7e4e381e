/*
 * Checks the codec's Error text forms and Result misuse: display gives the message unchanged,
 * debug wraps it as Message("...") with quotes, backslashes, control, invisible and joining
 * characters escaped while printable non-ASCII text stays as it is, and using a failed Result as a
 * value, or asking a successful one for its error, ends the process with status 1.
 */
#include <gtest/gtest.h>

#include "vornlib/codec.hpp"

namespace {

using namespace std::string_view_literals;
using vornlib::codec::Error;

TEST(Error, DisplaysItsMessageAsItStands) {
    EXPECT_EQ(Error("missing field `kind`").display(), "missing field `kind`");
}

TEST(Error, DebugFormQuotesTheMessageWithNonPrintableCharactersEscaped) {
    const struct {
        // string_view keeps the full length of the NUL case, and std::string(message) below copies
        // that length, so the embedded zero byte reaches the Error intact.
        std::string_view message;
        std::string_view debug;
    } cases[] = {
        {"missing field `kind`", R"(Message("missing field `kind`"))"},
        {"quote\" apostrophe' backslash\\", R"(Message("quote\" apostrophe\' backslash\\"))"},
        {"lf\n cr\r tab\t", R"(Message("lf\n cr\r tab\t"))"},
        {"nul\0 esc\x1B del\x7F"sv, R"(Message("nul\u{0} esc\u{1b} del\u{7f}"))"},
        {"nbsp\u00A0 line\u2028 zwsp\u200B private\uE000 unassigned\U000E0080",
         R"(Message("nbsp\u{a0} line\u{2028} zwsp\u{200b} private\u{e000} unassigned\u{e0080}"))"},
        // Marks that join the preceding character would otherwise merge with the quote or a letter.
        {"e\u0301 \u0301 v\uFE0F", R"(Message("e\u{301} \u{301} v\u{fe0f}"))"},
        {"é € 😀 ア", R"(Message("é € 😀 ア"))"},
        {" --> 1:7\n  |", R"(Message(" --> 1:7\n  |"))"},
    };
    for (const auto& [message, debug] : cases) {
        SCOPED_TRACE(debug);
        EXPECT_EQ(Error(std::string(message)).debug(), debug);
    }
    // Bytes that are not UTF-8 cannot come from the reader; they still print safely.
    EXPECT_EQ(Error("bad \xF0\x9F").debug(), "Message(\"bad \uFFFD\uFFFD\")");
}

}  // namespace

TEST(Result, MisuseStopsWithAMessageNamingTheError) {
    // "nul" is neither a boolean nor null, so the parse fails and value() stops with the debug
    // form of that error.
    EXPECT_EXIT((void)vornlib::codec::from_str<bool>("nul").value(), testing::ExitedWithCode(1),
                "^A failed result was used as a value: Message\\(.*nul");
    EXPECT_EXIT((void)vornlib::codec::from_str<bool>("true").error(), testing::ExitedWithCode(1),
                "^The error of a successful result was asked for\\.\n$");
}
