#pragma once

// The protocol's JSON5 text codec. The writer turns one protocol value into compact text; the
// reader parses any JSON5 text, then matches the value against the expected type. Both follow the
// type's declared shape (codec/shape.hpp). Errors are values; nothing here stops the program.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fatal/result.hpp"
#include "vornlib/codec/shape.hpp"

namespace vornlib::codec {

/// The codec's only error: one message text.
class Error {
  public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    /// The message as it stands.
    const std::string& display() const { return message_; }
    /// `Message("...")`, the message quoted with non-printable characters escaped: the form that
    /// fatal messages about Vorn texts print.
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    std::string message_;
};

/// What the program prints when it stops over the error: its debug form.
std::string stop_text(const Error& error);

/// A value or the error that prevented it.
template <typename T>
using Result = fatal::Result<T, Error>;

namespace detail {

/// Appends the text of the object described by `shape` to `out`; an error leaves `out` partly
/// written.
bool write(std::string& out, const Shape& shape, const void* object, std::string& error);
Result<std::string> write(const Shape& shape, const void* object);
/// Reads `text` into `object` (a default-constructed value described by `shape`).
Result<std::monostate> read(std::string_view text, const Shape& shape, void* object);

}  // namespace detail

/// The compact JSON5 text of `value`. Fails only for strings that are not UTF-8 and characters that
/// are not Unicode scalar values, which protocol values never hold.
template <typename T>
Result<std::string> to_string(const T& value) {
    return detail::write(shape_of<T>, &value);
}

/// Parses the whole of `text` as JSON5, then reads its value as a `T`.
template <typename T>
Result<T> from_str(std::string_view text) {
    T value{};
    Result<std::monostate> outcome = detail::read(text, shape_of<T>, &value);
    if (!outcome) {
        return outcome.error();
    }
    return value;
}

}  // namespace vornlib::codec
