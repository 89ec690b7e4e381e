#pragma once

// The renderer's error value for model import and drawing: the underlying error (the Vulkan
// layer's, the glTF reader's, or one of the renderer's own) with a backtrace captured where it
// was wrapped.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "brisolet/vk/error.hpp"
#include "fatal/result.hpp"

namespace brisolet::model::error {

/// Why a model's scene cannot be drawn.
struct ModelDrawError {
    struct NoDefaultScene {
        friend bool operator==(const NoDefaultScene&, const NoDefaultScene&) = default;
    };
    struct InvalidSceneIndex {
        std::size_t index = 0;
        friend bool operator==(const InvalidSceneIndex&, const InvalidSceneIndex&) = default;
    };
    std::variant<NoDefaultScene, InvalidSceneIndex> value;

    /// The display text, e.g. "Invalid toolchain index: 1".
    std::string to_string() const;
    friend bool operator==(const ModelDrawError&, const ModelDrawError&) = default;
};

class Error {
  public:
    /// Wraps a Vulkan layer error; the kind is "brisolet::vk::Error".
    static Error wrap(vk::Error cause);
    /// Wraps a drawing error; the kind is "brisolet::model::error::ModelDrawError".
    static Error wrap(ModelDrawError cause);
    /// Wraps an error of another kind, given by its kind name and display text.
    static Error other(std::string kind, std::string message);

    /// The kind of the underlying error, e.g. "brisolet::vk::Error".
    const std::string& kind() const { return kind_; }
    /// The underlying error's display text.
    const std::string& message() const { return message_; }
    /// The Vulkan layer error, when that is the cause.
    const vk::Error* vulkan() const { return std::get_if<vk::Error>(&cause_); }
    /// The drawing error, when that is the cause.
    const ModelDrawError* model_draw() const { return std::get_if<ModelDrawError>(&cause_); }
    /// "<kind>: <message>".
    std::string to_string() const;
    /// One line per frame of the backtrace, innermost first.
    std::vector<std::string> backtrace() const;

  private:
    Error(std::string kind, std::string message,
          std::variant<std::monostate, vk::Error, ModelDrawError> cause);

    std::string kind_;
    std::string message_;
    std::variant<std::monostate, vk::Error, ModelDrawError> cause_;
    std::vector<void*> frames_;
};

/// What the program prints when it stops over the error: its text, then "Backtrace:" and one
/// indented line per frame.
std::string stop_text(const Error& error);
/// Stops the program with the error's stop text.
[[noreturn]] void stop_with(const Error& error);

template <typename T>
using Result = fatal::Result<T, Error>;

/// Turns a Vulkan layer result into a renderer result, capturing the backtrace here.
template <typename T>
Result<T> wrap(vk::Result<T>&& result) {
    if (!result) {
        return Error::wrap(result.take_error());
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

}  // namespace brisolet::model::error
