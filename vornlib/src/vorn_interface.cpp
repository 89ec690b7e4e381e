#include "vornlib/vorn_interface.hpp"

#include <utility>
#include <variant>

#include "fatal/stop.hpp"

namespace vornlib {

namespace {

// The argument list of one argument: "[" and the argument's text and "]", written into `text`.
// Takes the argument over, so that only its text remains once the call is made.
template <typename T>
std::string_view one_argument(std::string_view method, T argument, std::string& text) {
    text.assign(1, '[');
    std::string error;
    if (!codec::detail::write(text, codec::shape_of<T>, &argument, error)) {
        fatal::stop("Could not serialize client-provided arguments of the method '" +
                    std::string(method) + "': " + codec::Error(std::move(error)).debug());
    }
    text.push_back(']');
    return text;
}

constexpr std::string_view no_arguments = "null";

template <typename T>
T result(std::string_view method, std::string_view text) {
    codec::Result<T> value = codec::from_str<T>(text);
    if (!value) {
        fatal::stop("Could not deserialize the result of calling the method '" +
                    std::string(method) + "': " + value.error().debug());
    }
    return std::move(*value);
}

}  // namespace

void FramedVorn::update(Duration elapsed) {
    constexpr std::string_view method = "update";
    result<std::monostate>(method, call_export(method, one_argument(method, elapsed, arguments_)));
}

std::optional<Command> FramedVorn::send_command() {
    constexpr std::string_view method = "send_command";
    return result<std::optional<Command>>(method, call_export(method, no_arguments));
}

void FramedVorn::receive_command_response(CommandResponse response) {
    constexpr std::string_view method = "receive_command_response";
    const std::string_view arguments = one_argument(method, std::move(response), arguments_);
    result<std::monostate>(method, call_export(method, arguments));
}

IO FramedVorn::flush_io() {
    constexpr std::string_view method = "flush_io";
    // The relay asks after every fetch and every answer, and a Vorn has mostly written nothing in
    // between: its answer is then this text, whose value is known without reading it.
    constexpr std::string_view nothing_written = R"({"out":[],"err":[]})";
    const std::string_view answer = call_export(method, no_arguments);
    if (answer == nothing_written) {
        return IO{};
    }
    return result<IO>(method, answer);
}

void FramedVorn::receive_event(event::Event event) {
    constexpr std::string_view method = "receive_event";
    const std::string_view arguments = one_argument(method, std::move(event), arguments_);
    result<std::monostate>(method, call_export(method, arguments));
}

}  // namespace vornlib
