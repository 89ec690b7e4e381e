/*
 * Converts between binary numbers and their text for the codec. The writer's helpers format
 * integers with std::to_chars and append integer or float text to a string. The reader's helpers
 * turn number tokens into a double or a typed integer and report a Failure, whose text message()
 * supplies. classify sends tokens with a fraction, an exponent or a name to to_double, and sends
 * plain digit runs to its own signed 64-bit accumulator. store_integer, load_signed and
 * load_unsigned move 8-, 16-, 32- or 64-bit integers through untyped memory, and narrow rounds a
 * double to a float.
 */
#include "codec/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace vornlib::codec::numbers {

char* format_integer(char* buffer, std::int64_t value) {
    // The caller must provide 24 bytes. The longest text, "-9223372036854775808", is 20
    // characters, and no terminator is written. The returned pointer is the end of the text.
    return std::to_chars(buffer, buffer + 24, value).ptr;
}

char* format_integer(char* buffer, std::uint64_t value) {
    return std::to_chars(buffer, buffer + 24, value).ptr;
}

void append_float(std::string& out, double value) {
    char buffer[max_number_text];
    out.append(buffer, format_float(buffer, value));
}

void append_float(std::string& out, float value) {
    char buffer[max_number_text];
    out.append(buffer, format_float(buffer, value));
}

void append_float_for_message(std::string& out, double value) {
    if (std::isinf(value)) {
        // Only infinities get the short message form. NaN and finite values take the writer's text
        // through append_float.
        out.append(value > 0 ? "inf" : "-inf");
    } else {
        append_float(out, value);
    }
}

void append_integer(std::string& out, std::int64_t value) {
    char buffer[24];
    out.append(buffer, format_integer(buffer, value));
}

void append_integer(std::string& out, std::uint64_t value) {
    char buffer[24];
    out.append(buffer, format_integer(buffer, value));
}

std::string_view message(Failure failure) {
    switch (failure) {
        case Failure::hex:
            return "error parsing hex";
        case Failure::too_large:
            return "error parsing number: too large";
        case Failure::integer:
            return "error parsing integer";
        case Failure::none:
            break;
    }
    // Failure::none has no message, so this returns an empty view.
    return {};
}

namespace {

bool is_hex(std::string_view body) {
    // The size test requires at least one digit after the prefix. A lone "0x" is not treated as
    // hexadecimal and goes on to the decimal path.
    return body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
}

Failure parse_hex(std::string_view digits, std::uint32_t& value) {
    std::uint64_t v = 0;
    for (char c : digits) {
        // This relies on every character being a hex digit, as the parser's hex tokens are. OR-ing
        // with 0x20 lowercases 'A'..'F'.
        const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        v = v * 16 + digit;
        // Checking after every digit keeps v below 16 * 0xFFFFFFFF + 16, so the 64-bit value never
        // wraps. For example, "100000000" reaches 2^32 at its ninth digit and fails.
        if (v > 0xFFFFFFFFu) {
            return Failure::hex;
        }
    }
    value = static_cast<std::uint32_t>(v);
    return Failure::none;
}

// Decides whether a decimal that std::from_chars found out of range overflowed (its leading digit
// stands at a power of ten of at least 0) or underflowed.
bool overflows(std::string_view body) {
    std::size_t i = 0;
    long long leading = 0;  // power of ten of the first non-zero digit, before the exponent
    bool seen_digit = false;
    long long integer_digits = 0;
    for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
        if (seen_digit || body[i] != '0') {
            seen_digit = true;
            ++integer_digits;
        }
    }
    if (seen_digit) {
        // Leading zeros are skipped, so in "00123" the first non-zero digit stands at 10^2.
        leading = integer_digits - 1;
    } else if (i < body.size() && body[i] == '.') {
        ++i;
        long long zeros = 0;
        while (i < body.size() && body[i] == '0') {
            ++zeros;
            ++i;
        }
        // Example: in "0.0001e-320" three zeros follow the point, so leading is -4, the exponent
        // is -320, and the sum is negative: an underflow.
        leading = -(zeros + 1);
    }
    while (i < body.size() && body[i] != 'e' && body[i] != 'E') {
        ++i;
    }
    long long exponent = 0;
    if (i < body.size()) {
        ++i;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            negative = body[i] == '-';
            ++i;
        }
        for (; i < body.size(); ++i) {
            // Capping the accumulation keeps it from overflowing long long on very long exponents.
            // Past the cap the result is already decided, because leading is bounded by the
            // token's length.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (body[i] - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Example: in "123e306", leading is 2 and the exponent is 306, so the sum is 308 >= 0: an
    // overflow.
    return leading + exponent >= 0;
}

}  // namespace

Failure to_double(std::string_view token, double& value) {
    bool negative = false;
    std::string_view body = token;
    // The sign is stripped first so that the names, hex and std::from_chars (which rejects a
    // leading '+') all see an unsigned body.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // The sign is dropped for NaN, so "-NaN" gives the same quiet NaN.
    if (body == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return Failure::none;
    }
    if (body == "Infinity") {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        return Failure::none;
    }
    if (is_hex(body)) {
        std::uint32_t v = 0;
        if (Failure failure = parse_hex(body.substr(2), v); failure != Failure::none) {
            return failure;
        }
        value = negative ? -static_cast<double>(v) : static_cast<double>(v);
        return Failure::none;
    }
    double v = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), v);
    if (result.ec == std::errc::result_out_of_range) {
        if (overflows(body)) {
            return Failure::too_large;
        }
        // An underflow becomes zero, and the sign is still applied below, so "-1e-400" gives -0.0.
        v = 0;
    }
    value = negative ? -v : v;
    return Failure::none;
}

Failure classify(std::string_view token, Untyped& value) {
    bool negative = false;
    std::string_view body = token;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (is_hex(body)) {
        std::uint32_t v = 0;
        if (Failure failure = parse_hex(body.substr(2), v); failure != Failure::none) {
            return failure;
        }
        value.is_integer = true;
        value.integer = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
        return Failure::none;
    }
    // The whole token is passed on, sign included, so to_double applies the sign itself.
    if (body.find_first_of(".eE") != std::string_view::npos || body == "Infinity" ||
        body == "NaN") {
        value.is_integer = false;
        return to_double(token, value.floating);
    }
    // Digits only. Accumulate negatively so that the most negative value fits.
    std::int64_t v = 0;
    for (char c : body) {
        const int digit = c - '0';
        // This tests v * 10 - digit >= min without overflowing. Integer division truncates toward
        // zero, which rounds this negative quotient up, giving the exact bound.
        if (v < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            return Failure::integer;
        }
        v = v * 10 - digit;
    }
    if (!negative) {
        // Example: "9223372036854775808" accumulates exactly to the minimum. It is accepted with
        // '-' and rejected without one, because its positive value does not fit.
        if (v == std::numeric_limits<std::int64_t>::min()) {
            return Failure::integer;
        }
        v = -v;
    }
    value.is_integer = true;
    value.integer = v;
    return Failure::none;
}

namespace {

template <typename I>
I saturate(double value) {
    // NaN has no integer value, so it is stored as 0.
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are powers of two and so exact as doubles.
    constexpr double above = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
    // The comparison uses max + 1 because max itself, for example 2^63 - 1, would round up to 2^63
    // as a double. Values at or past that limit then clamp instead of converting out of range.
    if (value >= above) {
        return std::numeric_limits<I>::max();
    }
    // For unsigned types the minimum is 0, so every negative value, and zero itself, stores 0.
    if (value <= static_cast<double>(std::numeric_limits<I>::min())) {
        return std::numeric_limits<I>::min();
    }
    return static_cast<I>(value);  // truncates toward zero
}

template <typename I>
void store(void* target, double value) {
    const I v = saturate<I>(value);
    std::memcpy(target, &v, sizeof v);
}

template <typename I>
I load(const void* source) {
    I v;
    std::memcpy(&v, source, sizeof v);
    return v;
}

}  // namespace

void store_integer(void* target, unsigned bits, bool is_signed, double value) {
    switch (bits) {
        case 8:
            return is_signed ? store<std::int8_t>(target, value)
                             : store<std::uint8_t>(target, value);
        case 16:
            return is_signed ? store<std::int16_t>(target, value)
                             : store<std::uint16_t>(target, value);
        case 32:
            return is_signed ? store<std::int32_t>(target, value)
                             : store<std::uint32_t>(target, value);
        // Any width other than 8, 16 or 32 is stored as 64 bits; the loads below do the same.
        default:
            return is_signed ? store<std::int64_t>(target, value)
                             : store<std::uint64_t>(target, value);
    }
}

std::int64_t load_signed(const void* source, unsigned bits) {
    switch (bits) {
        case 8:
            return load<std::int8_t>(source);
        case 16:
            return load<std::int16_t>(source);
        case 32:
            return load<std::int32_t>(source);
        default:
            return load<std::int64_t>(source);
    }
}

std::uint64_t load_unsigned(const void* source, unsigned bits) {
    switch (bits) {
        case 8:
            return load<std::uint8_t>(source);
        case 16:
            return load<std::uint16_t>(source);
        case 32:
            return load<std::uint32_t>(source);
        default:
            return load<std::uint64_t>(source);
    }
}

float narrow(double value) {
    // Converting a finite double beyond float's range is undefined in C++; round by hand there.
    constexpr double largest = std::numeric_limits<float>::max();
    // Halfway between the largest float and 2^128: from here on, the nearest float is infinity.
    constexpr double halfway = 340282356779733661637539395458142568448.0;
    // NaN and the infinities skip this branch and convert directly, which is defined for them.
    if (std::isfinite(value) && std::fabs(value) > largest) {
        // Example: a value just above the largest float but below halfway rounds down to float's
        // maximum; at halfway or beyond it becomes infinity.
        const float magnitude = std::fabs(value) >= halfway ? std::numeric_limits<float>::infinity()
                                                            : std::numeric_limits<float>::max();
        return value < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(value);
}

}  // namespace vornlib::codec::numbers
