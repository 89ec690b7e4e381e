#include "tarnwick_lib/vm/vorn.hpp"

#include <utility>

#include "fatal/stop.hpp"

namespace tarnwick_lib::vm {

Vorn Vorn::initialize(VornExports exports) {
    exports.initialize();
    return Vorn(std::move(exports));
}

Vorn::Vorn(VornExports exports) : exports_(std::move(exports)) {}

std::string Vorn::call_export(std::string_view method, std::string_view arguments) {
    if (method == "update") {
        return exports_.update(arguments);
    }
    if (method == "send_command") {
        return exports_.send_command(arguments);
    }
    if (method == "receive_command_response") {
        return exports_.receive_command_response(arguments);
    }
    if (method == "flush_io") {
        return exports_.flush_io(arguments);
    }
    if (method == "receive_event") {
        return exports_.receive_event(arguments);
    }
    fatal::stop("wasm execution failed: failed to find export `" + std::string(method) + "`");
}

}  // namespace tarnwick_lib::vm
