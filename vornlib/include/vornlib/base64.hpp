#pragma once

// Base64 decoding (RFC 4648, standard alphabet, padding optional) for model payloads, which are
// megabytes long.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fatal/result.hpp"

namespace vornlib::base64 {

struct DecodeError {
    enum class Kind : std::uint8_t { InvalidByte, InvalidLength, InvalidLastSymbol };
    Kind kind = Kind::InvalidLength;
    /// InvalidByte and InvalidLastSymbol: where, counted in bytes from 0, and which byte.
    std::size_t position = 0;
    std::uint8_t byte = 0;

    /// `InvalidByte(1, 32)`, `InvalidLength` or `InvalidLastSymbol(1, 82)`.
    std::string display() const;
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

/// What the program prints when it stops over a payload that does not decode: "Invalid base64 byte
/// slice. Was there an error during encoding?: " and the error's display form.
std::string stop_text(const DecodeError& error);

/// Decodes `text` into `out` (replacing its contents). Fails, with the first fault in text order,
/// for a length that leaves 1 when divided by 4, a byte outside the alphabet, padding anywhere but
/// the third or fourth place of the last group, and unused bits of the last symbol that are set.
fatal::Result<void, DecodeError> decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace vornlib::base64
