#pragma once

// Reads the JSON5 texts the host sends a Vorn: command answers, events and the elapsed time. The
// host writes them compactly, with double-quoted keys and strings and decimal numbers (NaN and
// Infinity included), which this reader takes; it also skips white space between tokens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace example::json {

class Value {
  public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    /// The number, or `fallback` for any other kind.
    double number(double fallback = 0) const { return kind_ == Kind::Number ? number_ : fallback; }
    /// The number as an unsigned integer, such as an entity or a model: truncated; 0 for a negative
    /// number, NaN or any other kind; the largest value above the range.
    std::uint64_t unsigned_integer() const;
    bool boolean() const { return kind_ == Kind::Boolean && number_ != 0; }
    /// The text of a string; empty for any other kind.
    std::string_view string() const {
        return kind_ == Kind::String ? std::string_view(text_) : std::string_view();
    }

    /// Elements of an array or values of an object, in text order.
    std::size_t size() const { return items_.size(); }
    /// The element at `index` of an array or object, or null when there is none.
    const Value* at(std::size_t index) const;
    /// The value of `key` in an object, or null when there is none.
    const Value* find(std::string_view key) const;
    /// An enumeration's variant: a string is a name alone; an object gives its first key as the
    /// name and its first value as the content. Anything else has no name.
    std::pair<std::string_view, const Value*> variant() const;

  private:
    friend class Parser;
    Kind kind_ = Kind::Null;
    double number_ = 0;
    std::string text_;
    std::vector<std::string> keys_;  // of an object, one for each of `items_`
    std::vector<Value> items_;
};

/// The value of `text`, or none when it is no single well-formed value.
std::optional<Value> parse(std::string_view text);

/// `value`'s `key` in an object, then `path`'s further keys in the values found; null where any
/// is missing.
template <typename... Keys>
const Value* find(const Value* value, Keys... path) {
    ((value = value == nullptr ? nullptr : value->find(path)), ...);
    return value;
}

}  // namespace example::json
