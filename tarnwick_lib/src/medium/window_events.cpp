/*
 * Turns the window's pending events into renderer commands, held-input state and events for the
 * Vorns, once per frame. handle_window_events pumps the event loop with handle_window_event, which
 * ends the pump at MainEventsCleared. Along the way it turns quit keys and resizes into commands,
 * tracks held keys and buttons, sums raw motion into the cursor deltas, and sends every
 * convertible event to the Vorns. After the pump, relative mouse mode is set to follow mouse_look,
 * and the camera is updated from the summed motion and the held input. window_quit_requested looks
 * for a quit without handling any event.
 */
#include <type_traits>

#include "medium/handling.hpp"

namespace tarnwick_lib::medium {

namespace {

/// A close request, or Escape pressed or released.
bool quits(const window::WindowEvent& event) {
    if (std::holds_alternative<window::WindowEvent::CloseRequested>(event.value)) {
        return true;
    }
    const auto* key = std::get_if<window::WindowEvent::KeyboardInput>(&event.value);
    // A key event that has no virtual keycode never quits.
    return key != nullptr && key->input.virtual_keycode == window::escape_key;
}

void handle_window(const window::WindowEvent& event, WindowEventState& state) {
    // A quitting event returns before the visitor runs, so Escape is neither added to pressed_keys
    // nor removed from it.
    if (quits(event)) {
        state.commands.push_back(brisolet::HandleEventsCommand::quit());
        return;
    }
    WindowMediumData& window = state.window;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            using W = window::WindowEvent;
            if constexpr (std::is_same_v<E, W::Resized>) {
                // Each resize adds its own command, so several resizes in one pump give several
                // commands.
                state.commands.push_back(brisolet::HandleEventsCommand::recreate_view_swapchain(0));
            } else if constexpr (std::is_same_v<E, W::KeyboardInput>) {
                if (!e.input.virtual_keycode) {
                    return;
                }
                const window::KeyCode key = *e.input.virtual_keycode;
                const bool pressed = e.input.state == window::ElementState::Pressed;
                // Releasing Left Alt toggles mouse look. Every other release removes its key, and
                // every press, Left Alt included, adds its key.
                if (key == window::left_alt_key && !pressed) {
                    window.mouse_look = !window.mouse_look;
                } else if (pressed) {
                    window.pressed_keys.insert(key);
                } else {
                    window.pressed_keys.erase(key);
                }
            } else if constexpr (std::is_same_v<E, W::MouseInput>) {
                if (e.state == window::ElementState::Pressed) {
                    window.pressed_buttons.insert(e.button);
                } else {
                    window.pressed_buttons.erase(e.button);
                }
            }
        },
        event.value);
}

void handle_device(const window::DeviceEvent& event, WindowEventState& state) {
    // Raw device input moves the camera only while mouse look is on; the event is still offered to
    // the Vorns in handle_window_event.
    if (!state.window.mouse_look) {
        return;
    }
    if (std::holds_alternative<window::DeviceEvent::MouseMotion>(event.value)) {
        // Each raw mouse motion event adds one medium-specific command.
        state.commands.push_back(brisolet::HandleEventsCommand::medium_specific());
    } else if (const auto* motion = std::get_if<window::DeviceEvent::Motion>(&event.value)) {
        // Axis 0 is summed into cursor_x and axis 1 into cursor_y; other axes are ignored.
        if (motion->axis == 0) {
            state.cursor_x += motion->value;
        } else if (motion->axis == 1) {
            state.cursor_y += motion->value;
        }
    }
}

}  // namespace

void handle_window_event(const window::Event& event, window::ControlFlow& control,
                         WindowEventState& state) {
    if (std::holds_alternative<window::Event::MainEventsCleared>(event.value)) {
        // Exit ends the pump after this round, so one call handles what was pending and then
        // returns.
        control = window::ControlFlow::Exit;
    } else if (const auto* w = std::get_if<window::Event::Window>(&event.value)) {
        handle_window(w->event, state);
    } else if (const auto* d = std::get_if<window::Event::Device>(&event.value)) {
        handle_device(d->event, state);
    }
    // Every event, quits and MainEventsCleared included, is offered for conversion; only the
    // events that convert are sent.
    if (auto converted = vm::event::into_with_device_store(event, state.device_store)) {
        state.event_sender.send(std::move(*converted));
    }
}

bool window_quit_requested(WindowMediumData& window) {
    // Only window events that would quit count here. The events are held rather than handled.
    return window.event_loop->hold_pending([](const window::Event& event) {
        const auto* w = std::get_if<window::Event::Window>(&event.value);
        return w != nullptr && quits(w->event);
    });
}

brisolet::HandleEventsCommands handle_window_events(WindowMediumData& window,
                                                    UniformMediumData& uniform,
                                                    vm::event::DeviceStore& devices,
                                                    std::chrono::nanoseconds delta) {
    brisolet::HandleEventsCommands commands;
    // state refers to this call's command list, so the handler appends to commands directly.
    WindowEventState state{window, devices, uniform.event_sender, commands};
    window.event_loop->pump([&](const window::Event& event, window::ControlFlow& control) {
        handle_window_event(event, control, state);
    });
    // Raw mouse motion reaches SDL only in relative mouse mode.
    window.event_loop->set_relative_mouse_mode(window.mouse_look);
    // cursor_x and cursor_y carry the motion that this call's pump summed.
    uniform.camera->update(delta, state.cursor_x, state.cursor_y, window.pressed_keys,
                           window.pressed_buttons);
    return commands;
}

}  // namespace tarnwick_lib::medium
