/*
 * Finds the offset of the first byte that begins an ill-formed UTF-8 sequence, or npos when the
 * whole text is well-formed. skip_ascii jumps over ASCII runs in blocks: SSE2 high-bit masks where
 * available, 64-bit words otherwise. find_invalid_utf8 then checks one multibyte sequence against
 * ranges chosen by its lead byte, and resumes skipping after it.
 */
#include "vornlib/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornlib {

namespace {

/// The offset of the first byte at or after `i` that is not ASCII, or `size`.
std::size_t skip_ascii(const unsigned char* bytes, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
    auto high_bits = [&](std::size_t at) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at))));
    };
    // Bit k of the joined 32-bit mask stands for byte i + k; e.g. low = 0 and high = 0b100 give
    // bit 18, so i + 18 is returned.
    while (i + 32 <= size) {
        const unsigned low = high_bits(i);
        const unsigned high = high_bits(i + 16);
        if ((low | high) != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(low | high << 16));
        }
        i += 32;
    }
    if (i + 16 <= size) {
        if (const unsigned mask = high_bits(i); mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
        i += 16;
    }
    // Needing size >= 16 keeps the overlapping load in bounds; shifting by i - last drops bytes
    // already checked. E.g. size 20, i 16: last 4, shift 12, so bit 0 is byte 16.
    if (i < size && size >= 16) {
        // The last sixteen bytes hold the rest: look at them in one overlapping step.
        const std::size_t last = size - 16;
        const unsigned mask = high_bits(last) >> (i - last);
        return mask == 0 ? size : i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#else
    while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (const std::uint64_t mask = word & 0x8080808080808080ULL; mask != 0) {
            // Dividing the bit position by 8 yields the byte index of the first set high bit
            // within the word.
            const std::size_t first = std::endian::native == std::endian::little
                                          ? std::countr_zero(mask) / 8
                                          : std::countl_zero(mask) / 8;
            return i + first;
        }
        i += 8;
    }
#endif
    // Fewer bytes than a block remain here, so they are checked one at a time.
    while (i < size && bytes[i] < 0x80) {
        ++i;
    }
    return i;
}

}  // namespace

std::size_t find_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = skip_ascii(bytes, 0, size); i < size; i = skip_ascii(bytes, i, size)) {
        const unsigned char lead = bytes[i];
        std::size_t length;
        unsigned char low = 0x80;  // the allowed range of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (lead == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            // Continuation bytes 0x80–0xBF, 0xC0, 0xC1 and 0xF5–0xFF cannot lead a sequence.
            return i;
        }
        // The length test comes first so bytes[i + 1] is never read past the end. E.g. ED A0 80
        // has second byte A0 above 9F and is rejected. The returned offset is always the lead
        // byte's, not the bad continuation byte's.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            return i;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
        }
        i += length;
    }
    return std::string_view::npos;
}

}  // namespace vornlib
