/*
 * Hides the mouse cursor by switching off SDL's cursor display.
 */
#include "tarnwick_lib/window/cursor.hpp"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>

namespace tarnwick_lib::window {

void hide_cursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

}  // namespace tarnwick_lib::window
