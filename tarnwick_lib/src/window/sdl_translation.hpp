#pragma once

// SDL's events turned into the window library's events (tarnwick_lib/window/event.hpp).

#include <SDL2/SDL_events.h>

#include <array>
#include <optional>
#include <vector>

#include "tarnwick_lib/window/event.hpp"

namespace tarnwick_lib::window {

class SdlTranslation {
  public:
    SdlTranslation();

    /// Appends the events that `event` stands for to `out`, in the order they happened; most SDL
    /// events stand for one or none, a key press or a mouse motion for several. Frees what SDL
    /// allocated for the event (a dropped file's name). Looks ahead in SDL's queue at a key
    /// release.
    void translate(SDL_Event& event, std::vector<Event>& out);
    /// SDL's relative mouse mode has just been switched on or off.
    void relative_mouse_mode_switched(bool on);

  private:
    /// The device's motion that an SDL mouse motion stands for.
    std::array<int, 2> device_motion(const SDL_MouseMotionEvent& motion);
    /// Whether the key release just taken from SDL's queue is one that SDL made up because the
    /// window lost the keyboard focus.
    bool released_for_focus_loss();

    ModifiersState modifiers_;
    /// Whether SDL tells the pointer's position on the screen (X11 only).
    bool reads_global_pointer_ = false;
    /// The pointer's position on the screen at the last motion outside relative mode, which the
    /// device's next motion is measured from; none in relative mode.
    std::optional<std::array<int, 2>> pointer_;
    /// The events that follow a key release in SDL's queue.
    std::vector<SDL_Event> ahead_;
};

/// The ratio of the window's size in pixels to its size in SDL's window coordinates: 1 under X11,
/// the output's scale under Wayland. 1 for a window that no longer exists.
double pixels_per_unit(WindowId window);

}  // namespace tarnwick_lib::window
