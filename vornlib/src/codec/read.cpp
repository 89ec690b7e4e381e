// Stage two of the reader: the parsed value (tape.hpp) read as the expected type, by its shape.

#include <algorithm>
#include <initializer_list>
#include <string>

#include "codec/numbers.hpp"
#include "codec/quote.hpp"
#include "codec/tape.hpp"
#include "codec/unicode.hpp"
#include "vornlib/codec.hpp"

namespace vornlib::codec {

namespace {

// Message for a string node carrying the bad_escape flag, reported by both string_at and walk;
// tape.hpp leaves that surrogate error for stage two to report.
constexpr std::string_view hex_prefix_message = "error parsing hex prefix";

// Names are short and mostly differ in length or first letter; settle those without a call.
inline bool same_name(std::string_view a, std::string_view b) {
    // The empty check comes before the a[0] comparison so that an empty name is never indexed. Two
    // empty names are equal. For "id" against "ix" the sizes and first bytes match, so the full
    // comparison decides and returns false.
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

// Shared by the type and length messages; a count of 3 gives "a tuple of size 3".
std::string tuple_expectation(std::size_t count) {
    return "a tuple of size " + std::to_string(count);
}

std::string array_expectation(std::size_t length) {
    return "an array of length " + std::to_string(length);
}

// Reads the tape into typed objects, guided by a Shape. Every method returns false on failure and
// leaves the explanation in message_. Callers stop at the first false, so message() describes the
// failure that ended the read.
class Reader {
  public:
    explicit Reader(const Tape& tape) : tape_(tape) {}

    bool read(const Shape& shape, void* object, std::uint32_t index);
    bool walk(std::uint32_t index);
    const std::string& message() const { return message_; }

  private:
    // Failures build their messages out of line, which keeps the reading paths small.
    [[gnu::noinline, gnu::cold]] bool fail(std::initializer_list<std::string_view> parts) {
        // Each failure replaces any earlier text rather than adding to it.
        message_.clear();
        for (std::string_view part : parts) {
            message_.append(part);
        }
        return false;
    }
    bool string_at(std::uint32_t index, std::string_view& text);
    [[gnu::noinline, gnu::cold]] bool invalid_type(std::uint32_t index, std::string_view expected);
    [[gnu::noinline, gnu::cold]] bool invalid_length(std::uint32_t found,
                                                     std::string_view expected);
    [[gnu::noinline, gnu::cold]] bool invalid_record_type(std::uint32_t index,
                                                          std::string_view record);
    [[gnu::noinline, gnu::cold]] bool invalid_tuple_type(std::uint32_t index, std::size_t count);
    [[gnu::noinline, gnu::cold]] bool invalid_array_type(std::uint32_t index, std::size_t length);
    [[gnu::noinline, gnu::cold]] bool short_array(std::uint32_t found, std::size_t length);
    [[gnu::noinline, gnu::cold]] bool short_fields(std::uint32_t found, std::size_t count,
                                                   std::string_view record);
    [[gnu::noinline, gnu::cold]] bool unknown_variant(const Shape& shape, std::string_view tag);
    bool read_number(const Shape& shape, void* object, std::uint32_t index);
    // A number node taken by its form, as values of unknown keys and error messages take it.
    bool untyped(const Node& node, numbers::Untyped& value);
    // `count` elements of the array whose first element is at `index`, into consecutive objects.
    bool read_elements(const Shape& element, std::size_t stride, char* first, std::size_t count,
                       std::uint32_t index);
    bool read_character(void* object, std::uint32_t index);
    bool read_object_fields(const Field* fields, std::size_t count, void* object,
                            std::uint32_t index);
    // Reads fields from an array's elements; `record` names the record, or is empty for a tuple.
    bool read_array_fields(const Field* fields, std::size_t count, void* object,
                           std::uint32_t index, std::string_view record);
    bool read_enumeration(const Shape& shape, void* object, std::uint32_t index);

    // Held by reference, so the tape must outlive the reader.
    const Tape& tape_;
    std::string message_;
};

// Checks bad_escape before giving out the text, because the surrogate error is raised only when
// stage two looks at the string.
bool Reader::string_at(std::uint32_t index, std::string_view& text) {
    const Node& node = tape_.nodes[index];
    if (node.flags & Node::bad_escape) {
        return fail({hex_prefix_message});
    }
    text = tape_.string(node);
    return true;
}

// Describes the node that was found, then reports the mismatch. Describing a string or number can
// fail on its own, on a bad escape or an unclassifiable token; that error then replaces the type
// message. A converted integer-form 42 read as a string gives "invalid type: integer `42`,
// expected a string".
bool Reader::invalid_type(std::uint32_t index, std::string_view expected) {
    const Node& node = tape_.nodes[index];
    std::string found;
    switch (node.type) {
        case NodeType::null:
            found = "unit value";
            break;
        case NodeType::boolean_true:
            found = "boolean `true`";
            break;
        case NodeType::boolean_false:
            found = "boolean `false`";
            break;
        case NodeType::array:
            found = "sequence";
            break;
        case NodeType::object:
            found = "map";
            break;
        case NodeType::string: {
            std::string_view text;
            if (!string_at(index, text)) {
                return false;
            }
            found = "string ";
            append_quoted(found, text);
            break;
        }
        case NodeType::number: {
            numbers::Untyped value;
            if (!untyped(node, value)) {
                return false;
            }
            if (value.is_integer) {
                found = "integer `";
                numbers::append_integer(found, value.integer);
            } else {
                found = "floating point `";
                numbers::append_float_for_message(found, value.floating);
            }
            found.push_back('`');
            break;
        }
    }
    return fail({"invalid type: ", found, ", expected ", expected});
}

// `found` is a count from the tape, such as the number of elements present.
bool Reader::invalid_length(std::uint32_t found, std::string_view expected) {
    return fail({"invalid length ", std::to_string(found), ", expected ", expected});
}

bool Reader::invalid_record_type(std::uint32_t index, std::string_view record) {
    return invalid_type(index, "struct " + std::string(record));
}

bool Reader::invalid_tuple_type(std::uint32_t index, std::size_t count) {
    return invalid_type(index, tuple_expectation(count));
}

bool Reader::invalid_array_type(std::uint32_t index, std::size_t length) {
    return invalid_type(index, array_expectation(length));
}

bool Reader::short_array(std::uint32_t found, std::size_t length) {
    return invalid_length(found, array_expectation(length));
}

// A tuple (empty record name) with 3 expected gives "a tuple of size 3". A record named P gives
// "struct P with 3 elements".
bool Reader::short_fields(std::uint32_t found, std::size_t count, std::string_view record) {
    return invalid_length(found, record.empty() ? tuple_expectation(count)
                                                : "struct " + std::string(record) + " with " +
                                                      std::to_string(count) + " elements");
}

// A value's contents are contiguous on the tape, so a linear scan from index to next(index) visits
// every nested node, object keys included. Only strings and numbers can fail; container nodes need
// no check.
bool Reader::walk(std::uint32_t index) {
    const std::uint32_t end = tape_.next(index);
    for (std::uint32_t i = index; i < end; ++i) {
        const Node& node = tape_.nodes[i];
        if (node.type == NodeType::string && (node.flags & Node::bad_escape)) {
            return fail({hex_prefix_message});
        }
        // The classified value is discarded; only whether classification fails matters.
        if (numbers::Untyped value; node.type == NodeType::number && !untyped(node, value)) {
            return false;
        }
    }
    return true;
}

// A converted node already holds an exact double, and its integer_form flag settles the form; the
// cast to int64 is then exact. Any other node's token is classified, which can fail on range or
// overflow.
bool Reader::untyped(const Node& node, numbers::Untyped& value) {
    if (node.flags & Node::converted) {
        // Exact digits: an integer-form value is an integer below 2^53.
        value.is_integer = node.flags & Node::integer_form;
        value.floating = node.number();
        if (value.is_integer) {
            value.integer = static_cast<std::int64_t>(value.floating);
        }
        return true;
    }
    if (const auto failure = numbers::classify(tape_.token(node), value);
        failure != numbers::Failure::none) {
        return fail({numbers::message(failure)});
    }
    return true;
}

// A non-number node gives "error parsing number" rather than an invalid-type message. Integers
// pass through a double too: the stored value when converted, otherwise to_double of the token.
bool Reader::read_number(const Shape& shape, void* object, std::uint32_t index) {
    const Node& node = tape_.nodes[index];
    if (node.type != NodeType::number) {
        return fail({"error parsing number"});
    }
    double value = 0;
    if (node.flags & Node::converted) {
        value = node.number();
    } else if (const auto failure = numbers::to_double(tape_.token(node), value);
               failure != numbers::Failure::none) {
        return fail({numbers::message(failure)});
    }
    // The shape's bits choose the target. For integers, bits and signedness go to store_integer; a
    // 32-bit floating shape is narrowed to float; any other floating width is written as double.
    if (shape.kind == Kind::integer) {
        numbers::store_integer(object, shape.bits, shape.is_signed, value);
    } else if (shape.bits == 32) {
        *static_cast<float*>(object) = numbers::narrow(value);
    } else {
        *static_cast<double*>(object) = value;
    }
    return true;
}

bool Reader::read_elements(const Shape& element, std::size_t stride, char* first, std::size_t count,
                           std::uint32_t index) {
    // Numbers are leaf nodes, so element n sits at index + n and no next() call is needed. For
    // [1,2,3] with the array at node 5, the elements are nodes 6, 7 and 8.
    if (element.kind == Kind::floating || element.kind == Kind::integer) {
        // Vectors, matrices and byte lists: each element is one node, read without the dispatch.
        for (std::size_t n = 0; n < count; ++n) {
            if (!read_number(element, first + n * stride, index + static_cast<std::uint32_t>(n))) {
                return false;
            }
        }
        return true;
    }
    // Elements of other kinds may be containers, so each following element's index comes from
    // tape_.next.
    for (std::size_t n = 0; n < count; ++n) {
        if (!read(element, first + n * stride, index)) {
            return false;
        }
        index = tape_.next(index);
    }
    return true;
}

// Accepts only a string holding exactly one encoded code point: the sequence length given by its
// first byte must equal the whole byte length. "é" has 2 bytes and its first byte announces 2, so
// it passes. "ab" has 2 bytes but 'a' announces 1, so it fails. The empty check comes first so *p
// is never read past the end.
bool Reader::read_character(void* object, std::uint32_t index) {
    if (tape_.nodes[index].type != NodeType::string) {
        return invalid_type(index, "a character");
    }
    std::string_view text;
    if (!string_at(index, text)) {
        return false;
    }
    const char* p = text.data();
    if (text.empty() || unicode::sequence_length(static_cast<unsigned char>(*p)) != text.size()) {
        std::string message = "invalid value: string ";
        append_quoted(message, text);
        return fail({message, ", expected a character"});
    }
    *static_cast<char32_t*>(object) = unicode::decode(p);
    return true;
}

bool Reader::read_object_fields(const Field* fields, std::size_t count, void* object,
                                std::uint32_t index) {
    // Bit f marks field f as already read. It is used to detect duplicates and, after the loop,
    // missing fields.
    std::uint64_t seen = 0;
    std::size_t next = 0;
    // For an object node this is the index just past its contents; key and value nodes alternate
    // up to it.
    const std::uint32_t end = tape_.nodes[index].offset_or_end;
    // The key advances by next(value), because the value may be a container that covers many
    // nodes.
    for (std::uint32_t key = index + 1; key < end;) {
        const std::uint32_t value = key + 1;
        std::string_view name;
        if (!string_at(key, name)) {
            return false;
        }
        // Keys usually come in declaration order: look first at the field after the last one.
        std::size_t f = count;
        // The search rotates from `next` and wraps around. With count 4 and next 3 it tries fields
        // 3, 0, 1, 2, so keys in declaration order match on the first try.
        for (std::size_t tried = 0; tried < count; ++tried) {
            const std::size_t candidate =
                next + tried < count ? next + tried : next + tried - count;
            if (same_name(fields[candidate].name, name)) {
                f = candidate;
                break;
            }
        }
        // An unknown key's value is skipped but still walked, so its strings and numbers must be
        // valid too.
        if (f == count) {
            if (!walk(value)) {
                return false;
            }
        } else {
            if (seen & (std::uint64_t{1} << f)) {
                return fail({"duplicate field `", fields[f].name, "`"});
            }
            seen |= std::uint64_t{1} << f;
            // After the last field the hint wraps to field 0.
            next = f + 1 < count ? f + 1 : 0;
            if (!read(*fields[f].shape, fields[f].address(object), value)) {
                return false;
            }
        }
        key = tape_.next(value);
    }
    // Only fields whose shape kind is optional may be absent; this reader writes nothing to them.
    for (std::size_t f = 0; f < count; ++f) {
        if (!(seen & (std::uint64_t{1} << f)) && fields[f].shape->kind != Kind::optional) {
            return fail({"missing field `", fields[f].name, "`"});
        }
    }
    return true;
}

bool Reader::read_array_fields(const Field* fields, std::size_t count, void* object,
                               std::uint32_t index, std::string_view record) {
    // Elements map to fields by position. Elements beyond `count` are neither read nor walked.
    const std::uint32_t present = tape_.nodes[index].length_or_count;
    std::uint32_t element = index + 1;
    for (std::size_t f = 0; f < count && f < present; ++f) {
        if (!read(*fields[f].shape, fields[f].address(object), element)) {
            return false;
        }
        element = tape_.next(element);
    }
    // The present elements are read first, so an error inside one of them is reported before the
    // length error.
    if (present < count) {
        return short_fields(present, count, record);
    }
    return true;
}

// 0 variants give "there are no variants"; 1 gives "`a`"; 2 give "`a` or `b`"; 3 give "one of `a`,
// `b`, `c`".
std::string list_variants(const Shape& shape) {
    auto quoted = [&](std::size_t i) { return "`" + std::string(shape.variants[i].name) + "`"; };
    if (shape.variant_count == 0) {
        return "there are no variants";
    }
    if (shape.variant_count == 1) {
        return quoted(0);
    }
    if (shape.variant_count == 2) {
        return quoted(0) + " or " + quoted(1);
    }
    std::string out = "one of ";
    for (std::size_t i = 0; i < shape.variant_count; ++i) {
        if (i > 0) {
            out.append(", ");
        }
        out.append(quoted(i));
    }
    return out;
}

bool Reader::unknown_variant(const Shape& shape, std::string_view tag) {
    return fail({"unknown variant `", tag, "`, expected ", list_variants(shape)});
}

// A variant is written either as a bare string tag or as an object whose first key is the tag and
// whose first value is the content. Only that first pair is examined. Node 0 is the root, so it
// can never be content, which lets 0 stand for "no content".
bool Reader::read_enumeration(const Shape& shape, void* object, std::uint32_t index) {
    const Node& node = tape_.nodes[index];
    std::string_view tag;
    std::uint32_t content = 0;  // 0: none (the root can never be content)
    if (node.type == NodeType::string) {
        if (!string_at(index, tag)) {
            return false;
        }
    } else if (node.type == NodeType::object) {
        if (node.length_or_count == 0) {
            return fail({"expected a nonempty object"});
        }
        if (!string_at(index + 1, tag)) {
            return false;
        }
        // The value of the first pair follows its key, which sits at index + 1.
        content = index + 2;
    } else {
        return fail({"expected a string or an object"});
    }
    std::size_t v = 0;
    // A linear search in declaration order; the first matching name wins.
    while (v < shape.variant_count && !same_name(shape.variants[v].name, tag)) {
        ++v;
    }
    if (v == shape.variant_count) {
        return unknown_variant(shape, tag);
    }
    const Variant& variant = shape.variants[v];
    // make receives the variant index before any content is read; the content is then read into
    // the storage it returns.
    void* alternative = shape.make(object, v);
    const Field* fields = shape.fields + variant.first_field;
    // A unit variant ignores any content. Value, tuple and record variants each require content of
    // the matching node type.
    switch (variant.kind) {
        case VariantKind::unit:
            return true;
        case VariantKind::value:
            if (content == 0) {
                return fail({"expected a value"});
            }
            return read(*fields[0].shape, fields[0].address(alternative), content);
        case VariantKind::tuple:
            if (content == 0 || tape_.nodes[content].type != NodeType::array) {
                return fail({"expected an array"});
            }
            return read_array_fields(fields, variant.field_count, alternative, content, {});
        case VariantKind::record:
            if (content == 0 || tape_.nodes[content].type != NodeType::object) {
                return fail({"expected an object"});
            }
            return read_object_fields(fields, variant.field_count, alternative, content);
    }
    return true;
}

// Dispatches on the expected kind and then checks the node type. A record accepts an object,
// matched by key, or an array, matched by position.
bool Reader::read(const Shape& shape, void* object, std::uint32_t index) {
    const Node& node = tape_.nodes[index];
    switch (shape.kind) {
        case Kind::record:
            if (node.type == NodeType::object) {
                return read_object_fields(shape.fields, shape.field_count, object, index);
            }
            if (node.type == NodeType::array) {
                return read_array_fields(shape.fields, shape.field_count, object, index,
                                         shape.name);
            }
            return invalid_record_type(index, shape.name);
        case Kind::tuple:
            if (node.type != NodeType::array) {
                return invalid_tuple_type(index, shape.field_count);
            }
            return read_array_fields(shape.fields, shape.field_count, object, index, {});
        case Kind::wrapper:
            // A wrapper reads its single field from the same node, so it adds no nesting of its
            // own.
            return read(*shape.fields[0].shape, shape.fields[0].address(object), index);
        case Kind::enumeration:
            return read_enumeration(shape, object, index);
        case Kind::optional:
            // Null leaves the optional unwritten. Any other node is read as the element into the
            // storage returned by make(object, 0).
            if (node.type == NodeType::null) {
                return true;
            }
            return read(*shape.element, shape.make(object, 0), index);
        case Kind::unit:
            return node.type == NodeType::null || invalid_type(index, "unit");
        case Kind::list: {
            if (node.type != NodeType::array) {
                return invalid_type(index, "a sequence");
            }
            // make receives the element count before the elements are read; the first element
            // follows the array node at index + 1.
            return read_elements(*shape.element, shape.stride,
                                 static_cast<char*>(shape.make(object, node.length_or_count)),
                                 node.length_or_count, index + 1);
        }
        case Kind::array: {
            if (node.type != NodeType::array) {
                return invalid_array_type(index, shape.length);
            }
            // Reads at most `length` elements; extras are ignored. For a length of 3 and [1,2],
            // two elements are read, and then "invalid length 2, expected an array of length 3" is
            // reported.
            if (!read_elements(*shape.element, shape.stride,
                               static_cast<char*>(const_cast<void*>(shape.access(object))),
                               std::min<std::size_t>(shape.length, node.length_or_count),
                               index + 1)) {
                return false;
            }
            if (node.length_or_count < shape.length) {
                return short_array(node.length_or_count, shape.length);
            }
            return true;
        }
        case Kind::boolean:
            if (node.type == NodeType::boolean_true || node.type == NodeType::boolean_false) {
                *static_cast<bool*>(object) = node.type == NodeType::boolean_true;
                return true;
            }
            return invalid_type(index, "a boolean");
        case Kind::integer:
        case Kind::floating:
            return read_number(shape, object, index);
        case Kind::string: {
            if (node.type != NodeType::string) {
                return invalid_type(index, "a string");
            }
            std::string_view text;
            if (!string_at(index, text)) {
                return false;
            }
            // The text points into the input or into the tape's arena, so it is copied into the
            // caller's string.
            static_cast<std::string*>(object)->assign(text);
            return true;
        }
        case Kind::character:
            return read_character(object, index);
    }
    return true;
}

}  // namespace

// Runs the reader's check on one value and turns a failure into an Error that carries the reader's
// message.
std::optional<Error> walk(const Tape& tape, std::uint32_t index) {
    Reader reader(tape);
    if (!reader.walk(index)) {
        return Error(reader.message());
    }
    return std::nullopt;
}

namespace detail {

Result<std::monostate> read(std::string_view text, const Shape& shape, void* object) {
    // A reader keeps its tape between calls on the same thread, so that reading many small texts
    // allocates nothing but the values themselves.
    thread_local Tape tape;
    // The destructor runs on every return path, errors included. It drops the view of the caller's
    // text and frees storage grown past 65536 nodes or past 2^20 arena bytes, while smaller
    // buffers stay for reuse.
    struct Release {
        Tape& tape;
        // Keeps the tape of a small text; an exceptionally large one gives its memory back.
        ~Release() {
            tape.text = {};
            if (tape.nodes.capacity() > 65536) {
                tape.nodes = {};
            }
            if (tape.arena.capacity() > (1u << 20)) {
                tape.arena = {};
            }
        }
    } release{tape};
    // A syntax, nesting or encoding error ends the call before stage two runs.
    if (std::optional<Error> error = parse(text, tape)) {
        return std::move(*error);
    }
    Reader reader(tape);
    // Stage two starts at node 0, the root value of the text.
    if (!reader.read(shape, object, 0)) {
        return Error(reader.message());
    }
    return std::monostate{};
}

}  // namespace detail

}  // namespace vornlib::codec
