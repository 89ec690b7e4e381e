#pragma once

// Cursor over untrusted bytes for the module and bindings readers. Every read is checked against
// the end; a failure throws ReadFailure, which the readers' entry points turn into an error value
// (it never leaves them).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick_lib::vm {

/// "0x" and two lower-case hexadecimal digits.
std::string hex_byte(uint8_t byte);

struct ReadFailure {
    std::string message;
};

class ByteReader {
  public:
    /// `truncated` is the message for a read past the end.
    ByteReader(std::span<const uint8_t> bytes, std::string_view truncated)
        : bytes_(bytes), truncated_(truncated) {}

    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }
    bool at_end() const { return position_ == bytes_.size(); }

    uint8_t byte();
    std::span<const uint8_t> take(size_t count);

    /// Unsigned LEB128 as the WebAssembly core format writes it: at most five bytes, no bits
    /// above 32.
    uint32_t leb_u32_exact();
    /// Unsigned LEB128 decoded into 64 bits, then range-checked to 32 (the bindings section's
    /// form).
    uint32_t leb_u32();
    /// Signed LEB128 decoded into 64 bits, then range-checked to 32.
    int32_t leb_i32();

    /// A length-prefixed UTF-8 text (`leb_u32_exact` length when `exact`, else `leb_u32`).
    std::string name(bool exact);

    /// The count of a vector whose elements take at least `min_element_size` bytes each; a count
    /// that the remaining bytes cannot hold fails here, so callers may reserve it.
    uint32_t count(bool exact, size_t min_element_size = 1);

    [[noreturn]] static void fail(std::string message);

  private:
    uint64_t leb_u64(int& length);

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    std::string_view truncated_;
};

}  // namespace tarnwick_lib::vm
