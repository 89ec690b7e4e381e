// The writer: one value, by its shape, as compact JSON5 in one growing buffer.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/numbers.hpp"
#include "codec/unicode.hpp"
#include "codec/words.hpp"
#include "vornlib/codec.hpp"

namespace vornlib::codec {

namespace {

// Appends to a string through a cursor: the string is grown ahead in large steps and trimmed to
// the text at the end, so that a character costs a store and a compare.
class Output {
  public:
    explicit Output(std::string& text) : text_(text) {
        const std::size_t used = text.size();
        text_.resize(
            std::max<std::size_t>(text_.capacity(), 128));  // whatever room there already is
        cursor_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }
    ~Output() { text_.resize(static_cast<std::size_t>(cursor_ - text_.data())); }

    [[gnu::always_inline]] void push_back(char c) {
        if (cursor_ == end_) {
            grow(1);
        }
        *cursor_++ = c;
    }
    [[gnu::always_inline]] void append(const char* first, const char* last) {
        const auto size = static_cast<std::size_t>(last - first);
        if (static_cast<std::size_t>(end_ - cursor_) < size) {
            grow(size);
        }
        std::memcpy(cursor_, first, size);
        cursor_ += size;
    }
    void append(std::string_view piece) { append(piece.data(), piece.data() + piece.size()); }
    /// At least `size` bytes to write at; `commit` then takes the text up to where writing ended.
    [[gnu::always_inline]] char* room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - cursor_) < size) {
            grow(size);
        }
        return cursor_;
    }
    [[gnu::always_inline]] void commit(char* end) { cursor_ = end; }

  private:
    [[gnu::noinline]] void grow(std::size_t at_least) {
        const auto used = static_cast<std::size_t>(cursor_ - text_.data());
        text_.resize(std::max(text_.size() * 2, used + std::max<std::size_t>(at_least, 128)));
        cursor_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::string& text_;
    char* cursor_;
    char* end_;
};

class Writer {
  public:
    Writer(std::string& out, std::string& error) : out_(out), error_(error) {}

    bool write(const Shape& shape, const void* object);

  private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool write_string(std::string_view text);
    // The part of `text` from `p` on, which begins with a byte that needs care.
    [[gnu::noinline]] bool write_string_rest(std::string_view text, const char* p);
    bool write_fields(const Field* fields, std::size_t count, const void* owner, bool named);
    bool write_elements(const Shape& element, const char* first, std::size_t count,
                        std::size_t stride);
    // Out of line, so that their buffers do not weigh on every call of `write`.
    [[gnu::noinline]] void write_double(double value);
    [[gnu::noinline]] bool write_character(char32_t c);

    Output out_;
    std::string& error_;
};

// What the writer does with each byte of a string: copy it, escape it, or check it as the start of
// a character beyond ASCII.
enum : std::uint8_t { copy_byte, escape_byte, multibyte };
constexpr std::array<std::uint8_t, 256> string_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    table['"'] = escape_byte;
    table['\\'] = escape_byte;
    table['\n'] = escape_byte;
    table['\r'] = escape_byte;
    for (int c = 0x80; c < 0x100; ++c) {
        table[static_cast<std::size_t>(c)] = multibyte;
    }
    return table;
}();

// Whether a byte of `word` may need care: a quotation mark, a backslash, a control character (line
// feed and carriage return among them) or a byte beyond ASCII. (Where b - c borrows, the high bit
// of (b - c) & ~b is set, for bytes b below 0x80; b - c borrows exactly for b below c.)
[[gnu::always_inline]] inline bool needs_care(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t quotes = word ^ (ones * '"');
    const std::uint64_t backslashes = word ^ (ones * '\\');
    return ((word | ((word - ones * 0x20) & ~word) | ((quotes - ones) & ~quotes) |
             ((backslashes - ones) & ~backslashes)) &
            highs) != 0;
}

bool Writer::write_string(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    // Most strings are names and keys that need no escape: copied as they are checked, in words
    // (the last one overlapping the one before) and then byte by byte, up to the first byte that
    // needs more.
    char* to = out_.room(text.size() + 2);
    *to++ = '"';
    if (end - p >= 8) {
        for (std::uint64_t word; end - p >= 8 && !needs_care(word = words::load(p));
             p += 8, to += 8) {
            std::memcpy(to, &word, 8);
        }
        if (const auto rest = end - p; rest > 0 && rest < 8) {
            if (const std::uint64_t last = words::load(end - 8); !needs_care(last)) {
                std::memcpy(to + rest - 8, &last, 8);
                to += rest;
                p = end;
            }
        }
    } else if (end - p >= 4) {
        const std::uint64_t first = words::load<4>(p);
        const std::uint64_t last = words::load<4>(end - 4);
        if (!needs_care(first | (last << 32))) {
            std::memcpy(to, &first, 4);
            std::memcpy(to + (end - p) - 4, &last, 4);
            to += end - p;
            p = end;
        }
    }
    for (; p < end && string_bytes[static_cast<unsigned char>(*p)] == copy_byte; ++p) {
        *to++ = *p;
    }
    if (p == end) {
        *to++ = '"';
        out_.commit(to);
        return true;
    }
    out_.commit(to);
    return write_string_rest(text, p);
}

bool Writer::write_string_rest(std::string_view text, const char* p) {
    const char* end = text.data() + text.size();
    const char* run = p;  // characters copied as they are
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        const std::uint8_t kind = string_bytes[c];
        if (kind == copy_byte) {
            ++p;
            continue;
        }
        if (kind == escape_byte) {
            out_.append(run, p);
            const char escaped[2] = {'\\', c == '\n'   ? 'n'
                                           : c == '\r' ? 'r'
                                                       : static_cast<char>(c)};
            out_.append(escaped, escaped + 2);
            run = ++p;
            continue;
        }
        const std::size_t length = unicode::sequence_length(c);
        if (length > static_cast<std::size_t>(end - p) ||
            unicode::find_invalid_utf8(std::string_view(p, length)) != unicode::npos) {
            return fail("string is not valid UTF-8 at byte " +
                        std::to_string(static_cast<std::size_t>(p - text.data())));
        }
        if (c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
            (static_cast<unsigned char>(p[2]) == 0xA8 ||
             static_cast<unsigned char>(p[2]) == 0xA9)) {
            out_.append(run, p);
            out_.append(static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
            run = p + length;
        }
        p += length;
    }
    out_.append(run, p);
    out_.push_back('"');
    return true;
}

bool Writer::write_fields(const Field* fields, std::size_t count, const void* owner, bool named) {
    // Fields are only read here; the address function is shared with the reader.
    void* mutable_owner = const_cast<void*>(owner);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out_.push_back(',');
        }
        if (named) {
            if (!write_string(fields[i].name)) {
                return false;
            }
            out_.push_back(':');
        }
        if (!write(*fields[i].shape, fields[i].address(mutable_owner))) {
            return false;
        }
    }
    return true;
}

bool Writer::write_elements(const Shape& element, const char* first, std::size_t count,
                            std::size_t stride) {
    if (element.kind == Kind::floating && element.bits == 32) {
        // Vectors and matrices: the floats straight into the text.
        out_.push_back('[');
        for (std::size_t i = 0; i < count; ++i) {
            char* to = out_.room(numbers::max_float32_text + 1);
            if (i > 0) {
                *to++ = ',';
            }
            out_.commit(
                numbers::format_float(to, *reinterpret_cast<const float*>(first + i * stride)));
        }
        out_.push_back(']');
        return true;
    }
    out_.push_back('[');
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out_.push_back(',');
        }
        if (!write(element, first + i * stride)) {
            return false;
        }
    }
    out_.push_back(']');
    return true;
}

bool Writer::write(const Shape& shape, const void* object) {
    switch (shape.kind) {
        case Kind::record:
            out_.push_back('{');
            if (!write_fields(shape.fields, shape.field_count, object, true)) {
                return false;
            }
            out_.push_back('}');
            return true;
        case Kind::tuple:
            out_.push_back('[');
            if (!write_fields(shape.fields, shape.field_count, object, false)) {
                return false;
            }
            out_.push_back(']');
            return true;
        case Kind::wrapper:
            return write(*shape.fields[0].shape,
                         shape.fields[0].address(const_cast<void*>(object)));
        case Kind::enumeration: {
            const std::size_t index = shape.count(object);
            if (index >= shape.variant_count) {
                // An enum class holding a value without a name, or a variant left empty.
                return fail(std::string(shape.name) + " has no variant number " +
                            std::to_string(index));
            }
            const Variant& variant = shape.variants[index];
            if (variant.kind == VariantKind::unit) {
                return write_string(variant.name);
            }
            out_.push_back('{');
            if (!write_string(variant.name)) {
                return false;
            }
            out_.push_back(':');
            const void* alternative = shape.access(object);
            const Field* fields = shape.fields + variant.first_field;
            bool written = true;
            switch (variant.kind) {
                case VariantKind::value:
                    written =
                        write(*fields[0].shape, fields[0].address(const_cast<void*>(alternative)));
                    break;
                case VariantKind::tuple:
                    out_.push_back('[');
                    written = write_fields(fields, variant.field_count, alternative, false);
                    out_.push_back(']');
                    break;
                case VariantKind::record:
                    out_.push_back('{');
                    written = write_fields(fields, variant.field_count, alternative, true);
                    out_.push_back('}');
                    break;
                case VariantKind::unit:
                    break;
            }
            out_.push_back('}');
            return written;
        }
        case Kind::optional:
            if (shape.count(object) == 0) {
                out_.append("null");
                return true;
            }
            return write(*shape.element, shape.access(object));
        case Kind::unit:
            out_.append("null");
            return true;
        case Kind::list:
            return write_elements(*shape.element, static_cast<const char*>(shape.access(object)),
                                  shape.count(object), shape.stride);
        case Kind::array:
            return write_elements(*shape.element, static_cast<const char*>(shape.access(object)),
                                  shape.length, shape.stride);
        case Kind::boolean:
            out_.append(*static_cast<const bool*>(object) ? "true" : "false");
            return true;
        case Kind::integer: {
            char* to = out_.room(24);
            out_.commit(
                shape.is_signed
                    ? numbers::format_integer(to, numbers::load_signed(object, shape.bits))
                    : numbers::format_integer(to, numbers::load_unsigned(object, shape.bits)));
            return true;
        }
        case Kind::floating:
            if (shape.bits == 32) {
                char* to = out_.room(numbers::max_float32_text);
                out_.commit(numbers::format_float(to, *static_cast<const float*>(object)));
            } else {
                write_double(*static_cast<const double*>(object));
            }
            return true;
        case Kind::string:
            return write_string(*static_cast<const std::string*>(object));
        case Kind::character:
            return write_character(*static_cast<const char32_t*>(object));
    }
    return true;
}

// Rarely long, but up to max_number_text bytes: formatted aside so that the text does not grow by
// that much for every value.
void Writer::write_double(double value) {
    char buffer[numbers::max_number_text];
    out_.append(buffer, numbers::format_float(buffer, value));
}

bool Writer::write_character(char32_t c) {
    if (!unicode::is_scalar_value(c)) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        return fail("character " + std::string(code) + " is not a Unicode scalar value");
    }
    std::string text;
    unicode::encode(c, text);
    return write_string(text);
}

}  // namespace

namespace detail {

bool write(std::string& out, const Shape& shape, const void* object, std::string& error) {
    return Writer(out, error).write(shape, object);
}

Result<std::string> write(const Shape& shape, const void* object) {
    std::string out;
    std::string error;
    if (!write(out, shape, object, error)) {
        return Error(std::move(error));
    }
    return out;
}

}  // namespace detail

}  // namespace vornlib::codec
