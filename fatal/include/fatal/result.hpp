#pragma once

// A value, or the error that prevented it: the one result type of the tree. Every library carries
// its errors in `fatal::Result`, under names of its own where it has them
// (`vornlib::codec::Result`, `brisolet::vk::Result`, `brisolet::model::error::Result`), and no
// other result template exists.
//
// The error types stay the libraries' own. Each one says what the program prints when it stops
// over such an error: a free function `std::string stop_text(const E&)` declared beside the type
// and found by argument-dependent lookup. A type without one cannot be carried. Asking a result
// for what it does not hold is a programming error and stops the program too.

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "fatal/stop.hpp"

namespace fatal {

/// An error type that can be carried: it has a stop text.
template <typename E>
concept HasStopText = requires(const E& error) {
    { stop_text(error) } -> std::convertible_to<std::string>;
};

namespace detail {

template <typename E>
[[noreturn]] void stop_over(const E& error) {
    stop(stop_text(error));
}

template <typename E>
[[noreturn]] void stop_on_value_of_failure(const E& error) {
    stop("A failed result was used as a value: " + std::string(stop_text(error)));
}

[[noreturn]] inline void stop_on_error_of_success() {
    stop("The error of a successful result was asked for.");
}

}  // namespace detail

/// A `T`, or an `E` saying why there is none. `Result<void, E>` is success without a value.
template <typename T, HasStopText E>
class [[nodiscard]] Result {
    static constexpr bool void_form = std::is_void_v<T>;
    /// What success stores: the value, or nothing at all.
    using Stored = std::conditional_t<void_form, std::monostate, T>;
    /// Success without a value is the absence of an error: as cheap to return and test as a flag.
    using State = std::conditional_t<void_form, std::optional<E>, std::variant<Stored, E>>;

  public:
    /// Success without a value. Provided rather than defaulted, so that `return {};` does not
    /// zero the whole object before constructing it.
    Result() requires void_form {}
    Result(Stored value) requires(!void_form) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(failed(std::move(error))) {}

    bool ok() const {
        if constexpr (void_form) {
            return !state_.has_value();
        } else {
            return state_.index() == 0;
        }
    }
    explicit operator bool() const { return ok(); }

    /// The value; a failure stops the program naming the error.
    Stored& value() & requires(!void_form) { return *checked_value(*this); }
    const Stored& value() const& requires(!void_form) { return *checked_value(*this); }
    Stored&& value() && requires(!void_form) { return std::move(*checked_value(*this)); }
    Stored& operator*() & requires(!void_form) { return *checked_value(*this); }
    const Stored& operator*() const& requires(!void_form) { return *checked_value(*this); }
    Stored&& operator*() && requires(!void_form) { return std::move(*checked_value(*this)); }
    Stored* operator->() requires(!void_form) { return checked_value(*this); }
    const Stored* operator->() const requires(!void_form) { return checked_value(*this); }

    /// The error; a success stops the program.
    const E& error() const { return *checked_error(*this); }
    /// The error, moved out; a success stops the program.
    E&& take_error() { return std::move(*checked_error(*this)); }

    /// The value; a failure stops the program with the error's stop text, as a caller does whose
    /// every failure is fatal.
    T expect() && {
        if (!ok()) {
            detail::stop_over(*checked_error(*this));
        }
        if constexpr (!void_form) {
            return std::move(*std::get_if<0>(&state_));
        }
    }

  private:
    /// The stored value of `self` (a Result, or a const one); a failure stops the program.
    template <typename Self>
    static auto* checked_value(Self& self) {
        if (!self.ok()) {
            detail::stop_on_value_of_failure(*checked_error(self));
        }
        return std::get_if<0>(&self.state_);
    }
    /// The error of `self`; a success stops the program.
    template <typename Self>
    static auto* checked_error(Self& self) {
        if (self.ok()) {
            detail::stop_on_error_of_success();
        }
        if constexpr (void_form) {
            return &*self.state_;
        } else {
            return std::get_if<1>(&self.state_);
        }
    }
    static State failed(E&& error) {
        if constexpr (void_form) {
            return State(std::move(error));
        } else {
            return State(std::in_place_index<1>, std::move(error));
        }
    }

    State state_;
};

}  // namespace fatal
