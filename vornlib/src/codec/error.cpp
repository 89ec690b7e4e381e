/*
 * Renders a codec error as its message in quoted, escaped form. append_quoted walks the text one
 * UTF-8 sequence at a time, escaping quotes, backslash, newline, carriage return and tab, and
 * writing other unprintable or combining characters as hex escapes. debug wraps the result in
 * Message(...), and stop_text returns that same text.
 */
#include <cstdio>

#include "codec/quote.hpp"
#include "codec/unicode.hpp"
#include "vornlib/codec.hpp"

namespace vornlib::codec {

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* start = p;
        // Messages carry text from the reader, which is UTF-8; anything else shows as U+FFFD.
        const std::size_t length = unicode::sequence_length(static_cast<unsigned char>(*p));
        // A lead byte that needs more bytes than remain, or a malformed sequence, gives U+FFFD and
        // moves on by one byte only, so the next byte is tried as a fresh start.
        if (length > static_cast<std::size_t>(end - p) ||
            unicode::find_invalid_utf8(std::string_view(p, length)) != unicode::npos) {
            out.append("\uFFFD");
            ++p;
            continue;
        }
        // decode moves p past the sequence, which is why the escape cases can continue at once and
        // start..p holds the original bytes.
        const char32_t c = unicode::decode(p);
        switch (c) {
            case '"':
                out.append("\\\"");
                continue;
            case '\'':
                out.append("\\'");
                continue;
            case '\\':
                out.append("\\\\");
                continue;
            case '\n':
                out.append("\\n");
                continue;
            case '\r':
                out.append("\\r");
                continue;
            case '\t':
                out.append("\\t");
                continue;
            default:
                break;
        }
        if (unicode::is_printable(c) && !(c >= 0x80 && unicode::is_grapheme_extend(c))) {
            out.append(start, p);
        } else {
            char buffer[16];
            // The largest code point, 0x10FFFF, needs ten characters plus the terminator, which
            // fits in 16.
            const int n = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    out.push_back('"');
}

std::string Error::debug() const {
    std::string out = "Message(";
    append_quoted(out, message_);
    out.push_back(')');
    return out;
}

std::string stop_text(const Error& error) {
    return error.debug();
}

}  // namespace vornlib::codec
