#include "vm/byte_reader.hpp"

#include "vm/utf8.hpp"

namespace tarnwick_lib::vm {

std::string hex_byte(uint8_t byte) {
    constexpr char digits[] = "0123456789abcdef";
    return std::string{'0', 'x', digits[byte >> 4], digits[byte & 15]};
}

void ByteReader::fail(std::string message) {
    throw ReadFailure{std::move(message)};
}

uint8_t ByteReader::byte() {
    if (position_ >= bytes_.size()) {
        fail(std::string(truncated_));
    }
    return bytes_[position_++];
}

std::span<const uint8_t> ByteReader::take(size_t count) {
    if (count > remaining()) {
        fail(std::string(truncated_));
    }
    auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
}

uint64_t ByteReader::leb_u64(int& length) {
    uint64_t value = 0;
    for (length = 1;; ++length) {
        const uint8_t b = byte();
        if (length == 10) {
            // The tenth byte holds only bit 63.
            if (b > 1) {
                fail("integer representation too long");
            }
            return value | uint64_t{b} << 63;
        }
        value |= uint64_t{b & 0x7Fu} << (7 * (length - 1));
        if ((b & 0x80) == 0) {
            return value;
        }
    }
}

uint32_t ByteReader::leb_u32_exact() {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t b = byte();
        if (i == 4 && (b & 0xF0) != 0) {
            fail("integer too large");
        }
        value |= uint32_t{b & 0x7Fu} << (7 * i);
        if ((b & 0x80) == 0) {
            return value;
        }
    }
    fail("integer representation too long");
}

uint32_t ByteReader::leb_u32() {
    int length = 0;
    const uint64_t value = leb_u64(length);
    if (value > UINT32_MAX) {
        fail(std::to_string(value) + " does not fit in a u32");
    }
    return static_cast<uint32_t>(value);
}

int32_t ByteReader::leb_i32() {
    int64_t value = 0;
    int shift = 0;
    uint8_t b = 0;
    do {
        if (shift >= 70) {
            fail("integer representation too long");
        }
        b = byte();
        if (shift < 64) {
            value =
                static_cast<int64_t>(static_cast<uint64_t>(value) | uint64_t{b & 0x7Fu} << shift);
        }
        shift += 7;
    } while ((b & 0x80) != 0);
    if (shift < 64 && (b & 0x40) != 0) {
        value = static_cast<int64_t>(static_cast<uint64_t>(value) | ~uint64_t{0} << shift);
    }
    if (value < INT32_MIN || value > INT32_MAX) {
        fail(std::to_string(value) + " does not fit in an i32");
    }
    return static_cast<int32_t>(value);
}

std::string ByteReader::name(bool exact) {
    const uint32_t length = exact ? leb_u32_exact() : leb_u32();
    const auto bytes = take(length);
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_valid_utf8(text)) {
        fail("invalid UTF-8 encoding");
    }
    return text;
}

uint32_t ByteReader::count(bool exact, size_t min_element_size) {
    const uint32_t n = exact ? leb_u32_exact() : leb_u32();
    if (n > remaining() / min_element_size) {
        fail(std::string(truncated_));
    }
    return n;
}

}  // namespace tarnwick_lib::vm
