/*
 * Turns doubles, vectors and column-major matrices into compact JSON5 text appended to a caller's
 * string. append_vec3 and append_mat4 only add brackets and commas around append_number, which
 * uses integer arithmetic on millionths for ordinary magnitudes and printf formatting for large
 * ones.
 */
#include "json_writer.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace example::json {

namespace {

// Collects digits least significant first, then appends them reversed; min_digits pads with
// leading zeros, and 24 places hold any 64-bit value.
void append_digits(std::string& out, std::uint64_t value, int min_digits) {
    char digits[24];
    int count = 0;
    while (value != 0 || count < min_digits) {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    while (count > 0) {
        out += digits[--count];
    }
}

}  // namespace

void append_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (std::fabs(value) >= 1e9) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        out += text;
        return;
    }
    // Fixed point in millionths, written with integer arithmetic: commands carry thousands of
    // numbers in every frame. Below 10^9 the millionths stay below 2^53, where a double holds
    // every integer.
    constexpr std::uint64_t unit = 1'000'000;
    const auto scaled = static_cast<std::uint64_t>(std::llround(std::fabs(value) * unit));
    // Anything that rounds to zero millionths, such as -0.0000001, is written as 0 with no sign.
    if (scaled == 0) {
        out += '0';
        return;
    }
    if (value < 0) {
        out += '-';
    }
    append_digits(out, scaled / unit, 1);
    std::uint64_t fraction = scaled % unit;
    if (fraction != 0) {
        // Trailing zeros are dropped while leading ones are kept: 0.05 gives 50000 millionths,
        // reduced to 5 with two digits, so "0.05".
        int digits = 6;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out += '.';
        append_digits(out, fraction, digits);
    }
}

void append_vec3(std::string& out, const Vec3& v) {
    out += '[';
    append_number(out, v.x);
    out += ',';
    append_number(out, v.y);
    out += ',';
    append_number(out, v.z);
    out += ']';
}

void append_mat4(std::string& out, const Mat4& m) {
    out += '[';
    for (int c = 0; c < 4; ++c) {
        out += c == 0 ? "[" : ",[";
        for (int r = 0; r < 4; ++r) {
            if (r != 0) {
                out += ',';
            }
            append_number(out, m.at(r, c));
        }
        out += ']';
    }
    out += ']';
}

}  // namespace example::json
