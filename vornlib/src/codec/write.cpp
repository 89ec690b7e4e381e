// The writer: one value, by its shape, as compact JSON5 in one growing buffer.

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/numbers.hpp"
#include "codec/unicode.hpp"
#include "vornlib/codec.hpp"

namespace vornlib::codec {

namespace {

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
    bool write_fields(const Field* fields, std::size_t count, const void* owner, bool named);
    bool write_elements(const Shape& element, const char* first, std::size_t count,
                        std::size_t stride);

    std::string& out_;
    std::string& error_;
};

bool Writer::write_string(std::string_view text) {
    out_.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;  // characters copied as they are
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        if (c < 0x80) {
            if (c == '"' || c == '\\' || c == '\n' || c == '\r') {
                out_.append(run, p);
                out_.push_back('\\');
                out_.push_back(c == '\n' ? 'n' : c == '\r' ? 'r' : static_cast<char>(c));
                run = p + 1;
            }
            ++p;
            continue;
        }
        const std::size_t length = unicode::sequence_length(c);
        if (length > static_cast<std::size_t>(end - p) ||
            unicode::find_invalid_utf8(std::string_view(p, length)) != unicode::npos) {
            return fail("string is not valid UTF-8 at byte " +
                        std::to_string(static_cast<std::size_t>(p - text.data())));
        }
        if (c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
            (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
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
                    written = write(*fields[0].shape, fields[0].address(const_cast<void*>(alternative)));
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
        case Kind::integer:
            if (shape.is_signed) {
                numbers::append_integer(out_, numbers::load_signed(object, shape.bits));
            } else {
                numbers::append_integer(out_, numbers::load_unsigned(object, shape.bits));
            }
            return true;
        case Kind::floating:
            if (shape.bits == 32) {
                numbers::append_float(out_, *static_cast<const float*>(object));
            } else {
                numbers::append_float(out_, *static_cast<const double*>(object));
            }
            return true;
        case Kind::string:
            return write_string(*static_cast<const std::string*>(object));
        case Kind::character: {
            const char32_t c = *static_cast<const char32_t*>(object);
            if (!unicode::is_scalar_value(c)) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
                return fail("character " + std::string(code) + " is not a Unicode scalar value");
            }
            std::string text;
            unicode::encode(c, text);
            return write_string(text);
        }
    }
    return true;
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
