#pragma once

// Lazy iterators over borrowed bytes. Each produces one element per `next` and knows exactly how
// many are left, so a consumer can size its output before reading.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "fatal/stop.hpp"

namespace brisolet::iter {

/// The elements of a strided array of little-endian unsigned integers: element i is the T at byte
/// i × stride of `bytes`. Borrows the bytes; reads need no alignment.
template <typename T>
class ByteBufferIterator {
    static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                  std::is_same_v<T, std::uint32_t>);

  public:
    /// `items` elements of `bytes`, `stride` bytes apart. Stops the program when the last element
    /// would end past `bytes`.
    ByteBufferIterator(std::span<const std::uint8_t> bytes, std::size_t stride, std::size_t items)
        : bytes_(bytes), stride_(stride), items_(items) {
        // Written so that no product or sum can wrap around.
        const bool fits =
            items == 0 || (sizeof(T) <= bytes.size() &&
                           (stride == 0 || (items - 1) <= (bytes.size() - sizeof(T)) / stride));
        if (!fits) {
            fatal::stop(
                "Assertion failed: items == 0 || (items - 1) * stride + sizeof(T) <= "
                "bytes.size()");
        }
    }

    /// The next element, or nothing at the end.
    std::optional<T> next() {
        if (index_ >= items_) {
            return std::nullopt;
        }
        return read(index_++);
    }

    /// Skips `n` elements and returns the one after them; at the end nothing, with the iterator
    /// left at its end.
    std::optional<T> nth(std::size_t n) {
        if (n >= items_ - index_) {
            index_ = items_;
            return std::nullopt;
        }
        index_ += n;
        return next();
    }

    /// Elements still to come.
    std::size_t len() const { return items_ - index_; }

  private:
    T read(std::size_t i) const {
        const std::uint8_t* at = bytes_.data() + i * stride_;
        T value = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b) {
            value = static_cast<T>(value | static_cast<T>(T{at[b]} << (8 * b)));
        }
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t stride_;
    std::size_t items_;
    std::size_t index_ = 0;
};

/// Exactly `count` items of `inner`: surplus items are never read, missing ones are T's zero.
template <typename T, typename I>
class ForcedExactSizeIterator {
  public:
    ForcedExactSizeIterator(I inner, std::size_t count)
        : inner_(std::move(inner)), remaining_(count) {}

    std::optional<T> next() {
        if (remaining_ == 0) {
            return std::nullopt;
        }
        --remaining_;
        if (std::optional<T> item = inner_.next()) {
            return item;
        }
        return T{};
    }

    std::size_t len() const { return remaining_; }

  private:
    I inner_;
    std::size_t remaining_;
};

}  // namespace brisolet::iter
