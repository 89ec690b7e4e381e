#pragma once

// The window library's event loop over SDL: it starts SDL's video and event subsystems and, once
// per frame, delivers every pending event to the host's handler.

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

    /// Hands every pending event to `handler`, then `MainEventsCleared`, and does so again until
    /// the handler has set the control flow to `Exit` (the control flow starts as `Poll`).
    void pump(const Handler& handler);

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
    std::optional<bool> relative_mouse_mode_;
};

}  // namespace tarnwick_lib::window
