/*
 * Checks a byte string against the UTF-8 rules in one forward scan. Plain ASCII is skipped eight
 * bytes at a time. Each multi-byte sequence is judged by its lead byte, which fixes the sequence's
 * length and the allowed range of its second byte.
 */
#include "vm/utf8.hpp"

namespace tarnwick_lib::vm {

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // ASCII runs are by far the common case (protocol texts): skip them eight bytes at a time.
        while (i + 8 <= size) {
            uint64_t chunk = 0;
            for (size_t k = 0; k < 8; ++k) {
                // Bytes are packed one at a time rather than loaded as a word, so alignment does
                // not matter; any byte with its top bit set makes the mask test nonzero.
                chunk |= uint64_t{bytes[i + k]} << (8 * k);
            }
            if ((chunk & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= size) {
            break;
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80;  // allowed range of the second byte
        unsigned char high = 0xBF;
        // Leads 0xC0, 0xC1 and 0xF5 and above fall to the final else; for example E0 80 80 fails
        // because a lead of E0 needs a second byte of at least 0xA0.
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
            return false;
        }
        if (size - i < length) {
            return false;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace tarnwick_lib::vm
