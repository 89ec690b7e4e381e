#pragma once

// The protocol's key names for the window library's key codes.

#include <optional>

#include "tarnwick_lib/window/event.hpp"
#include "vornlib/event.hpp"

namespace tarnwick_lib::window {

/// The protocol name of key code `key`; absent for the keys the protocol does not name.
std::optional<vornlib::event::VirtualKeyCode> protocol_key(KeyCode key);

}  // namespace tarnwick_lib::window
