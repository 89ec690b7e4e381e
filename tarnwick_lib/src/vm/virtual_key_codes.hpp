#pragma once

// The protocol's key names for SDL's key codes.

#include <cstdint>
#include <optional>

#include "vornlib/event.hpp"

namespace tarnwick_lib::vm::event {

/// The protocol name of SDL key code `key`; absent for the keys the protocol does not name.
std::optional<vornlib::event::VirtualKeyCode> protocol_key(std::int32_t key);

}  // namespace tarnwick_lib::vm::event
