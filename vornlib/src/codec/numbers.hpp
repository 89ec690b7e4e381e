#pragma once

// Number texts: the writer's float and integer forms, and the reader's conversion of number tokens.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornlib::codec::numbers {

/// Room for any number text below: the longest is the smallest 64-bit subnormal, positionally.
inline constexpr std::size_t max_number_text = 400;
/// Room for formatting any 32-bit float: its text has 48 bytes at most (`-0.` and 45 digits), and
/// the digits are moved in whole words that may reach past the text's end.
inline constexpr std::size_t max_float32_text = 80;

/// The shortest decimal that reads back to `value` in its own precision, in positional notation:
/// `Infinity`, `-Infinity`, `NaN`, and `0` for negative zero. Writes to `buffer` (at least
/// `max_number_text` bytes, `max_float32_text` for a float) and returns the end of the text.
char* format_float(char* buffer, double value);
char* format_float(char* buffer, float value);
/// The same text, with the digits that std::to_chars finds: the general path, which 64-bit values
/// take when they are not short, and which the 32-bit path above matches for every value.
char* format_float_by_library(char* buffer, float value);
char* format_integer(char* buffer, std::int64_t value);
char* format_integer(char* buffer, std::uint64_t value);

/// The same, appended to a string.
void append_float(std::string& out, double value);
void append_float(std::string& out, float value);
/// The same for a 64-bit value, with infinities as `inf` and `-inf` (how error texts show them).
void append_float_for_message(std::string& out, double value);

void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);

/// Why a number token could not be converted; the message texts are the reader's.
enum class Failure : std::uint8_t { none, hex, too_large, integer };
std::string_view message(Failure failure);

/// Converts a number token of the grammar to a 64-bit float: NaN and infinities by name,
/// hexadecimal as an unsigned 32-bit value (negated for `-`), decimals to the nearest float by
/// std::from_chars. Fails for hexadecimal above 32 bits and for decimals that overflow (underflow
/// gives zero). (The parser converts the decimals whose digits and power of ten are exact doubles
/// itself, to the same values.)
Failure to_double(std::string_view token, double& value);

/// A number token taken by its form, as values of unknown keys and error messages take it.
struct Untyped {
    bool is_integer = false;
    std::int64_t integer = 0;
    double floating = 0;
};
Failure classify(std::string_view token, Untyped& value);

/// `value` truncated toward zero and clamped to the range of a `bits`-wide integer (NaN gives 0),
/// stored at `target`.
void store_integer(void* target, unsigned bits, bool is_signed, double value);
/// The integer at `source`, widened.
std::int64_t load_signed(const void* source, unsigned bits);
std::uint64_t load_unsigned(const void* source, unsigned bits);
/// The nearest 32-bit float; beyond its range, the infinity of that sign.
float narrow(double value);

}  // namespace vornlib::codec::numbers
