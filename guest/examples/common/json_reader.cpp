/*
 * Parses one JSON5 text into a tree of Value nodes. parse builds a Parser over the text, which
 * descends from parse_value into objects, arrays, strings and numbers, moving one shared cursor
 * forward and writing straight into the Value's private fields as its friend. A failure at any
 * depth returns false up the whole chain, so a malformed text gives no value at all rather than a
 * partial one. The Value accessors then read the finished tree: find by key, at by position,
 * variant for enumeration-like values.
 */
#include "json_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace example::json {

std::uint64_t Value::unsigned_integer() const {
    const double value = number();
    // The negated test also catches NaN, since every comparison with NaN is false.
    if (!(value >= 0)) {
        return 0;
    }
    // 2^64 is the first value a uint64_t cannot hold, so the result saturates at or above it: 3.9
    // gives 3, 1e30 gives UINT64_MAX.
    return value < 18446744073709551616.0 ? static_cast<std::uint64_t>(value) : UINT64_MAX;
}

const Value* Value::at(std::size_t index) const {
    return index < items_.size() ? &items_[index] : nullptr;
}

// A linear scan in text order, so with duplicate keys the first one wins; keys_[i] names
// items_[i].
const Value* Value::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return &items_[i];
        }
    }
    return nullptr;
}

std::pair<std::string_view, const Value*> Value::variant() const {
    if (kind_ == Kind::String) {
        return {text_, nullptr};
    }
    if (kind_ == Kind::Object && !items_.empty()) {
        return {keys_[0], &items_[0]};
    }
    return {{}, nullptr};
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // The whole text must be one value, with only white space after it, so "1 2" fails.
    std::optional<Value> text() {
        Value value;
        if (!parse_value(value, 0)) {
            return std::nullopt;
        }
        skip_space();
        if (at_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // Deeper than anything the host sends; keeps the stack small whatever the text.
    static constexpr int max_depth = 32;

    bool parse_value(Value& value, int depth) {
        skip_space();
        // Depth counts enclosing containers, the top value being 0, so a value inside 33 nested
        // arrays or objects fails; running out of text here also catches a missing value after ':'
        // or ','.
        if (at_ >= text_.size() || depth > max_depth) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            return parse_object(value, depth);
        }
        if (c == '[') {
            return parse_array(value, depth);
        }
        if (c == '"') {
            value.kind_ = Value::Kind::String;
            return parse_string(value.text_);
        }
        // The keywords are tried first; anything else, NaN and Infinity included, goes to
        // parse_number, which fails unless a number starts here.
        if (take("null")) {
            value.kind_ = Value::Kind::Null;
            return true;
        }
        if (take("true") || take("false")) {
            value.kind_ = Value::Kind::Boolean;
            value.number_ = c == 't' ? 1 : 0;
            return true;
        }
        value.kind_ = Value::Kind::Number;
        return parse_number(value.number_);
    }

    bool parse_object(Value& value, int depth) {
        value.kind_ = Value::Kind::Object;
        ++at_;
        skip_space();
        if (take("}")) {
            return true;
        }
        // After each comma another key must follow, so a trailing comma as in {"a":1,} fails in
        // parse_string.
        do {
            skip_space();
            std::string key;
            if (!parse_string(key)) {
                return false;
            }
            skip_space();
            if (!take(":")) {
                return false;
            }
            // The key and an empty slot are pushed before the value is parsed, so keys_ and items_
            // keep the same length even when parsing fails midway.
            value.keys_.push_back(std::move(key));
            value.items_.emplace_back();
            if (!parse_value(value.items_.back(), depth + 1)) {
                return false;
            }
            skip_space();
        } while (take(","));
        return take("}");
    }

    bool parse_array(Value& value, int depth) {
        value.kind_ = Value::Kind::Array;
        ++at_;
        skip_space();
        if (take("]")) {
            return true;
        }
        // A trailing comma fails too: in [1,] the ']' reaches parse_number, which finds no digits.
        do {
            value.items_.emplace_back();
            if (!parse_value(value.items_.back(), depth + 1)) {
                return false;
            }
            skip_space();
        } while (take(","));
        return take("]");
    }

    // Appends to `out`, so callers pass an empty string; any character but a backslash is copied
    // byte for byte, and a text ending before the closing quote fails.
    bool parse_string(std::string& out) {
        if (!take("\"")) {
            return false;
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char escaped = text_[at_++];
            switch (escaped) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!parse_hex(code)) {
                        return false;
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    out += escaped;  // a quote, a backslash, a slash: the character itself
            }
        }
        return false;
    }

    bool parse_hex(std::uint32_t& code) {
        // `code` must start at 0; each digit shifts it left four bits, and fewer than four
        // characters left fails before any is read.
        if (text_.size() - at_ < 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            code = code * 16 + digit;
        }
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;  // half of a pair stands for no character alone; the host writes none
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool parse_number(double& number) {
        const std::size_t start = at_;
        const bool negative = take("-");
        if (!negative) {
            take("+");
        }
        if (take("Infinity")) {
            number = negative ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
            return true;
        }
        if (take("NaN")) {
            number = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        const std::size_t digits_start = at_;
        // The '\0' test is needed because strchr also finds its own terminator, so a NUL byte in
        // the text would otherwise count as part of the number.
        while (at_ < text_.size() && std::strchr("0123456789.eE+-", text_[at_]) != nullptr &&
               text_[at_] != '\0') {
            ++at_;
        }
        if (at_ == digits_start) {
            return false;
        }
        // The token includes the sign taken above, and strtod must consume all of it: "1.5e3"
        // gives 1500, while "1-2" stops at '-' and fails.
        const std::string token(text_.substr(start, at_ - start));
        char* end = nullptr;
        number = std::strtod(token.c_str(), &end);
        return end == token.c_str() + token.size();
    }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool take(std::string_view word) {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<Value> parse(std::string_view text) {
    return Parser(text).text();
}

}  // namespace example::json
