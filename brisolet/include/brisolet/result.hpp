#pragma once

// A value or the error that prevented it: the renderer's functions that can fail return one.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace brisolet {

template <typename T, typename E>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    const E& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }
    E&& take_error() {
        assert(!ok());
        return std::get<1>(std::move(state_));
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
        assert(!ok());
        return *error_;
    }
    E&& take_error() {
        assert(!ok());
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
