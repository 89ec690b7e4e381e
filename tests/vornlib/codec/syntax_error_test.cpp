#include <gtest/gtest.h>

#include <string>

#include "sample_types.hpp"
#include "vornlib/codec.hpp"

namespace {

std::string syntax_error(std::string_view text) {
    auto value = vornlib::codec::from_str<sample::Command>(text);
    return value ? "<read>" : value.error().display();
}

/// The six lines for one error on a line without tabs.
std::string lines(std::size_t line, std::size_t column, std::string_view shown,
                  std::string_view expectation) {
    const std::string number = std::to_string(line);
    const std::string pad(number.size(), ' ');
    return pad + "--> " + number + ":" + std::to_string(column) + "\n" + pad + " |\n" + number +
           " | " + std::string(shown) + "\n" + pad + " | " + std::string(column - 1, ' ') +
           "^---\n" + pad + " |\n" + pad + " = " + std::string(expectation);
}

TEST(SyntaxError, PointsAtTheFurthestPositionWithTheRulesTriedThere) {
    const std::string values = "expected array, boolean, null, number, object, or string";
    const struct {
        std::string_view text;
        std::size_t column;
        std::string expectation;
    } cases[] = {
        {R"({"id":9,"kind":"Exit"} x)", 24, "expected EOI"},
        {R"({"id":})", 7, values},
        {"", 1, values},
        {"[1,,]", 4, values},
        {"{,}", 2, "expected identifier or string"},
        {"{1:2}", 2, "expected identifier or string"},
        {"{a:1,,}", 6, "expected identifier or string"},
        // inside a token the whole token fails, at its first character
        {R"(["abc)", 2, "expected string"},
        {R"(["a\1"])", 2, "expected string"},
        {"['a\\x4']", 2, "expected string"},
        {"['a\nb']", 2, "expected string"},
        {"['a\u2028b']", 2, "expected string"},
        {"[-x]", 2, "expected number"},
        {"[.]", 2, "expected number"},
        {"[nul]", 2, "expected null"},
        {"[tru]", 2, "expected boolean"},
        {"{\\x41:1}", 2, "expected identifier"},
        {"0x", 2, "expected EOI"},
        {"01", 2, "expected EOI"},
        {"1e", 2, "expected EOI"},
        {"[1 /* open", 4, "expected COMMENT"},
        {"1 /* open", 3, "expected EOI or COMMENT"},
        {"/* open", 1, "expected COMMENT, array, boolean, null, number, object, or string"},
        // where only punctuation fits, the message names what stands there instead
        {"[1 2]", 4, "unexpected number"},
        {"{'a' 1}", 6, "unexpected number"},
        {"{a:1 'b':2}", 6, "unexpected string"},
        {"{a:1 b:2}", 6, "unexpected identifier"},
        {"[1 true]", 4, "unexpected boolean"},
        {"[1 [2]]", 4, "unexpected array"},
        {"[1}", 3, "unknown parsing error"},
        {"[1", 3, "unknown parsing error"},
    };
    for (const auto& [text, column, expectation] : cases) {
        SCOPED_TRACE(text);
        const std::size_t line_end = text.find('\n');
        EXPECT_EQ(syntax_error(text), lines(1, column, text.substr(0, line_end), expectation));
    }
}

TEST(SyntaxError, CountsLinesAtLineFeedsAndColumnsInCharacters) {
    // Line numbers of two digits widen the gutter.
    EXPECT_EQ(syntax_error(std::string(9, '\n') + "x"),
              lines(10, 1, "x", "expected array, boolean, null, number, object, or string"));
    // A carriage return before a line feed belongs to the break and is not shown.
    EXPECT_EQ(syntax_error("[1,\r\n2 3]"), lines(2, 3, "2 3]", "unexpected number"));
    // A lone carriage return, U+2028 and U+2029 are white space but do not start a line.
    EXPECT_EQ(syntax_error("[1,\r2 3]"), lines(1, 7, "[1,\r2 3]", "unexpected number"));
    EXPECT_EQ(syntax_error("[1,\u20282 3]"), lines(1, 7, "[1,\u20282 3]", "unexpected number"));
    // Columns count characters, not bytes.
    EXPECT_EQ(syntax_error("{'é€😀':}"),
              lines(1, 8, "{'é€😀':}", "expected array, boolean, null, number, object, or string"));
    // The marker keeps the line's tabs so that it lines up under them.
    EXPECT_EQ(syntax_error("\t[1 2]"),
              " --> 1:5\n  |\n1 | \t[1 2]\n  | \t   ^---\n  |\n  = unexpected number");
}

TEST(SyntaxError, IsReportedBeforeAnyTypeIsChecked) {
    // The value would not match either, but the text as a whole is checked first.
    EXPECT_EQ(syntax_error("[true, 5 6]"), lines(1, 10, "[true, 5 6]", "unexpected number"));
}

}  // namespace
