#pragma once

// The reader works in two stages. Stage one (parse) checks the whole text against the JSON5
// grammar and records every value as a node of a flat tape, in text order. Stage two (match)
// reads the tape as the expected type. The contract between them:
//  - the text is valid UTF-8 and matches the grammar (otherwise stage one returns the error);
//  - a container node is followed by its contents, and `end` is the index just past them, so
//    any value can be skipped in constant time; an object's contents are key, value, key, ...;
//  - strings are already decoded (escapes resolved, in the tape's arena) or are views of the
//    text; an escape that names a surrogate is only flagged, because the error it causes is
//    reported when, and only if, stage two looks at that string;
//  - a decimal number whose digits and power of ten are exact doubles (nearly every number a
//    writer produces) holds its value, converted with one correctly rounded operation; every
//    other number is a view of its token, which stage two converts when it reads it.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vornlib/codec.hpp"

namespace vornlib::codec {

enum class NodeType : std::uint8_t {
    null,
    boolean_true,
    boolean_false,
    string,
    number,
    object,
    array
};

struct Node {
    static constexpr std::uint8_t decoded = 1;     // the string lies in the arena
    static constexpr std::uint8_t bad_escape = 2;  // an escape names a surrogate
    static constexpr std::uint8_t converted = 4;   // the number holds its value, not its token
    static constexpr std::uint8_t integer_form =
        8;  // ... and was written without point or exponent

    NodeType type;
    std::uint8_t flags = 0;
    /// Strings and numbers: byte offset into the text or arena. Containers: index of the first
    /// node after the contents. Converted numbers: the low half of the value.
    std::uint32_t offset_or_end = 0;
    /// Strings and numbers: byte length. Containers: number of elements (pairs for objects).
    /// Converted numbers: the high half of the value.
    std::uint32_t length_or_count = 0;

    void set_number(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        offset_or_end = static_cast<std::uint32_t>(bits);
        length_or_count = static_cast<std::uint32_t>(bits >> 32);
    }
    /// The value of a converted number.
    double number() const {
        return std::bit_cast<double>(std::uint64_t{length_or_count} << 32 | offset_or_end);
    }
};

struct Tape {
    std::string_view text;
    std::vector<Node> nodes;
    std::string arena;

    /// The decoded text of a string node (check `bad_escape` first).
    std::string_view string(const Node& node) const {
        const char* source = (node.flags & Node::decoded) ? arena.data() : text.data();
        return std::string_view(source + node.offset_or_end, node.length_or_count);
    }
    /// The token of a number node that is not converted.
    std::string_view token(const Node& node) const {
        return std::string_view(text.data() + node.offset_or_end, node.length_or_count);
    }
    /// Index of the node after `index` and everything inside it.
    std::uint32_t next(std::uint32_t index) const {
        const Node& node = nodes[index];
        return (node.type == NodeType::object || node.type == NodeType::array) ? node.offset_or_end
                                                                               : index + 1;
    }
};

/// Deepest nesting of arrays and objects that the reader accepts.
inline constexpr int max_depth = 128;

/// Stage one: fills `tape` from `text`, or returns the syntax error (the six-line message), the
/// nesting error or the encoding error.
std::optional<Error> parse(std::string_view text, Tape& tape);

/// Stage two for a value whose type does not matter: checks every string and number inside the
/// value at `index` as a value of unknown type would be (escapes, hexadecimal range, integers that
/// must fit 64 bits, decimals that must not overflow).
std::optional<Error> walk(const Tape& tape, std::uint32_t index);

}  // namespace vornlib::codec
