#pragma once

// SDL names keys by their USB HID usage (W is 26); the host reports them by their Linux input key
// code (W is 17), as the platform numbers them.

#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace tarnwick_lib::window {

/// The Linux input key code of `scancode`; 0 for a key that has none.
std::uint32_t linux_key_code(SDL_Scancode scancode);

}  // namespace tarnwick_lib::window
