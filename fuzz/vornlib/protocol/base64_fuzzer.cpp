// The fast base64 decoder against a literal, one-byte-at-a-time reading of the same rules.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "vornlib/base64.hpp"

namespace {

using vornlib::base64::DecodeError;

// The standard alphabet: 0 to 63 for a symbol, -1 for any other byte, including '='.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Errors are chosen in this order: a length of 4k+1 fails at once, naming its last byte when that
// is neither '=' nor a symbol; then the first bad byte or misplaced '='; then nonzero leftover
// bits.
std::optional<DecodeError> reference(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    const std::size_t size = text.size();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (size % 4 == 1) {
        if (byte(size - 1) != '=' && symbol_value(byte(size - 1)) < 0) {
            return DecodeError{DecodeError::Kind::InvalidByte, size - 1, byte(size - 1)};
        }
        return DecodeError{DecodeError::Kind::InvalidLength};
    }
    std::size_t symbols = size;
    for (std::size_t i = 0; i < size; ++i) {
        if (byte(i) == '=') {
            // '=' may stand only in the third or fourth place of the last group, with nothing but
            // '=' after it: "QQ==" passes, "QQ=A" fails at index 2. Padding is never required, so
            // "QQ" is accepted as well.
            bool valid = i % 4 >= 2 && i / 4 == (size - 1) / 4;
            for (std::size_t k = i; k < size; ++k) {
                valid = valid && byte(k) == '=';
            }
            if (!valid) {
                return DecodeError{DecodeError::Kind::InvalidByte, i, '='};
            }
            symbols = i;
            break;
        }
        if (symbol_value(byte(i)) < 0) {
            return DecodeError{DecodeError::Kind::InvalidByte, i, byte(i)};
        }
    }
    std::uint32_t bits = 0;
    int count = 0;
    // Each symbol adds six bits; a byte goes out whenever eight have gathered, and the remainder
    // stays in bits.
    for (std::size_t i = 0; i < symbols; ++i) {
        bits = (bits << 6) | static_cast<std::uint32_t>(symbol_value(byte(i)));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    // The unused bits of the last symbol must be zero: "QQ" leaves 0000 and decodes, while "QR"
    // leaves 0001 and fails at index 1.
    if (bits != 0) {
        return DecodeError{DecodeError::Kind::InvalidLastSymbol, symbols - 1, byte(symbols - 1)};
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> fast;
    std::vector<std::uint8_t> slow;
    const auto fast_decoding = vornlib::base64::decode(text, fast);
    const std::optional<DecodeError> fast_error =
        fast_decoding ? std::nullopt : std::optional<DecodeError>(fast_decoding.error());
    const std::optional<DecodeError> slow_error = reference(text, slow);
    // Both decoders must fail with the same kind, position and byte, or both succeed with
    // identical bytes.
    if (fast_error != slow_error || (!fast_error && fast != slow)) {
        std::abort();
    }
    return 0;
}
