#pragma once

// Cursor over untrusted bytes for the module and bindings readers. Every read is checked against
// the end; a read that fails says why as a load error, which the readers pass up unchanged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fatal/result.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"

namespace tarnwick_lib::vm {

/// "0x" and two lower-case hexadecimal digits.
std::string hex_byte(uint8_t byte);

/// What was read, or why the bytes could not be read.
template <typename T>
using ReadResult = fatal::Result<T, LoadError>;

class ByteReader {
  public:
    /// `truncated` is the message for a read past the end.
    ByteReader(std::span<const uint8_t> bytes, std::string_view truncated)
        : bytes_(bytes), truncated_(truncated) {}

    size_t position() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }
    bool at_end() const { return position_ == bytes_.size(); }

    ReadResult<uint8_t> byte();
    ReadResult<std::span<const uint8_t>> take(size_t count);

    /// Unsigned LEB128 as the WebAssembly core format writes it: at most five bytes, no bits
    /// above 32.
    ReadResult<uint32_t> leb_u32_exact();
    /// Unsigned LEB128 decoded into 64 bits, then range-checked to 32 (the bindings section's
    /// form).
    ReadResult<uint32_t> leb_u32();
    /// Signed LEB128 decoded into 64 bits, then range-checked to 32.
    ReadResult<int32_t> leb_i32();

    /// A length-prefixed UTF-8 text (`leb_u32_exact` length when `exact`, else `leb_u32`).
    ReadResult<std::string> name(bool exact);

    /// The count of a vector whose elements take at least `min_element_size` bytes each; a count
    /// that the remaining bytes cannot hold fails here, so callers may reserve it.
    ReadResult<uint32_t> count(bool exact, size_t min_element_size = 1);

    /// A vector: its count (as `count` reads it), then each element, read by `read_element`, which
    /// returns a ReadResult of any value. Stops at the first element that fails.
    template <typename ReadElement>
    ReadResult<void> elements(bool exact, size_t min_element_size, ReadElement&& read_element) {
        ReadResult<uint32_t> n = count(exact, min_element_size);
        if (!n) {
            return n.take_error();
        }
        return repeat(*n, read_element);
    }

    /// A vector whose elements' values are appended to `out`, which is reserved for them first.
    template <typename T, typename ReadElement>
    ReadResult<void> append_elements(bool exact, size_t min_element_size, std::vector<T>& out,
                                     ReadElement&& read_element) {
        ReadResult<uint32_t> n = count(exact, min_element_size);
        if (!n) {
            return n.take_error();
        }
        out.reserve(out.size() + *n);
        return repeat(*n, [&]() -> ReadResult<void> {
            auto element = read_element();
            if (!element) {
                return element.take_error();
            }
            out.push_back(std::move(*element));
            return {};
        });
    }

  private:
    template <typename ReadElement>
    static ReadResult<void> repeat(uint32_t times, ReadElement&& read_element) {
        for (uint32_t i = 0; i < times; ++i) {
            if (auto read = read_element(); !read) {
                return read.take_error();
            }
        }
        return {};
    }

    ReadResult<uint64_t> leb_u64();
    LoadError truncated() const { return LoadError{std::string(truncated_)}; }

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    std::string_view truncated_;
};

}  // namespace tarnwick_lib::vm
