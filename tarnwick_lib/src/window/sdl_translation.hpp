#pragma once

// SDL's events turned into the window library's events (tarnwick_lib/window/event.hpp).

#include <SDL2/SDL_events.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "tarnwick_lib/window/event.hpp"

namespace tarnwick_lib::window {

class SdlTranslation {
  public:
    SdlTranslation();
    ~SdlTranslation();
    SdlTranslation(const SdlTranslation&) = delete;
    SdlTranslation& operator=(const SdlTranslation&) = delete;

    /// Appends the events that `event` stands for to `out`, in the order they happened; most SDL
    /// events stand for one or none, a key press or a mouse motion for several. Frees what SDL
    /// allocated for the event (a dropped file's name). Looks ahead in SDL's queue at a key
    /// release.
    void translate(SDL_Event& event, std::vector<Event>& out);
    /// SDL's relative mouse mode has just been switched on or off.
    void relative_mouse_mode_switched(bool on);

  private:
    /// Where an X pointer motion put the pointer on the screen, and whether the device moved it
    /// there (rather than a warp of the pointer); with the number Xlib gave the X event's data.
    struct PointerMotion {
        unsigned int cookie;
        std::array<int, 2> at;
        bool by_device;
    };
    /// Notes each X pointer motion as SDL handles it (under X11): its data is gone by the time
    /// its copy is taken from SDL's queue.
    static int SDLCALL watch(void* self, SDL_Event* event);
    /// Whether `event` is the copy of an X pointer motion that SDL queued.
    bool is_pointer_motion(const SDL_Event& event) const;
    /// Takes the pointer motion whose copy `event` has just been taken from SDL's queue: appends
    /// the device's motion, if it made the motion outside relative mode.
    void take_pointer_motion(const SDL_Event& event, std::vector<Event>& out);
    /// The device's motion that an SDL mouse motion stands for, where SDL's X pointer motions are
    /// not at hand.
    std::array<int, 2> device_motion(const SDL_MouseMotionEvent& motion);
    /// Whether the key release just taken from SDL's queue is one that SDL made up because the
    /// window lost the keyboard focus.
    bool released_for_focus_loss();

    ModifiersState modifiers_;
    /// Whether SDL tells the pointer's position on the screen (X11 only).
    bool reads_global_pointer_ = false;
    /// The pointer's position on the screen at the last motion, which the device's next motion is
    /// measured from. Without X pointer motions at hand, none in relative mode.
    std::optional<std::array<int, 2>> pointer_;
    /// The events that follow a key release in SDL's queue.
    std::vector<SDL_Event> ahead_;
    /// The major opcode of X's input extension once its first event came; 0 before.
    int input_extension_ = 0;
    /// The time of the latest raw motion of the device, until the next pointer motion.
    std::optional<unsigned long> raw_motion_time_;
    /// The pointer motions noted whose copies have not been taken from SDL's queue, in order.
    std::deque<PointerMotion> pointer_motions_;
};

/// The ratio of the window's size in pixels to its size in SDL's window coordinates: 1 under X11,
/// the output's scale under Wayland. 1 for a window that no longer exists.
double pixels_per_unit(WindowId window);

}  // namespace tarnwick_lib::window
