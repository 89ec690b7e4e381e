// Stage one of the reader: the JSON5 grammar, building the tape (see tape.hpp).
//
// The parser is predictive: the first character of each token decides which rule is tried, and a
// failed token is never retried as something else. For the syntax error it keeps the furthest
// position where a rule failed and the names of the rules that failed there. Tokens (strings,
// numbers, identifiers, `null`, booleans, comments) fail as a whole at their first character, so
// an error inside a string points at its opening quote. Where only punctuation was possible (a
// colon, a comma, a closing bracket), no rule name applies; the message then names the token that
// stands there instead ("unexpected number"), if any.

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "codec/tape.hpp"
#include "codec/unicode.hpp"
#include "codec/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornlib::codec {

namespace {

// Rule names that syntax errors print, in the order they are listed: EOI first, then the others
// in ASCII order.
enum Rule : std::uint32_t {
    rule_eoi = 1u << 0,
    rule_comment = 1u << 1,
    rule_array = 1u << 2,
    rule_boolean = 1u << 3,
    rule_identifier = 1u << 4,
    rule_null = 1u << 5,
    rule_number = 1u << 6,
    rule_object = 1u << 7,
    rule_string = 1u << 8,
};
constexpr std::string_view rule_names[] = {"EOI",  "COMMENT", "array",  "boolean", "identifier",
                                           "null", "number",  "object", "string"};
constexpr std::uint32_t value_rules =
    rule_array | rule_boolean | rule_null | rule_number | rule_object | rule_string;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
unsigned hex_value(char c) {
    return is_digit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
}

// The code unit that the four hex digits from `p` on write; false when they are not four hex
// digits. The caller makes sure that four characters are there.
bool read_hex4(const char* p, char32_t& u) {
    u = 0;
    for (int i = 0; i < 4; ++i) {
        if (!is_hex_digit(p[i])) {
            return false;
        }
        u = (u << 4) | hex_value(p[i]);
    }
    return true;
}

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
bool is_line_separator_at(const char* p, const char* end) {
    return end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xE2 &&
           static_cast<unsigned char>(p[1]) == 0x80 &&
           (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9);
}

// The first byte at or after `p` that can end a run of plain string characters: the closing quote,
// a backslash, a line break, or 0xE2 (which may begin U+2028 or U+2029). Long strings, such as
// base64 payloads, are scanned here sixteen bytes at a time.
[[gnu::always_inline]] inline const char* scan_string(const char* p, const char* end, char quote) {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8(quote);
    const __m128i backslashes = _mm_set1_epi8('\\');
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i feeds = _mm_set1_epi8('\n');
    const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    auto special = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i m = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, returns), _mm_cmpeq_epi8(v, feeds)),
                         _mm_cmpeq_epi8(v, e2)));
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    };
    // Most strings are keys and names that end within sixteen bytes.
    if (end - p >= 16) {
        if (const unsigned mask = special(p); mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 16;
    }
    while (end - p >= 64) {
        const unsigned a = special(p);
        const unsigned b = special(p + 16);
        const unsigned c = special(p + 32);
        const unsigned d = special(p + 48);
        if ((a | b | c | d) != 0) {
            const std::uint64_t mask =
                a | (b << 16) | (std::uint64_t{c} << 32) | (std::uint64_t{d} << 48);
            return p + __builtin_ctzll(mask);
        }
        p += 64;
    }
    while (end - p >= 16) {
        if (const unsigned mask = special(p); mask != 0) {
            return p + __builtin_ctz(mask);
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == static_cast<unsigned char>(quote) || c == '\\' || c == '\r' || c == '\n' ||
            c == 0xE2) {
            return p;
        }
    }
    return end;
}

class Parser {
  public:
    Parser(std::string_view text, Tape& tape)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), tape_(tape) {}

    bool text() {
        skip_space();
        if (!value()) {
            return false;
        }
        skip_space();
        if (p_ != end_) {
            expect(p_, rule_eoi);
            return false;
        }
        return true;
    }

    Error error() const;

  private:
    // Notes that the rules `rules` failed at `at` (rules of 0: only punctuation was possible).
    void expect(const char* at, std::uint32_t rules) {
        if (far_ == nullptr || at > far_) {
            far_ = at;
            expected_ = rules;
        } else if (at == far_) {
            expected_ |= rules;
        }
    }

    [[gnu::always_inline]] Node& push(NodeType type) {
        return tape_.nodes.emplace_back(Node{type});
    }

    std::uint32_t offset(const char* p) const { return static_cast<std::uint32_t>(p - begin_); }

    // Appends the character that a \u escape names; an escape that names a surrogate marks the
    // string instead (Node::bad_escape).
    void append_escaped(char32_t u, bool& bad_escape) {
        if (unicode::is_scalar_value(u)) {
            unicode::encode(u, tape_.arena);
        } else {
            bad_escape = true;
        }
    }

    // The string node of a token whose characters run from `raw` to `p_`: those characters as they
    // stand when nothing was escaped, else the arena from `arena_start` on, completed by the plain
    // characters from `run`.
    void push_string(const char* raw, const char* run, std::size_t arena_start, bool decoded,
                     bool bad_escape) {
        Node& node = push(NodeType::string);
        if (decoded) {
            std::string& arena = tape_.arena;
            arena.append(run, p_);
            node.flags = Node::decoded | (bad_escape ? Node::bad_escape : 0);
            node.offset_or_end = static_cast<std::uint32_t>(arena_start);
            node.length_or_count = static_cast<std::uint32_t>(arena.size() - arena_start);
        } else {
            node.offset_or_end = offset(raw);
            node.length_or_count = static_cast<std::uint32_t>(p_ - raw);
        }
    }

    // Compact texts have no white space at all: decide that inline, walk it out of line.
    void skip_space() {
        if (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c > ' ' && c != '/' && c < 0x80) {
                return;
            }
            skip_space_and_comments();
        }
    }
    void skip_space_and_comments();
    bool value();
    bool container(bool is_object);
    bool key();
    bool string();
    // A string with escapes, line continuations, or a character that may be a line separator.
    [[gnu::noinline]] bool escaped_string();
    bool identifier();
    bool number();
    // A number node that holds its token, from `start` to `end`.
    bool push_token(const char* start, const char* end) {
        Node& node = push(NodeType::number);
        node.offset_or_end = offset(start);
        node.length_or_count = static_cast<std::uint32_t>(end - start);
        p_ = end;
        return true;
    }
    bool word(std::string_view word, NodeType type, Rule rule);
    std::uint32_t rule_standing_at(const char* p) const;

    const char* begin_;
    const char* p_;
    const char* end_;
    Tape& tape_;
    const char* far_ = nullptr;
    std::uint32_t expected_ = 0;
    bool too_deep_ = false;
    int depth_ = 0;
};

void Parser::skip_space_and_comments() {
    while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
            ++p_;
        } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '/') {
            p_ += 2;
            while (p_ != end_ && *p_ != '\n' && *p_ != '\r' && !is_line_separator_at(p_, end_)) {
                ++p_;
            }
        } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '*') {
            const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
            const std::size_t close = rest.find("*/");
            if (close == std::string_view::npos) {
                expect(p_, rule_comment);
                return;
            }
            p_ = rest.data() + close + 2;
        } else if (c >= 0x80) {
            const char* q = p_;
            const char32_t u = unicode::decode(q);
            if (u == 0xA0 || u == 0xFEFF || u == 0x2028 || u == 0x2029 ||
                unicode::is_space_separator(u)) {
                p_ = q;
            } else {
                return;
            }
        } else {
            return;
        }
    }
}

bool Parser::value() {
    if (p_ == end_) {
        expect(p_, value_rules);
        return false;
    }
    switch (*p_) {
        case '{':
            return container(true);
        case '[':
            return container(false);
        case '"':
        case '\'':
            return string();
        case 't':
            return word("true", NodeType::boolean_true, rule_boolean);
        case 'f':
            return word("false", NodeType::boolean_false, rule_boolean);
        case 'n':
            return word("null", NodeType::null, rule_null);
        case '+':
        case '-':
        case '.':
        case 'I':
        case 'N':
            return number();
        default:
            if (is_digit(*p_)) {
                return number();
            }
            expect(p_, value_rules);
            return false;
    }
}

bool Parser::container(bool is_object) {
    if (depth_ == max_depth) {
        too_deep_ = true;
        return false;
    }
    ++depth_;
    const std::size_t index = tape_.nodes.size();
    push(is_object ? NodeType::object : NodeType::array);
    const char close = is_object ? '}' : ']';
    ++p_;
    skip_space();
    std::uint32_t count = 0;
    for (;;) {
        if (p_ != end_ && *p_ == close) {
            ++p_;
            break;
        }
        if (is_object) {
            if (!key()) {
                return false;
            }
            skip_space();
            if (p_ == end_ || *p_ != ':') {
                expect(p_, 0);
                return false;
            }
            ++p_;
            skip_space();
        }
        if (!value()) {
            return false;
        }
        ++count;
        skip_space();
        if (p_ != end_ && *p_ == ',') {
            ++p_;
            skip_space();
        } else if (p_ != end_ && *p_ == close) {
            ++p_;
            break;
        } else {
            expect(p_, 0);
            return false;
        }
    }
    --depth_;
    Node& node = tape_.nodes[index];
    node.offset_or_end = static_cast<std::uint32_t>(tape_.nodes.size());
    node.length_or_count = count;
    return true;
}

bool Parser::key() {
    if (p_ != end_) {
        if (*p_ == '"' || *p_ == '\'') {
            return string();
        }
        if (*p_ == '\\') {
            return identifier();
        }
        const char* q = p_;
        if (unicode::is_identifier_start(unicode::decode(q))) {
            return identifier();
        }
    }
    expect(p_, rule_identifier | rule_string);
    return false;
}

bool Parser::string() {
    const char* start = p_;
    // Most strings are a run of plain characters: a view of the text.
    if (const char* close = scan_string(p_ + 1, end_, *p_); close != end_ && *close == *start) {
        Node& node = push(NodeType::string);
        node.offset_or_end = offset(start + 1);
        node.length_or_count = static_cast<std::uint32_t>(close - start - 1);
        p_ = close + 1;
        return true;
    }
    return escaped_string();
}

bool Parser::escaped_string() {
    const char* start = p_;
    const char quote = *p_;
    std::string& arena = tape_.arena;
    const std::size_t arena_start = arena.size();
    bool decoded = false;
    bool bad_escape = false;
    auto fail = [&] {
        arena.resize(arena_start);
        p_ = start;
        expect(start, rule_string);
        return false;
    };
    ++p_;
    const char* run = p_;  // plain characters not yet copied to the arena
    for (;;) {
        p_ = scan_string(p_, end_, quote);
        if (p_ == end_) {
            return fail();
        }
        const char c = *p_;
        if (c == quote) {
            break;
        }
        if (c == '\n' || c == '\r' || is_line_separator_at(p_, end_)) {
            return fail();
        }
        if (c != '\\') {
            ++p_;  // 0xE2 leading some other character
            continue;
        }
        decoded = true;
        arena.append(run, p_);
        ++p_;
        if (p_ == end_) {
            return fail();
        }
        const char e = *p_;
        switch (e) {
            case '\'':
            case '"':
            case '\\':
                arena.push_back(e);
                ++p_;
                break;
            case 'b':
                arena.push_back('\b');
                ++p_;
                break;
            case 'f':
                arena.push_back('\f');
                ++p_;
                break;
            case 'n':
                arena.push_back('\n');
                ++p_;
                break;
            case 'r':
                arena.push_back('\r');
                ++p_;
                break;
            case 't':
                arena.push_back('\t');
                ++p_;
                break;
            case 'v':
                arena.push_back('\v');
                ++p_;
                break;
            case '0':
                arena.push_back('\0');
                ++p_;
                break;
            case 'x':
                if (end_ - p_ < 3 || !is_hex_digit(p_[1]) || !is_hex_digit(p_[2])) {
                    return fail();
                }
                unicode::encode((hex_value(p_[1]) << 4) | hex_value(p_[2]), arena);
                p_ += 3;
                break;
            case 'u': {
                char32_t u = 0;
                if (end_ - p_ < 5 || !read_hex4(p_ + 1, u)) {
                    return fail();
                }
                append_escaped(u, bad_escape);
                p_ += 5;
                break;
            }
            case '\n':
                ++p_;
                break;  // line continuation
            case '\r':
                ++p_;
                if (p_ != end_ && *p_ == '\n') {
                    ++p_;
                }
                break;
            default:
                if (is_digit(e)) {
                    return fail();
                }
                if (is_line_separator_at(p_, end_)) {
                    p_ += 3;
                } else {
                    const std::size_t length =
                        unicode::sequence_length(static_cast<unsigned char>(e));
                    arena.append(p_, length);
                    p_ += length;
                }
                break;
        }
        run = p_;
    }
    push_string(start + 1, run, arena_start, decoded, bad_escape);
    ++p_;  // the closing quote
    return true;
}

bool Parser::identifier() {
    const char* start = p_;
    std::string& arena = tape_.arena;
    const std::size_t arena_start = arena.size();
    bool decoded = false;
    bool bad_escape = false;
    bool first = true;
    const char* run = p_;
    while (p_ != end_) {
        if (*p_ == '\\') {
            char32_t u = 0;
            if (end_ - p_ < 6 || p_[1] != 'u' || !read_hex4(p_ + 2, u)) {
                arena.resize(arena_start);
                p_ = start;
                expect(start, rule_identifier);
                return false;
            }
            decoded = true;
            arena.append(run, p_);
            append_escaped(u, bad_escape);
            p_ += 6;
            run = p_;
        } else {
            const char* q = p_;
            const char32_t u = unicode::decode(q);
            if (!(first ? unicode::is_identifier_start(u) : unicode::is_identifier_part(u))) {
                break;
            }
            p_ = q;
        }
        first = false;
    }
    push_string(start, run, arena_start, decoded, bad_escape);
    return true;
}

bool Parser::number() {
    const char* start = p_;
    const char* q = p_;
    auto rest_starts_with = [&](std::string_view word) {
        return static_cast<std::size_t>(end_ - q) >= word.size() &&
               std::memcmp(q, word.data(), word.size()) == 0;
    };
    // The digits of a decimal literal's integer part and fraction, as one integer (which wraps
    // beyond 19 digits), read up to eight at a time, and one by one near the end of the text.
    static constexpr std::uint32_t powers_of_ten[] = {1,      10,      100,      1000,     10000,
                                                      100000, 1000000, 10000000, 100000000};
    std::uint64_t digits = 0;
    auto read_digits = [&]() __attribute__((always_inline)) {
        const char* first = q;
        while (end_ - q >= 8) {
            const std::uint64_t word = words::load(q);
            const int count = words::leading_digits(word);
            if (count == 0) {
                return static_cast<int>(q - first);
            }
            digits = digits * powers_of_ten[count] + words::leading_digit_value(word, count);
            q += count;
            if (count < 8) {
                return static_cast<int>(q - first);
            }
        }
        for (; q != end_ && is_digit(*q); ++q) {
            digits = digits * 10 + static_cast<unsigned>(*q - '0');
        }
        return static_cast<int>(q - first);
    };
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') {
        ++q;
    }
    int count = 0;  // digits in `digits`
    if (q != end_ && *q >= '1' && *q <= '9') {
        count = read_digits();  // the most common start: a decimal literal's integer part
    } else if (q != end_ && *q == '0') {
        if (end_ - q >= 3 && (q[1] | 0x20) == 'x' && is_hex_digit(q[2])) {
            q += 2;
            while (q != end_ && is_hex_digit(*q)) {
                ++q;
            }
            return push_token(start, q);
        }
        ++q;
        count = 1;
    } else if (rest_starts_with("Infinity")) {
        return push_token(start, q + 8);
    } else if (rest_starts_with("NaN")) {
        return push_token(start, q + 3);
    } else if (q == end_ || *q != '.') {
        expect(start, rule_number);
        return false;
    }
    // A decimal literal, whose integer part, if any, has been read.
    bool integer_form = true;
    int scale = 0;  // the value is digits · 10^scale
    if (q != end_ && *q == '.') {
        integer_form = false;
        ++q;
        const int fraction = read_digits();
        if (fraction == 0 && count == 0) {
            expect(start, rule_number);
            return false;
        }
        count += fraction;
        scale = -fraction;
    }
    if (q != end_ && (*q | 0x20) == 'e') {
        const char* e = q + 1;
        const bool negative_exponent = e != end_ && *e == '-';
        if (e != end_ && (*e == '+' || *e == '-')) {
            ++e;
        }
        if (e != end_ && is_digit(*e)) {
            integer_form = false;
            int exponent = 0;
            for (q = e; q != end_ && is_digit(*q); ++q) {
                exponent = std::min(exponent * 10 + (*q - '0'), 100000);
            }
            scale += negative_exponent ? -exponent : exponent;
        }
    }
    // Exact digits and an exact power of ten make one correctly rounded operation: the value is
    // kept in the tape. Other numbers are converted from their token when they are read.
    constexpr std::uint64_t exact_integers = std::uint64_t{1} << 53;
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (count > 19 || digits > exact_integers || scale < -22 || scale > 22) {
        return push_token(start, q);
    }
    const auto mantissa = static_cast<double>(digits);
    const double value = scale < 0 ? mantissa / powers[-scale] : mantissa * powers[scale];
    Node& node = push(NodeType::number);
    node.flags = Node::converted | (integer_form ? Node::integer_form : 0);
    node.set_number(negative ? -value : value);
    p_ = q;
    return true;
}

bool Parser::word(std::string_view word, NodeType type, Rule rule) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
        expect(p_, rule);
        return false;
    }
    push(type);
    p_ += word.size();
    return true;
}

std::uint32_t Parser::rule_standing_at(const char* p) const {
    if (p == end_) {
        return 0;
    }
    const std::string_view rest(p, static_cast<std::size_t>(end_ - p));
    switch (*p) {
        case '"':
        case '\'':
            return rule_string;
        case '{':
            return rule_object;
        case '[':
            return rule_array;
        case '+':
        case '-':
        case '.':
            return rule_number;
        default:
            break;
    }
    if (is_digit(*p) || rest.starts_with("Infinity") || rest.starts_with("NaN")) {
        return rule_number;
    }
    if (rest.starts_with("true") || rest.starts_with("false")) {
        return rule_boolean;
    }
    if (rest.starts_with("null")) {
        return rule_null;
    }
    const char* q = p;
    if (*p == '\\' || unicode::is_identifier_start(unicode::decode(q))) {
        return rule_identifier;
    }
    return 0;
}

std::string list_rules(std::uint32_t rules) {
    std::string_view names[std::size(rule_names)];
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(rule_names); ++i) {
        if (rules & (1u << i)) {
            names[count++] = rule_names[i];
        }
    }
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out.append(count == 2 ? " or " : i + 1 == count ? ", or " : ", ");
        }
        out.append(names[i]);
    }
    return out;
}

std::string syntax_error(std::string_view text, std::size_t position, std::uint32_t expected,
                         std::uint32_t unexpected) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t line_end = text.find('\n', line_start);
    const bool has_break = line_end != std::string_view::npos;
    if (!has_break) {
        line_end = text.size();
    }
    // Positions never fall on a line break (the parser skips them as white space), so the line
    // is shown without its terminator; a carriage return before the line feed belongs to it.
    std::size_t end = line_end;
    if (has_break && end > line_start && text[end - 1] == '\r') {
        --end;
    }
    const std::string_view shown = text.substr(line_start, end - line_start);
    std::string marker;
    std::size_t column = 1;
    for (std::size_t i = line_start; i < position; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            marker.push_back(text[i] == '\t' ? '\t' : ' ');
            ++column;
        }
    }
    const std::string number = std::to_string(line);
    const std::string pad(number.size(), ' ');
    std::string expectation;
    if (expected != 0 && unexpected != 0) {
        expectation = "unexpected " + list_rules(unexpected) + "; expected " + list_rules(expected);
    } else if (expected != 0) {
        expectation = "expected " + list_rules(expected);
    } else if (unexpected != 0) {
        expectation = "unexpected " + list_rules(unexpected);
    } else {
        expectation = "unknown parsing error";
    }
    return pad + "--> " + number + ":" + std::to_string(column) + "\n" + pad + " |\n" + number +
           " | " + std::string(shown) + "\n" + pad + " | " + marker + "^---\n" + pad + " |\n" +
           pad + " = " + expectation;
}

Error Parser::error() const {
    if (too_deep_) {
        return Error("nesting deeper than " + std::to_string(max_depth) + " arrays and objects");
    }
    const std::uint32_t unexpected = expected_ == 0 ? rule_standing_at(far_) : 0;
    return Error(syntax_error(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)),
                              static_cast<std::size_t>(far_ - begin_), expected_, unexpected));
}

}  // namespace

std::optional<Error> parse(std::string_view text, Tape& tape) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Error("text longer than " +
                     std::to_string(std::numeric_limits<std::uint32_t>::max()) + " bytes");
    }
    if (const std::size_t invalid = unicode::find_invalid_utf8(text); invalid != unicode::npos) {
        return Error("invalid UTF-8 at byte " + std::to_string(invalid));
    }
    tape.text = text;
    tape.nodes.clear();
    tape.arena.clear();
    Parser parser(text, tape);
    if (!parser.text()) {
        return parser.error();
    }
    return std::nullopt;
}

}  // namespace vornlib::codec
