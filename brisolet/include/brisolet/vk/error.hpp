#pragma once

// Errors of the Vulkan layer: the Vulkan result of a failed call together with the name of that
// call, or a refusal of the layer itself (a copy into a buffer without TRANSFER_DST, ...).

#include <vulkan/vulkan.h>

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brisolet::vk {

/// Why a call of the layer failed.
struct Error {
    /// VK_SUCCESS when the layer itself refused the request (see `detail`).
    VkResult result = VK_SUCCESS;
    /// The Vulkan call or layer operation that failed, e.g. "vkCreateBuffer".
    std::string call;
    /// What the layer found wrong when it refused a request; empty for Vulkan failures.
    std::string detail;

    /// "vkCreateBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY" or "copy_buffer: <detail>".
    std::string to_string() const;
    bool is_out_of_memory() const {
        return result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
};

/// The name of a VkResult value, e.g. "VK_ERROR_OUT_OF_DATE_KHR".
std::string_view result_name(VkResult result);

/// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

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
    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }
    Error&& take_error() {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }
    T* operator->() { return &value(); }
    T& operator*() & { return value(); }

    /// The value; a failure stops the program with the error's text.
    T expect() &&;

private:
    std::variant<T, Error> state_;
};

/// Success without a value, or the error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(!ok());
        return *error_;
    }
    Error&& take_error() {
        assert(!ok());
        return std::move(*error_);
    }
    void expect() &&;

private:
    std::optional<Error> error_;
};

/// Success, or the error naming `call`. Every Vulkan call of the layer goes through here.
inline Result<void> check(VkResult result, std::string_view call) {
    if (result == VK_SUCCESS) {
        return {};
    }
    return Error{result, std::string(call), {}};
}

/// A refusal of the layer itself.
inline Error refuse(std::string_view operation, std::string detail) {
    return Error{VK_SUCCESS, std::string(operation), std::move(detail)};
}

/// Stops the program with the error's text.
[[noreturn]] void stop_with(const Error& error);

template <typename T>
T Result<T>::expect() && {
    if (!ok()) {
        stop_with(error());
    }
    return std::get<0>(std::move(state_));
}

inline void Result<void>::expect() && {
    if (!ok()) {
        stop_with(*error_);
    }
}

}  // namespace brisolet::vk
