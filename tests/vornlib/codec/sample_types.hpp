/*
 * Declares test value types and specializes vornlib::codec::Describe for each of them, giving the
 * codec a compile-time shape built from names and pointers to members. Figure pairs each
 * alternative of its std::variant with one enumeration variant form: unit, single value, tuple,
 * record, and a record with no fields. Everything gathers a field of every kind into one record,
 * so that a single round trip exercises all of them. Holder wraps any one type as the only field
 * of a record.
 */
#pragma once

// Types of every kind that the codec knows, declared the way protocol records are.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vornlib/codec.hpp"

namespace sample {

enum class Color : std::uint8_t { Red, Green, Blue };
// Switch and Lone have two variants and one variant, for enumerations with few choices.
enum class Switch : std::uint8_t { On, Off };
enum class Lone : std::uint8_t { Only };

/// An enumeration with one variant of every form.
struct Figure {
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Circle {
        double radius = 0;
        friend bool operator==(const Circle&, const Circle&) = default;
    };
    struct Segment {
        float from = 0;
        float to = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Box {
        std::uint32_t width = 0;
        // When height is empty, it is an absent optional inside a record variant.
        std::optional<std::uint32_t> height;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // Nothing has the same C++ form as Empty but is described as a record variant with no fields,
    // not as a unit variant.
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    // The alternatives are in the same order as the variant descriptions listed for Figure below.
    std::variant<Empty, Circle, Segment, Box, Nothing> value;
    friend bool operator==(const Figure&, const Figure&) = default;
};

struct Name {
    std::string text;
    friend bool operator==(const Name&, const Name&) = default;
};

/// Shaped like a protocol command: an identifier and an enumeration.
struct Command {
    std::uint64_t id = 0;
    Figure kind;
    friend bool operator==(const Command&, const Command&) = default;
};

struct Everything {
    bool flag = false;
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f32 = 0;
    double f64 = 0;
    std::string text;
    char32_t letter = U'a';
    // This field is never set, and is described like any other field.
    std::monostate nothing;
    std::optional<std::int32_t> maybe;
    std::vector<std::uint8_t> bytes;
    std::array<float, 3> triple{};
    std::pair<std::uint32_t, double> pair{};
    Name name;
    Color color = Color::Red;
    Figure figure;
    std::vector<Command> commands;
    // The defaulted comparison compares every member, so a round trip must restore each field.
    friend bool operator==(const Everything&, const Everything&) = default;
};

/// One field of each kind that is read as a whole, for testing a kind alone.
template <typename T>
struct Holder {
    // Value-initialized, so numbers start at zero.
    T value{};
    friend bool operator==(const Holder&, const Holder&) = default;
};

}  // namespace sample

namespace vornlib::codec {

template <>
struct Describe<sample::Color> {
    // The names are listed in enumerator order: Red, Green, Blue.
    static constexpr auto shape = unit_enumeration<sample::Color>("Color", "Red", "Green", "Blue");
};

template <>
struct Describe<sample::Switch> {
    static constexpr auto shape = unit_enumeration<sample::Switch>("Switch", "On", "Off");
};

template <>
struct Describe<sample::Lone> {
    static constexpr auto shape = unit_enumeration<sample::Lone>("Lone", "Only");
};

template <>
struct Describe<sample::Figure> {
    using F = sample::Figure;
    // A single value variant is given by the member pointer it carries, and a tuple variant by its
    // elements in order. Box's fields are named width and height.
    static constexpr auto shape = enumeration<F>(
        "Figure", unit_variant<F::Empty>("Empty"), value_variant<&F::Circle::radius>("Circle"),
        tuple_variant<F::Segment>("Segment", element<&F::Segment::from>(),
                                  element<&F::Segment::to>()),
        record_variant<F::Box>("Box", field<&F::Box::width>("width"),
                               field<&F::Box::height>("height")),
        record_variant<F::Nothing>("Nothing"));
};

template <>
struct Describe<sample::Name> {
    // Name is described only through its text member, with no field name of its own.
    static constexpr auto shape = wrapper<&sample::Name::text>();
};

template <>
struct Describe<sample::Command> {
    static constexpr auto shape = record<sample::Command>(
        "Command", field<&sample::Command::id>("id"), field<&sample::Command::kind>("kind"));
};

template <>
struct Describe<sample::Everything> {
    using E = sample::Everything;
    // There is one field for each member, named after the member and in declaration order, nothing
    // included.
    static constexpr auto shape = record<E>(
        "Everything", field<&E::flag>("flag"), field<&E::i8>("i8"), field<&E::u8>("u8"),
        field<&E::i16>("i16"), field<&E::u16>("u16"), field<&E::i32>("i32"), field<&E::u32>("u32"),
        field<&E::i64>("i64"), field<&E::u64>("u64"), field<&E::f32>("f32"), field<&E::f64>("f64"),
        field<&E::text>("text"), field<&E::letter>("letter"), field<&E::nothing>("nothing"),
        field<&E::maybe>("maybe"), field<&E::bytes>("bytes"), field<&E::triple>("triple"),
        field<&E::pair>("pair"), field<&E::name>("name"), field<&E::color>("color"),
        field<&E::figure>("figure"), field<&E::commands>("commands"));
};

template <typename T>
struct Describe<sample::Holder<T>> {
    // The record is named "Holder" whatever T is.
    static constexpr auto shape =
        record<sample::Holder<T>>("Holder", field<&sample::Holder<T>::value>("value"));
};

}  // namespace vornlib::codec
