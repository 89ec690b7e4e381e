#pragma once

// Errors of the Vulkan layer: the Vulkan result of a failed call together with the name of that
// call, or a refusal of the layer itself (a copy into a buffer without TRANSFER_DST, ...).

#include <vulkan/vulkan.h>

#include <string>
#include <string_view>

#include "fatal/result.hpp"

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

/// What the program prints when it stops over the error: its text.
std::string stop_text(const Error& error);
/// Stops the program with the error's stop text.
[[noreturn]] void stop_with(const Error& error);

/// A value or the Vulkan layer's error.
template <typename T>
using Result = fatal::Result<T, Error>;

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

}  // namespace brisolet::vk
