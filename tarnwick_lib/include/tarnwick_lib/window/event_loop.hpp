#pragma once

// The window library's event loop over SDL: it starts SDL's video and event subsystems and, once
// per frame, delivers every pending event to the host's handler.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tarnwick_lib/window/event.hpp"

namespace tarnwick_lib::window {

class SdlTranslation;

class EventLoop {
  public:
    using Handler = std::function<void(const Event&, ControlFlow&)>;

    /// Starts SDL's video and event subsystems, leaving the process's signals alone (SDL would
    /// turn SIGINT and SIGTERM into a quit event that nothing handles). A failure stops the
    /// program.
    static std::shared_ptr<EventLoop> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    /// Hands every held and pending event to `handler`, then `MainEventsCleared`, and does so
    /// again until the handler has set the control flow to `Exit` (the control flow starts as
    /// `Poll`).
    void pump(const Handler& handler);

    /// For waits outside the frame loop: takes the events pending now and holds them, in order,
    /// for the next pump, which hands them over before any that come later. Returns whether any
    /// of them is one that `wanted` holds for. (SDL's own queue, where they would otherwise wait,
    /// drops what comes once it is full, the wanted event among it.) At most `held_limit` events
    /// are held: what comes beyond is looked at and dropped, as SDL drops it.
    bool hold_pending(const std::function<bool(const Event&)>& wanted);
    static constexpr std::size_t held_limit = 65535;

    /// The factor from the window library's units to the pixels of the windows it makes: the
    /// desktop's scale where the window system scales windows (Wayland: the largest scale of its
    /// outputs), 1 where window units are pixels (X11). Nothing when no window can be made.
    std::optional<double> primary_monitor_scale_factor() const;

    /// Raw mouse motion reaches SDL only in relative mouse mode, which also hides the cursor and
    /// keeps it in the window. Changes SDL's mode only when `on` differs from the last call.
    void set_relative_mouse_mode(bool on);

  private:
    EventLoop();

    std::unique_ptr<SdlTranslation> translation_;
    std::vector<Event> translated_;
    /// Taken by hold_pending, not yet handed over.
    std::vector<Event> held_;
    std::optional<bool> relative_mouse_mode_;
};

}  // namespace tarnwick_lib::window
