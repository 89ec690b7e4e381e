#include "vornlib/base64.hpp"

#include <array>
#include <cstring>
#include <optional>

namespace vornlib::base64 {

namespace {

constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> symbol_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(invalid);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

// One table per place in a group of four symbols. Each entry holds the symbol's six bits already
// at their place in the three output bytes, laid out as the little-endian word that is stored, so
// a group decodes to four loads, three ORs and one store. A byte outside the alphabet sets the
// word's top byte, which no valid symbol touches.
using Table = std::array<std::uint32_t, 256>;

constexpr Table place_table(int place) {
    Table table{};
    for (int c = 0; c < 256; ++c) {
        const std::uint32_t v = symbol_values[static_cast<std::size_t>(c)];
        if (v == invalid) {
            table[static_cast<std::size_t>(c)] = 0xFF000000u;
            continue;
        }
        std::uint32_t bits = 0;  // the group's 24 bits, first output byte in the top 8
        switch (place) {
            case 0:
                bits = v << 18;
                break;
            case 1:
                bits = v << 12;
                break;
            case 2:
                bits = v << 6;
                break;
            default:
                bits = v;
                break;
        }
        table[static_cast<std::size_t>(c)] =
            ((bits >> 16) & 0xFF) | (bits & 0xFF00) | ((bits & 0xFF) << 16);
    }
    return table;
}

constexpr Table place0 = place_table(0);
constexpr Table place1 = place_table(1);
constexpr Table place2 = place_table(2);
constexpr Table place3 = place_table(3);

inline std::uint32_t group_word(const unsigned char* in) {
    return place0[in[0]] | place1[in[1]] | place2[in[2]] | place3[in[3]];
}

DecodeError invalid_byte(std::size_t position, unsigned char byte) {
    return DecodeError{DecodeError::Kind::InvalidByte, position, byte};
}

}  // namespace

std::string DecodeError::display() const {
    switch (kind) {
        case Kind::InvalidByte:
            return "InvalidByte(" + std::to_string(position) + ", " + std::to_string(byte) + ")";
        case Kind::InvalidLastSymbol:
            return "InvalidLastSymbol(" + std::to_string(position) + ", " + std::to_string(byte) +
                   ")";
        case Kind::InvalidLength:
            break;
    }
    return "InvalidLength";
}

std::string stop_text(const DecodeError& error) {
    return "Invalid base64 byte slice. Was there an error during encoding?: " + error.display();
}

fatal::Result<void, DecodeError> decode(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size == 0) {
        return {};
    }
    if (size % 4 == 1) {
        const unsigned char last = in[size - 1];
        if (last != '=' && symbol_values[last] == invalid) {
            return invalid_byte(size - 1, last);
        }
        return DecodeError{DecodeError::Kind::InvalidLength};
    }

    // The last group (two to four symbols, perhaps with padding) is read on its own; every group
    // before it must be four alphabet symbols. Its faults are only reported once the groups before
    // it are known to be sound, so that the first fault in the text wins.
    const std::size_t body_groups = (size - 1) / 4;
    const std::size_t tail_start = body_groups * 4;
    const std::size_t tail_size = size - tail_start;
    std::optional<DecodeError> tail_error;
    std::uint8_t tail_values[4] = {};
    std::size_t tail_symbols = tail_size;
    for (std::size_t i = 0; i < tail_size; ++i) {
        const unsigned char c = in[tail_start + i];
        if (c == '=') {
            bool padding_only = i >= 2;
            for (std::size_t k = i + 1; k < tail_size && padding_only; ++k) {
                padding_only = in[tail_start + k] == '=';
            }
            tail_symbols = i;
            if (!padding_only) {
                tail_error = invalid_byte(tail_start + i, c);
            }
            break;
        }
        if (symbol_values[c] == invalid) {
            tail_error = invalid_byte(tail_start + i, c);
            break;
        }
        tail_values[i] = symbol_values[c];
    }
    if (!tail_error) {
        const std::size_t last = tail_start + tail_symbols - 1;
        const std::uint8_t unused_bits = tail_symbols == 2 ? 0x0F : tail_symbols == 3 ? 0x03 : 0;
        if (tail_values[tail_symbols - 1] & unused_bits) {
            tail_error = DecodeError{DecodeError::Kind::InvalidLastSymbol, last, in[last]};
        }
    }
    const std::size_t tail_bytes = tail_error ? 0 : tail_symbols - 1;

    // Room for the word that the last body group stores, of which only three bytes count.
    out.resize(body_groups * 3 + (tail_bytes > 0 ? tail_bytes : 1));
    std::uint8_t* o = out.data();

    // Validity is checked once per block of groups: a bad byte anywhere sets the top byte of the
    // block's combined words, and only then is the block searched for the exact position.
    constexpr std::size_t block = 64;
    for (std::size_t g = 0; g < body_groups;) {
        const std::size_t end = std::min(body_groups, g + block);
        std::uint32_t seen = 0;
        for (std::size_t k = g; k < end; ++k) {
            const std::uint32_t word = group_word(in + 4 * k);
            seen |= word;
            std::memcpy(o + 3 * k, &word, 4);
        }
        if (seen & 0xFF000000u) {
            for (std::size_t p = 4 * g; p < 4 * end; ++p) {
                if (symbol_values[in[p]] == invalid) {
                    out.clear();
                    return invalid_byte(p, in[p]);
                }
            }
        }
        g = end;
    }
    if (tail_error) {
        out.clear();
        return *tail_error;
    }
    const std::uint32_t bits = (std::uint32_t{tail_values[0]} << 18) |
                               (std::uint32_t{tail_values[1]} << 12) |
                               (std::uint32_t{tail_values[2]} << 6) | tail_values[3];
    std::uint8_t* t = o + 3 * body_groups;
    for (std::size_t i = 0; i < tail_bytes; ++i) {
        t[i] = static_cast<std::uint8_t>(bits >> (16 - 8 * i));
    }
    out.resize(body_groups * 3 + tail_bytes);
    return {};
}

}  // namespace vornlib::base64
