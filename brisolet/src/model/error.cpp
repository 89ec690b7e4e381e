/*
 * Builds model errors that carry a kind name, a message, an optional cause and the call stack
 * captured when they are built, and turns them into the text passed to fatal::stop. wrap and other
 * choose the kind, and wrap takes the message from the cause's to_string. backtrace resolves the
 * captured frames to symbol lines only when it is asked.
 */
#include "brisolet/model/error.hpp"

#include <execinfo.h>

#include <cstdlib>

#include "fatal/stop.hpp"

namespace brisolet::model::error {

std::string ModelDrawError::to_string() const {
    if (const auto* invalid = std::get_if<InvalidSceneIndex>(&value)) {
        return "Invalid toolchain index: " + std::to_string(invalid->index);
    }
    return "Trying to draw the default scene while no default scene is specified";
}

Error::Error(std::string kind, std::string message,
             std::variant<std::monostate, vk::Error, ModelDrawError> cause)
    : kind_(std::move(kind)), message_(std::move(message)), cause_(std::move(cause)), frames_(64) {
    // Up to 64 return addresses are captured. The vector shrinks to the number actually captured,
    // or to empty when none are.
    const int depth = ::backtrace(frames_.data(), static_cast<int>(frames_.size()));
    frames_.resize(depth > 0 ? static_cast<std::size_t>(depth) : 0);
}

Error Error::wrap(vk::Error cause) {
    std::string message = cause.to_string();
    return Error("brisolet::vk::Error", std::move(message), std::move(cause));
}

Error Error::wrap(ModelDrawError cause) {
    std::string message = cause.to_string();
    return Error("brisolet::model::error::ModelDrawError", std::move(message), std::move(cause));
}

Error Error::other(std::string kind, std::string message) {
    return Error(std::move(kind), std::move(message), std::monostate{});
}

std::string Error::to_string() const {
    return kind_ + ": " + message_;
}

std::vector<std::string> Error::backtrace() const {
    std::vector<std::string> lines;
    if (frames_.empty()) {
        return lines;
    }
    // backtrace_symbols returns one malloc'd block that holds all the strings. The lines are
    // copied out first and then one free releases the block. A null result gives an empty list.
    char** symbols = ::backtrace_symbols(frames_.data(), static_cast<int>(frames_.size()));
    if (symbols == nullptr) {
        return lines;
    }
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        lines.emplace_back(symbols[i]);
    }
    std::free(symbols);
    return lines;
}

// The text is "kind: message", then "Backtrace:", then each frame on its own line, indented by two
// spaces.
std::string stop_text(const Error& error) {
    std::string text = error.to_string();
    text += "\nBacktrace:";
    for (const auto& line : error.backtrace()) {
        text += "\n  ";
        text += line;
    }
    return text;
}

void stop_with(const Error& error) {
    fatal::stop(stop_text(error));
}

}  // namespace brisolet::model::error
