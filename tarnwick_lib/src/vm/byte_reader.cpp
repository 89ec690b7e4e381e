/*
 * Decodes the primitives of the WebAssembly binary format and of the bindings section from a byte
 * span: single bytes, slices, unsigned and signed LEB128 integers, length-prefixed UTF-8 names and
 * vector counts. Each read starts at position_ and advances it by every byte it consumes; a
 * failure partway through a multi-byte read leaves position_ after the bytes already taken. A read
 * past the end yields the message the reader was built with, and the other failures yield fixed
 * texts.
 */
#include "vm/byte_reader.hpp"

#include "vornlib/utf8.hpp"

namespace tarnwick_lib::vm {

// The high nibble is written first, then the low one; for example, 0xA7 gives "0xa7".
std::string hex_byte(uint8_t byte) {
    constexpr char digits[] = "0123456789abcdef";
    return std::string{'0', 'x', digits[byte >> 4], digits[byte & 15]};
}

ReadResult<uint8_t> ByteReader::byte() {
    if (position_ >= bytes_.size()) {
        return truncated();
    }
    return bytes_[position_++];
}

ReadResult<std::span<const uint8_t>> ByteReader::take(size_t count) {
    // Comparing against remaining() rather than adding count to position_ cannot overflow.
    if (count > remaining()) {
        return truncated();
    }
    auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
}

// Takes seven bits per byte, least significant group first, and stops at a byte whose top bit is
// clear. For example, 0xE5 0x8E 0x26 gives 0x65 + (0x0E << 7) + (0x26 << 14) = 624485.
ReadResult<uint64_t> ByteReader::leb_u64() {
    uint64_t value = 0;
    for (int length = 1;; ++length) {
        ReadResult<uint8_t> read = byte();
        if (!read) {
            return read.take_error();
        }
        const uint8_t b = *read;
        // Nine bytes fill 63 bits. A tenth byte is always the last one and may be only 0 or 1, so
        // a set continuation bit is rejected too.
        if (length == 10) {
            // The tenth byte holds only bit 63.
            if (b > 1) {
                return LoadError{"integer representation too long"};
            }
            return value | uint64_t{b} << 63;
        }
        value |= uint64_t{b & 0x7Fu} << (7 * (length - 1));
        if ((b & 0x80) == 0) {
            return value;
        }
    }
}

// After four bytes, 28 bits are filled, so the fifth byte may use only its low four bits. For
// example, FF FF FF FF 0F gives UINT32_MAX, while a fifth byte of 0x10 fails.
ReadResult<uint32_t> ByteReader::leb_u32_exact() {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        ReadResult<uint8_t> read = byte();
        if (!read) {
            return read.take_error();
        }
        const uint8_t b = *read;
        if (i == 4 && (b & 0xF0) != 0) {
            return LoadError{"integer too large"};
        }
        value |= uint32_t{b & 0x7Fu} << (7 * i);
        if ((b & 0x80) == 0) {
            return value;
        }
    }
    return LoadError{"integer representation too long"};
}

// Unlike leb_u32_exact, this accepts up to ten bytes, including padded encodings, and checks only
// the decoded value.
ReadResult<uint32_t> ByteReader::leb_u32() {
    ReadResult<uint64_t> value = leb_u64();
    if (!value) {
        return value.take_error();
    }
    if (*value > UINT32_MAX) {
        return LoadError{std::to_string(*value) + " does not fit in a u32"};
    }
    return static_cast<uint32_t>(*value);
}

// Groups are collected into 64 bits; groups at shift 64 or more are read but dropped. Bit 6 of the
// last byte carries the sign.
ReadResult<int32_t> ByteReader::leb_i32() {
    int64_t value = 0;
    int shift = 0;
    uint8_t b = 0;
    do {
        // Allows at most ten bytes: the eleventh would start at shift 70.
        if (shift >= 70) {
            return LoadError{"integer representation too long"};
        }
        ReadResult<uint8_t> read = byte();
        if (!read) {
            return read.take_error();
        }
        b = *read;
        if (shift < 64) {
            value =
                static_cast<int64_t>(static_cast<uint64_t>(value) | uint64_t{b & 0x7Fu} << shift);
        }
        shift += 7;
    } while ((b & 0x80) != 0);
    // A negative value fills the bits above the last group with ones; for example, the single byte
    // 0x7F becomes -1.
    if (shift < 64 && (b & 0x40) != 0) {
        value = static_cast<int64_t>(static_cast<uint64_t>(value) | ~uint64_t{0} << shift);
    }
    // For example, 80 80 80 80 08 decodes to 2^31 and fails here.
    if (value < INT32_MIN || value > INT32_MAX) {
        return LoadError{std::to_string(value) + " does not fit in an i32"};
    }
    return static_cast<int32_t>(value);
}

// The length prefix is read first, then exactly that many bytes, and the bytes must form valid
// UTF-8.
ReadResult<std::string> ByteReader::name(bool exact) {
    ReadResult<uint32_t> length = exact ? leb_u32_exact() : leb_u32();
    if (!length) {
        return length.take_error();
    }
    ReadResult<std::span<const uint8_t>> bytes = take(*length);
    if (!bytes) {
        return bytes.take_error();
    }
    std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!vornlib::is_valid_utf8(text)) {
        return LoadError{"invalid UTF-8 encoding"};
    }
    return text;
}

// Rejects a count that the remaining bytes could not hold, even at min_element_size bytes per
// element. For example, with 10 bytes left and a minimum of 3, any count above 3 fails. The
// divisor must be nonzero.
ReadResult<uint32_t> ByteReader::count(bool exact, size_t min_element_size) {
    ReadResult<uint32_t> n = exact ? leb_u32_exact() : leb_u32();
    if (!n) {
        return n.take_error();
    }
    if (*n > remaining() / min_element_size) {
        return truncated();
    }
    return *n;
}

}  // namespace tarnwick_lib::vm
