#pragma once

// SDL's events turned into the window library's events (tarnwick_lib/window/event.hpp).

#include <SDL2/SDL_events.h>

#include <vector>

#include "tarnwick_lib/window/event.hpp"

namespace tarnwick_lib::window {

class SdlTranslation {
  public:
    /// Appends the events that `event` stands for to `out`, in the order they happened; most SDL
    /// events stand for one or none, a key press or a mouse motion for several. Frees what SDL
    /// allocated for the event (a dropped file's name).
    void translate(SDL_Event& event, std::vector<Event>& out);

  private:
    ModifiersState modifiers_;
};

/// The ratio of the window's size in pixels to its size in SDL's window coordinates: 1 under X11,
/// the output's scale under Wayland. 1 for a window that no longer exists.
double pixels_per_unit(WindowId window);

}  // namespace tarnwick_lib::window
