#pragma once

// Why a call into a Vorn failed: the engine's or the host's text after "wasm execution failed: ".

#include <string>

namespace tarnwick_lib::vm {

struct CallError {
    std::string message;
};

/// "wasm execution failed: " and the message, as the program stops when an export call fails.
inline std::string stop_text(const CallError& error) {
    return "wasm execution failed: " + error.message;
}

}  // namespace tarnwick_lib::vm
