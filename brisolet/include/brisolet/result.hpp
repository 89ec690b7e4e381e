#pragma once

// A value or the error that prevented it: the renderer's functions that can fail return one.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "fatal/stop.hpp"

namespace brisolet {

namespace detail {

/// Asking a failed result for its value is a programming error: it stops the program with the
/// error it holds rather than terminating without a word.
template <typename E>
[[noreturn]] void stop_on_value_of_failure(const E& error) {
    fatal::stop("A failed result was used as a value: " + error.to_string());
}
[[noreturn]] inline void stop_on_error_of_success() {
    fatal::stop("The error of a successful result was asked for.");
}

}  // namespace detail

template <typename T, typename E>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & {
        check_ok();
        return *std::get_if<0>(&state_);
    }
    T&& value() && {
        check_ok();
        return std::move(*std::get_if<0>(&state_));
    }
    const T& value() const& {
        check_ok();
        return *std::get_if<0>(&state_);
    }
    const E& error() const {
        check_failed();
        return *std::get_if<1>(&state_);
    }
    E&& take_error() {
        check_failed();
        return std::move(*std::get_if<1>(&state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    /// The value; a failure stops the program with the error's text (E::to_string).
    T expect() && {
        if (!ok()) {
            stop_with(error());
        }
        return std::get<0>(std::move(state_));
    }

  private:
    void check_ok() const {
        if (!ok()) {
            detail::stop_on_value_of_failure(*std::get_if<1>(&state_));
        }
    }
    void check_failed() const {
        if (ok()) {
            detail::stop_on_error_of_success();
        }
    }

    std::variant<T, E> state_;
};

/// Success without a value, or the error.
template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        if (ok()) {
            detail::stop_on_error_of_success();
        }
        return *error_;
    }
    E&& take_error() {
        if (ok()) {
            detail::stop_on_error_of_success();
        }
        return std::move(*error_);
    }
    void expect() && {
        if (!ok()) {
            stop_with(*error_);
        }
    }

  private:
    std::optional<E> error_;
};

}  // namespace brisolet
