#pragma once

// UTF-8 and the Unicode character classes that the grammar and the error texts use. Classes come
// from ICU; ASCII is answered inline because almost every protocol text is ASCII.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vornlib/utf8.hpp"

namespace vornlib::codec::unicode {

using vornlib::find_invalid_utf8;
/// What find_invalid_utf8 answers for well-formed text.
inline constexpr std::size_t npos = std::string_view::npos;

/// Decodes one scalar value at `p` of well-formed UTF-8 and advances `p` past it.
inline char32_t decode(const char*& p) {
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    auto continuation = [&](int i) {
        return static_cast<char32_t>(static_cast<unsigned char>(p[i]) & 0x3F);
    };
    char32_t c;
    if (b0 < 0xE0) {
        c = (static_cast<char32_t>(b0 & 0x1F) << 6) | continuation(1);
        p += 2;
    } else if (b0 < 0xF0) {
        c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (continuation(1) << 6) | continuation(2);
        p += 3;
    } else {
        c = (static_cast<char32_t>(b0 & 0x07) << 18) | (continuation(1) << 12) |
            (continuation(2) << 6) | continuation(3);
        p += 4;
    }
    return c;
}

/// Number of bytes of the UTF-8 sequence that starts with `lead`.
inline std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

inline bool is_scalar_value(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

/// Appends the UTF-8 form of the scalar value `c`.
inline void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

/// Letters (Lu, Ll, Lt, Lm, Lo, Nl), `$` and `_`: what may begin an identifier key.
bool is_identifier_start(char32_t c);
/// An identifier start, a nonspacing mark (Mn), a diacritic, a decimal digit (Nd), connector
/// punctuation (Pc), U+200C or U+200D.
bool is_identifier_part(char32_t c);
/// A space separator (Zs).
bool is_space_separator(char32_t c);
/// Neither a control, format, surrogate, private-use or unassigned character nor a line, paragraph
/// or space separator other than U+0020.
bool is_printable(char32_t c);
/// Extends the preceding grapheme cluster (combining marks and the like).
bool is_grapheme_extend(char32_t c);

}  // namespace vornlib::codec::unicode
