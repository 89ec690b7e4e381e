#pragma once

// How a protocol type looks in JSON5 text, declared once per type and read by both the writer and
// the reader. A declaration is a specialisation of `Describe` with one constant, for example
//
//     template <>
//     struct codec::Describe<Command> {
//         static constexpr auto shape = codec::record<Command>(
//             "Command", codec::field<&Command::id>("id"), codec::field<&Command::kind>("kind"));
//     };
//
// Declarations are turned into plain tables (`Shape`) at compile time; the writer and the reader
// are ordinary functions that walk these tables, so adding a type instantiates almost no code.
//
// What can be declared:
//   record<T>(name, field<&T::a>("a"), ...)       named fields, {"a":1,...}
//   wrapper<&T::inner>()                         one field, written as that field's value alone
//   enumeration<T>(name, variants...)            T has a member `value` of type std::variant<...>,
//                                                with one variant declaration per alternative:
//       unit_variant<Alt>("Name")                "Name"
//       value_variant<&Alt::member>("Name")      {"Name":value}
//       tuple_variant<Alt>("Name", element<&Alt::a>(), ...)   {"Name":[a,...]}
//       record_variant<Alt>("Name", field<&Alt::a>("a"), ...) {"Name":{"a":...}}
//   unit_enumeration<E>(name, "A", "B", ...)     an enum class whose enumerators are 0, 1, ...
// Built in: bool, 8- to 64-bit integers, float, double, std::string, char32_t, std::monostate
// (unit), std::optional, std::vector, std::array and std::pair (a tuple of two).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vornlib::codec {

/// The kinds of value; each has one written form and one set of accepted forms.
enum class Kind : std::uint8_t {
    record,       // named fields
    tuple,        // unnamed fields, written as an array
    wrapper,      // exactly one field, written as that field's value
    enumeration,  // one of several named variants
    optional,     // null or a value
    unit,         // null
    list,         // an array of any length
    array,        // an array of a fixed length
    boolean,
    integer,
    floating,
    string,
    character,
};

/// The forms a variant of an enumeration takes.
enum class VariantKind : std::uint8_t { unit, value, tuple, record };

struct Shape;

/// One field of a record, tuple, wrapper or variant.
struct Field {
    std::string_view name{};
    const Shape* shape = nullptr;
    /// The field inside an object of its owner (the record or the variant's alternative).
    void* (*address)(void* owner) = nullptr;
};

/// One variant of an enumeration; its fields are `Shape::fields[first_field ...]`.
struct Variant {
    std::string_view name{};
    VariantKind kind = VariantKind::unit;
    std::uint32_t first_field = 0;
    std::uint32_t field_count = 0;
};

/// The compile-time table that describes one type.
struct Shape {
    Kind kind = Kind::unit;
    /// Integer and floating kinds: width in bits.
    std::uint8_t bits = 0;
    /// Integer kind: whether negative values exist.
    bool is_signed = false;
    /// Record and enumeration kinds: the type's name as error texts quote it.
    std::string_view name{};
    /// Record, tuple, wrapper (one) and enumeration kinds (every variant's fields in a row).
    const Field* fields = nullptr;
    std::size_t field_count = 0;
    const Variant* variants = nullptr;
    std::size_t variant_count = 0;
    /// Optional, list and array kinds: the element type.
    const Shape* element = nullptr;
    /// Array kind: the number of elements.
    std::size_t length = 0;
    /// List and array kinds: bytes from one element to the next.
    std::size_t stride = 0;
    /// Type-erased access to the object:
    ///   optional:    count 0 or 1; access the value; make(object, 0) emplaces a value, returns it
    ///   list:        count elements; access the first; make(object, n) resizes to n, returns the
    ///   first array:       access the first element enumeration: count is the active variant's
    ///   index; access its alternative (null for an
    ///                enum class); make(object, i) activates variant i and returns its alternative
    std::size_t (*count)(const void* object) = nullptr;
    const void* (*access)(const void* object) = nullptr;
    void* (*make)(void* object, std::size_t n) = nullptr;
};

/// Specialised for every protocol type with `static constexpr auto shape = ...;`.
template <typename T>
struct Describe;

/// The table of `T`, built from its declaration.
template <typename T>
inline constexpr Shape shape_of = Describe<T>::shape.build();

namespace detail {

template <typename>
struct MemberPointer;
template <typename C, typename M>
struct MemberPointer<M C::*> {
    using Class = C;
    using Type = M;
};

template <auto Member>
void* member_address(void* owner) {
    using Class = typename MemberPointer<decltype(Member)>::Class;
    return &(static_cast<Class*>(owner)->*Member);
}

/// A field that remembers its owner's type, so declarations can be checked at compile time.
template <typename Owner>
struct OwnedField {
    Field field;
};

template <std::size_t N>
struct FieldsDescription {
    Kind kind;
    std::string_view name;
    std::array<Field, N> fields;

    constexpr Shape build() const {
        return Shape{.kind = kind, .name = name, .fields = fields.data(), .field_count = N};
    }
};

struct ValueDescription {
    Shape value;
    constexpr Shape build() const { return value; }
};

template <typename Alternative, std::size_t N>
struct VariantDescription {
    std::string_view name;
    VariantKind kind;
    std::array<Field, N> fields;
};

template <std::size_t NV, std::size_t NF>
struct EnumerationDescription {
    std::string_view name;
    std::array<Variant, NV> variants{};
    std::array<Field, NF> fields{};
    std::size_t (*count)(const void*) = nullptr;
    const void* (*access)(const void*) = nullptr;
    void* (*make)(void*, std::size_t) = nullptr;

    constexpr Shape build() const {
        return Shape{.kind = Kind::enumeration,
                     .name = name,
                     .fields = fields.data(),
                     .field_count = NF,
                     .variants = variants.data(),
                     .variant_count = NV,
                     .count = count,
                     .access = access,
                     .make = make};
    }
};

template <typename T>
std::size_t variant_index(const void* object) {
    return static_cast<const T*>(object)->value.index();
}

template <typename T>
const void* variant_access(const void* object) {
    const auto& value = static_cast<const T*>(object)->value;
    using V = std::remove_cvref_t<decltype(value)>;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        const void* alternative = nullptr;
        static_cast<void>(
            ((value.index() == I ? (alternative = std::get_if<I>(&value), true) : false) || ...));
        return alternative;
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
}

template <typename T>
void* variant_make(void* object, std::size_t index) {
    auto& value = static_cast<T*>(object)->value;
    using V = std::remove_cvref_t<decltype(value)>;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        void* alternative = nullptr;
        static_cast<void>(
            ((index == I ? (alternative = &value.template emplace<I>(), true) : false) || ...));
        return alternative;
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
}

template <typename E>
std::size_t enum_index(const void* object) {
    return static_cast<std::size_t>(*static_cast<const E*>(object));
}

template <typename E>
void* enum_make(void* object, std::size_t index) {
    *static_cast<E*>(object) = static_cast<E>(index);
    return nullptr;
}

template <typename T>
std::size_t optional_count(const void* object) {
    return static_cast<const std::optional<T>*>(object)->has_value() ? 1 : 0;
}
template <typename T>
const void* optional_access(const void* object) {
    return &**static_cast<const std::optional<T>*>(object);
}
template <typename T>
void* optional_make(void* object, std::size_t) {
    return &static_cast<std::optional<T>*>(object)->emplace();
}

template <typename T>
std::size_t list_count(const void* object) {
    return static_cast<const std::vector<T>*>(object)->size();
}
template <typename T>
const void* list_access(const void* object) {
    return static_cast<const std::vector<T>*>(object)->data();
}
template <typename T>
void* list_make(void* object, std::size_t n) {
    auto& list = *static_cast<std::vector<T>*>(object);
    list.resize(n);
    return list.data();
}

template <typename T, std::size_t N>
const void* array_access(const void* object) {
    return static_cast<const std::array<T, N>*>(object)->data();
}

template <typename T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

}  // namespace detail

/// A named field of a record or record variant: `field<&T::member>("member")`.
template <auto Member>
constexpr auto field(std::string_view name) {
    using Traits = detail::MemberPointer<decltype(Member)>;
    return detail::OwnedField<typename Traits::Class>{
        Field{name, &shape_of<typename Traits::Type>, &detail::member_address<Member>}};
}

/// An unnamed element of a tuple variant: `element<&T::member>()`.
template <auto Member>
constexpr auto element() {
    return field<Member>("");
}

template <typename T, typename... Owners>
constexpr auto record(std::string_view name, detail::OwnedField<Owners>... fields) {
    static_assert((std::is_same_v<T, Owners> && ...), "every field must be a member of the record");
    static_assert(sizeof...(Owners) <= 64, "records have at most 64 fields");
    return detail::FieldsDescription<sizeof...(Owners)>{Kind::record, name, {fields.field...}};
}

/// A type that travels as its one member, such as a string wrapped for meaning.
template <auto Member>
constexpr auto wrapper() {
    return detail::FieldsDescription<1>{Kind::wrapper, {}, {field<Member>("").field}};
}

template <typename Alternative>
constexpr auto unit_variant(std::string_view name) {
    return detail::VariantDescription<Alternative, 0>{name, VariantKind::unit, {}};
}

template <auto Member>
constexpr auto value_variant(std::string_view name) {
    using Alternative = typename detail::MemberPointer<decltype(Member)>::Class;
    return detail::VariantDescription<Alternative, 1>{
        name, VariantKind::value, {field<Member>("").field}};
}

template <typename Alternative, typename... Owners>
constexpr auto tuple_variant(std::string_view name, detail::OwnedField<Owners>... elements) {
    static_assert((std::is_same_v<Alternative, Owners> && ...));
    return detail::VariantDescription<Alternative, sizeof...(Owners)>{
        name, VariantKind::tuple, {elements.field...}};
}

template <typename Alternative, typename... Owners>
constexpr auto record_variant(std::string_view name, detail::OwnedField<Owners>... fields) {
    static_assert((std::is_same_v<Alternative, Owners> && ...));
    static_assert(sizeof...(Owners) <= 64, "records have at most 64 fields");
    return detail::VariantDescription<Alternative, sizeof...(Owners)>{
        name, VariantKind::record, {fields.field...}};
}

/// An enumeration over `T::value`, a std::variant whose alternatives are declared in order.
template <typename T, typename... Alternatives, std::size_t... N>
constexpr auto enumeration(std::string_view name,
                           detail::VariantDescription<Alternatives, N>... variants) {
    using V = std::remove_cvref_t<decltype(std::declval<T&>().value)>;
    static_assert(sizeof...(Alternatives) == std::variant_size_v<V>,
                  "every alternative needs a variant declaration");
    static_assert(
        []<std::size_t... I>(std::index_sequence<I...>) {
            return (std::is_same_v<Alternatives, std::variant_alternative_t<I, V>> && ...);
        }(std::index_sequence_for<Alternatives...>{}),
        "variants must be declared in the order of the alternatives");
    detail::EnumerationDescription<sizeof...(Alternatives), (N + ... + 0)> result{};
    result.name = name;
    result.count = &detail::variant_index<T>;
    result.access = &detail::variant_access<T>;
    result.make = &detail::variant_make<T>;
    std::size_t v = 0;
    std::size_t f = 0;
    auto add = [&](const auto& variant) {
        result.variants[v++] = Variant{variant.name, variant.kind, static_cast<std::uint32_t>(f),
                                       static_cast<std::uint32_t>(variant.fields.size())};
        for (const Field& field : variant.fields) {
            result.fields[f++] = field;
        }
    };
    (add(variants), ...);
    return result;
}

/// An enum class whose enumerators are 0, 1, 2, ... in the order of `names`.
template <typename E, std::size_t N>
constexpr auto unit_enumeration(std::string_view name,
                                const std::array<std::string_view, N>& names) {
    static_assert(std::is_enum_v<E>);
    detail::EnumerationDescription<N, 0> result{};
    result.name = name;
    result.count = &detail::enum_index<E>;
    result.make = &detail::enum_make<E>;
    for (std::size_t i = 0; i < N; ++i) {
        result.variants[i] = Variant{names[i], VariantKind::unit, 0, 0};
    }
    return result;
}

template <typename E, typename... Names>
constexpr auto unit_enumeration(std::string_view name, Names... names) {
    return unit_enumeration<E>(name, std::array<std::string_view, sizeof...(Names)>{names...});
}

// Built-in kinds.

template <>
struct Describe<bool> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::boolean}};
};

template <detail::Integer T>
struct Describe<T> {
    static constexpr detail::ValueDescription shape{
        Shape{.kind = Kind::integer,
              .bits = static_cast<std::uint8_t>(sizeof(T) * 8),
              .is_signed = std::is_signed_v<T>}};
};

template <>
struct Describe<float> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::floating, .bits = 32}};
};

template <>
struct Describe<double> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::floating, .bits = 64}};
};

template <>
struct Describe<std::string> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::string}};
};

template <>
struct Describe<char32_t> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::character}};
};

template <>
struct Describe<std::monostate> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::unit}};
};

template <typename T>
struct Describe<std::optional<T>> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::optional,
                                                          .element = &shape_of<T>,
                                                          .count = &detail::optional_count<T>,
                                                          .access = &detail::optional_access<T>,
                                                          .make = &detail::optional_make<T>}};
};

template <typename T>
struct Describe<std::vector<T>> {
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no element storage");
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::list,
                                                          .element = &shape_of<T>,
                                                          .stride = sizeof(T),
                                                          .count = &detail::list_count<T>,
                                                          .access = &detail::list_access<T>,
                                                          .make = &detail::list_make<T>}};
};

template <typename T, std::size_t N>
struct Describe<std::array<T, N>> {
    static constexpr detail::ValueDescription shape{Shape{.kind = Kind::array,
                                                          .element = &shape_of<T>,
                                                          .length = N,
                                                          .stride = sizeof(T),
                                                          .access = &detail::array_access<T, N>}};
};

template <typename A, typename B>
struct Describe<std::pair<A, B>> {
    static constexpr detail::FieldsDescription<2> shape{
        Kind::tuple,
        {},
        {element<&std::pair<A, B>::first>().field, element<&std::pair<A, B>::second>().field}};
};

}  // namespace vornlib::codec
