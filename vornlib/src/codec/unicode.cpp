#include "codec/unicode.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

namespace vornlib::codec::unicode {

std::size_t find_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    auto ascii16 = [&](std::size_t at) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, bytes + at, 8);
        std::memcpy(&b, bytes + at + 8, 8);
        return ((a | b) & 0x8080808080808080ULL) == 0;
    };
    while (i < size) {
        // Protocol texts are nearly all ASCII: skip it sixteen bytes at a time, the last sixteen
        // of the text in one overlapping step.
        while (i + 16 <= size && ascii16(i)) {
            i += 16;
        }
        if (i + 16 > size && size >= 16 && ascii16(size - 16)) {
            break;
        }
        if (i >= size) {
            break;
        }
        const unsigned char b0 = bytes[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            if (b0 == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (b0 == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            if (b0 == 0xF0) {
                low = 0x90;
            } else if (b0 == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            return i;
        }
        if (size - i < length) {
            return i;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return i;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
        }
        i += length;
    }
    return npos;
}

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
            return u_hasBinaryProperty(u, UCHAR_DIACRITIC) != 0;
    }
}

bool is_space_separator(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool is_printable(char32_t c) {
    if (c < 0x80) {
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
    return c >= 0x300 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

}  // namespace vornlib::codec::unicode
