/*
 * Answers character-class questions for the codec: identifier start and part, space separator,
 * printable, and grapheme extend. Code points below 0x80 are settled by direct comparisons. Others
 * go to ICU's general category (u_charType) or a binary property. The local is_letter category
 * test is shared by the identifier start and part checks, so both accept the same letters.
 */
#include "codec/unicode.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace vornlib::codec::unicode {

namespace {

// Letters and letter numbers (Lu, Ll, Lt, Lm, Lo, Nl): what an identifier may start with.
bool is_letter(std::int8_t category) {
    switch (category) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_LETTER_NUMBER:
            return true;
        default:
            return false;
    }
}

// Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z' and leaves lowercase unchanged, so one range test
// covers both cases; e.g. 'G' (0x47) | 0x20 = 0x67, 'g'.
bool is_ascii_letter(char32_t c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

}  // namespace

bool is_identifier_start(char32_t c) {
    if (c < 0x80) {
        return is_ascii_letter(c) || c == '$' || c == '_';
    }
    return is_letter(u_charType(static_cast<UChar32>(c)));
}

bool is_identifier_part(char32_t c) {
    if (c < 0x80) {
        // `^` and the grave accent are ASCII's two diacritics.
        return is_ascii_letter(c) || c == '$' || c == '_' || (c >= '0' && c <= '9') || c == '^' ||
               c == '`';
    }
    // ZWNJ and ZWJ fall in the format category, so none of the category tests below would accept
    // them.
    if (c == 0x200C || c == 0x200D) {
        return true;
    }
    const UChar32 u = static_cast<UChar32>(c);
    const std::int8_t category = u_charType(u);
    if (is_letter(category)) {
        return true;
    }
    switch (category) {
        case U_NON_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_CONNECTOR_PUNCTUATION:
            return true;
        default:
            // Any other category still passes when ICU gives the code point the Diacritic
            // property.
            return u_hasBinaryProperty(u, UCHAR_DIACRITIC) != 0;
    }
}

bool is_space_separator(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool is_printable(char32_t c) {
    if (c < 0x80) {
        // Space 0x20 through '~' 0x7E pass; controls below 0x20 and DEL 0x7F fail, while non-ASCII
        // space separators are rejected below.
        return c >= 0x20 && c < 0x7F;
    }
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

bool is_grapheme_extend(char32_t c) {
    // Code points below U+0300 are answered false without asking ICU.
    return c >= 0x300 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

}  // namespace vornlib::codec::unicode
