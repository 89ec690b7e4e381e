#pragma once

// The events of the window library, as the host's input handling sees them: events of the desktop
// window, raw events of input devices and the event loop's own events. The event loop
// (event_loop.hpp) makes them from SDL's events; the medium data handles them and converts them to
// protocol events. Which SDL events feed which kind, and which kinds SDL never reports, is
// written down in src/window/sdl_translation.cpp. Sizes and positions are physical pixels.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "brisolet/camera.hpp"

namespace tarnwick_lib::window {

/// An input device as SDL tells devices apart: the keyboard (SDL has one), a mouse by its instance
/// id, a touch device by its touch id.
struct DeviceId {
    enum class Kind : std::uint8_t { Keyboard, Mouse, Touch };
    Kind kind = Kind::Keyboard;
    std::int64_t number = 0;

    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
};

/// SDL's number for a window.
using WindowId = std::uint32_t;

/// A key's virtual key code: SDL's layout-dependent key code, the camera's key type.
using KeyCode = brisolet::camera::KeyCode;
/// A mouse button as SDL numbers it: 1 left, 2 middle, 3 right, 4 and 5 the side buttons.
using MouseButton = brisolet::camera::MouseButton;

/// The keys the host itself reacts to: Escape quits, Left Alt switches mouse-look.
inline constexpr KeyCode escape_key = static_cast<KeyCode>(0x1B);
inline constexpr KeyCode left_alt_key = static_cast<KeyCode>(0x40000000 | 226);

enum class ElementState : std::uint8_t { Pressed, Released };
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
enum class Theme : std::uint8_t { Light, Dark };

struct KeyboardInput {
    /// The key's Linux input key code (W is 17, Escape 1); 0 when the key has none.
    std::uint32_t scancode = 0;
    ElementState state = ElementState::Pressed;
    /// Absent when SDL gives the key no key code.
    std::optional<KeyCode> virtual_keycode;
    friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

struct ModifiersState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool logo = false;
    friend bool operator==(const ModifiersState&, const ModifiersState&) = default;
};

struct MouseScrollDelta {
    struct LineDelta {
        float x;
        float y;
        friend bool operator==(const LineDelta&, const LineDelta&) = default;
    };
    struct PixelDelta {
        double x;
        double y;
        friend bool operator==(const PixelDelta&, const PixelDelta&) = default;
    };
    std::variant<LineDelta, PixelDelta> value;
    friend bool operator==(const MouseScrollDelta&, const MouseScrollDelta&) = default;
};

struct Force {
    struct Calibrated {
        double force;
        double max_possible_force;
        std::optional<double> altitude_angle;
        friend bool operator==(const Calibrated&, const Calibrated&) = default;
    };
    struct Normalized {
        double force;
        friend bool operator==(const Normalized&, const Normalized&) = default;
    };
    std::variant<Calibrated, Normalized> value;
    friend bool operator==(const Force&, const Force&) = default;
};

/// What happened to the window.
struct WindowEvent {
    struct Resized {
        std::uint32_t width;
        std::uint32_t height;
        friend bool operator==(const Resized&, const Resized&) = default;
    };
    struct Moved {
        std::int32_t x;
        std::int32_t y;
        friend bool operator==(const Moved&, const Moved&) = default;
    };
    struct CloseRequested {
        friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
    };
    struct Destroyed {
        friend bool operator==(const Destroyed&, const Destroyed&) = default;
    };
    struct DroppedFile {
        std::string path;
        friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
    };
    struct HoveredFile {
        std::string path;
        friend bool operator==(const HoveredFile&, const HoveredFile&) = default;
    };
    struct HoveredFileCancelled {
        friend bool operator==(const HoveredFileCancelled&, const HoveredFileCancelled&) = default;
    };
    struct ReceivedCharacter {
        char32_t character;
        friend bool operator==(const ReceivedCharacter&, const ReceivedCharacter&) = default;
    };
    struct Focused {
        bool focused;
        friend bool operator==(const Focused&, const Focused&) = default;
    };
    struct KeyboardInput {
        DeviceId device;
        window::KeyboardInput input;
        bool is_synthetic;
        friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
    };
    struct ModifiersChanged {
        ModifiersState modifiers;
        friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
    };
    struct CursorMoved {
        DeviceId device;
        double x;
        double y;
        friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
    };
    struct CursorEntered {
        DeviceId device;
        friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
    };
    struct CursorLeft {
        DeviceId device;
        friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
    };
    struct MouseWheel {
        DeviceId device;
        MouseScrollDelta delta;
        TouchPhase phase;
        friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
    };
    struct MouseInput {
        DeviceId device;
        ElementState state;
        MouseButton button;
        friend bool operator==(const MouseInput&, const MouseInput&) = default;
    };
    struct TouchpadPressure {
        DeviceId device;
        float pressure;
        std::int64_t stage;
        friend bool operator==(const TouchpadPressure&, const TouchpadPressure&) = default;
    };
    struct AxisMotion {
        DeviceId device;
        std::uint32_t axis;
        double value;
        friend bool operator==(const AxisMotion&, const AxisMotion&) = default;
    };
    struct Touch {
        DeviceId device;
        TouchPhase phase;
        double x;
        double y;
        std::optional<Force> force;
        std::uint64_t id;
        friend bool operator==(const Touch&, const Touch&) = default;
    };
    struct ScaleFactorChanged {
        double scale_factor;
        std::uint32_t new_width;
        std::uint32_t new_height;
        friend bool operator==(const ScaleFactorChanged&, const ScaleFactorChanged&) = default;
    };
    struct ThemeChanged {
        Theme theme;
        friend bool operator==(const ThemeChanged&, const ThemeChanged&) = default;
    };

    std::variant<Resized, Moved, CloseRequested, Destroyed, DroppedFile, HoveredFile,
                 HoveredFileCancelled, ReceivedCharacter, Focused, KeyboardInput, ModifiersChanged,
                 CursorMoved, CursorEntered, CursorLeft, MouseWheel, MouseInput, TouchpadPressure,
                 AxisMotion, Touch, ScaleFactorChanged, ThemeChanged>
        value;
    friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

/// Raw input of a device, whichever window has the focus.
struct DeviceEvent {
    struct Added {
        friend bool operator==(const Added&, const Added&) = default;
    };
    struct Removed {
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct MouseMotion {
        double dx;
        double dy;
        friend bool operator==(const MouseMotion&, const MouseMotion&) = default;
    };
    struct MouseWheel {
        MouseScrollDelta delta;
        friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
    };
    struct Motion {
        std::uint32_t axis;
        double value;
        friend bool operator==(const Motion&, const Motion&) = default;
    };
    struct Button {
        std::uint32_t button;
        ElementState state;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Key {
        KeyboardInput input;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        char32_t codepoint;
        friend bool operator==(const Text&, const Text&) = default;
    };

    std::variant<Added, Removed, MouseMotion, MouseWheel, Motion, Button, Key, Text> value;
    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

/// One event as the event loop hands it to its handler.
struct Event {
    struct Window {
        WindowId window;
        WindowEvent event;
        friend bool operator==(const Window&, const Window&) = default;
    };
    struct Device {
        DeviceId device;
        DeviceEvent event;
        friend bool operator==(const Device&, const Device&) = default;
    };
    /// Every pending event has been delivered: the end of one pump.
    struct MainEventsCleared {
        friend bool operator==(const MainEventsCleared&, const MainEventsCleared&) = default;
    };

    std::variant<Window, Device, MainEventsCleared> value;
    friend bool operator==(const Event&, const Event&) = default;
};

/// What the handler tells the event loop: go on delivering events, or end the pump.
enum class ControlFlow : std::uint8_t { Poll, Exit };

}  // namespace tarnwick_lib::window
