#pragma once

// The host's data of a medium, which the renderer calls back every frame: the window medium's data
// pumps the window's events into camera movement, renderer commands and protocol events; the
// headset medium's data polls the OpenXR events. Both compute the camera transforms of a view.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "brisolet/camera.hpp"
#include "brisolet/medium_data.hpp"
#include "brisolet/xr_forward.hpp"
#include "tarnwick_lib/vm/event.hpp"
#include "tarnwick_lib/window/event.hpp"
#include "tarnwick_lib/window/event_loop.hpp"

namespace brisolet {
class WindowSurface;
}  // namespace brisolet

namespace tarnwick_lib::medium {

/// The renderer's window, shared with the window medium's data, which centres the pointer in it.
using WindowSurface = std::shared_ptr<brisolet::WindowSurface>;

/// What both media's data share. The objects are shared with the host and used on the main
/// thread only.
struct UniformMediumData {
    std::shared_ptr<brisolet::camera::Camera> camera;
    std::shared_ptr<vm::event::DeviceStore> device_store;
    /// This medium's copy of the sending end of the host's event channel.
    vm::event::EventSender event_sender;

    static UniformMediumData new_(std::shared_ptr<brisolet::camera::Camera> camera,
                                  std::shared_ptr<vm::event::DeviceStore> device_store,
                                  vm::event::EventSender event_sender);
};

struct WindowMediumData {
    /// Whether raw mouse motion turns the camera (and the cursor is kept at the window's centre);
    /// each release of Left Alt inverts it.
    bool mouse_look = true;
    WindowSurface window_surface;
    std::shared_ptr<window::EventLoop> event_loop;
    /// What is held, as far as the window reported presses and releases.
    brisolet::camera::HeldKeys pressed_keys;
    brisolet::camera::HeldMouseButtons pressed_buttons;
};

/// OpenXR events polled before the first frame, kept beside the headset's event handling.
struct XrEventBacklog;
struct XrEventBacklogDeleter {
    void operator()(XrEventBacklog* backlog) const;
};

struct HeadsetMediumData {
    XrInstance instance = nullptr;
    XrSession session = nullptr;
    /// Events polled before the first frame (while the session was being started), handled before
    /// any that are polled later; none until the builder hands some over.
    std::unique_ptr<XrEventBacklog, XrEventBacklogDeleter> polled_earlier;
};

struct SpecializedMediumData {
    std::variant<WindowMediumData, HeadsetMediumData> value;

    /// Mouse-look on, no window yet, nothing held.
    static SpecializedMediumData new_window(std::shared_ptr<window::EventLoop> event_loop);
    /// No OpenXR instance or session yet.
    static SpecializedMediumData new_headset();
};

class MediumData final : public brisolet::MediumData {
  public:
    MediumData(UniformMediumData uniform, SpecializedMediumData specialized);

    /// Window: pumps the window's events (see handle_window_event), then moves the camera by the
    /// raw mouse motion and the held keys over `delta`. Headset: prints and forwards the OpenXR
    /// events ("XR Event: …"); never a command. An OpenXR error stops the program.
    brisolet::HandleEventsCommands handle_events(std::chrono::nanoseconds delta) override;
    /// The view matrix is the view's orientation and position applied after the camera's view,
    /// the projection the view's field of view from 0.001 to 1000.
    brisolet::CameraTransforms get_camera_transforms(
        std::size_t view_index, const brisolet::View& view,
        std::array<std::uint32_t, 2> dimensions) const override;

    UniformMediumData uniform;
    SpecializedMediumData specialized;
};

/// What one pump of the window's events works on.
struct WindowEventState {
    WindowMediumData& window;
    vm::event::DeviceStore& device_store;
    const vm::event::EventSender& event_sender;
    brisolet::HandleEventsCommands& commands;
    /// Raw mouse motion gathered while mouse-look is on.
    double cursor_x = 0.0;
    double cursor_y = 0.0;
};

/// Handles one event of the window's pump: ends the pump when every event is delivered; Escape
/// and a close request push Quit; a resize pushes RecreateViewSwapchain 0; a release of Left Alt
/// inverts mouse-look; held keys and buttons are tracked; with mouse-look on, raw mouse motion
/// pushes MediumSpecific (the window medium centres the cursor) and its axes 0 and 1 add to the
/// cursor movement. Every event that has a protocol form is then sent on the event channel.
void handle_window_event(const window::Event& event, window::ControlFlow& control,
                         WindowEventState& state);

/// The renderer's builder hands over the window: the window medium's data keeps it, and the
/// cursor is hidden (not grabbed).
void attach_window(const WindowSurface& surface, MediumData& data);
/// The renderer's builder asks, while it waits outside the frame loop: whether the user asked to
/// quit meanwhile, by the events that push Quit in a frame (see handle_window_event). The window
/// medium's data takes the window's pending events to find out and keeps them for its next
/// handle_events; the headset medium's has no events to ask.
bool quit_requested(MediumData& data);
/// The renderer's builder hands over the OpenXR instance and session: the headset medium's data
/// keeps them; the window medium's ignores them.
void attach_xr_session(XrInstance instance, XrSession session, MediumData& data);
/// OpenXR events that the renderer polled before the first frame: the headset medium's data
/// handles them first, in order, at its next handle_events.
void hand_over_polled_xr_events(std::span<const XrEventDataBuffer> events, MediumData& data);

}  // namespace tarnwick_lib::medium
