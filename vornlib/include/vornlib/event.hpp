/*
 * Defines the input events a Vorn receives as plain value types: each tagged union is a struct
 * holding a std::variant of nested alternative structs, with defaulted equality throughout. An
 * Event wraps one of three families: window events, raw device events whose device number sits on
 * the wrapper, or headset session events. The second namespace gives each type a codec Describe
 * specialisation naming its text shape. Enumerations list their alternatives in the same order as
 * the variant, and unit enumerations list their names in enumerator order. Key codes come from one
 * X-macro list that feeds both the enumerator list and the name array.
 */
#pragma once

// The input event model: window events, raw device events and headset session events, as the host
// converts them and every Vorn receives them. Each type's text shape is declared beside it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "vornlib/codec.hpp"

namespace vornlib::event {

// Pressed is the first enumerator, so a default-constructed KeyboardInput reads as a press.
enum class ElementState : std::uint8_t { Pressed, Released };

// Shared by touches and mouse-wheel events; only Touch defaults it, to Started.
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

// Carried by WindowEvent::ThemeChanged.
enum class Theme : std::uint8_t { Light, Dark };

/// Numbered as the OpenXR session states.
enum class XrSessionState : std::uint8_t {
    // Values count up from zero in declaration order, Unknown = 0 through Exiting = 8, matching
    // OpenXR's numbering, so inserting or reordering entries would shift every later value.
    Unknown,
    Idle,
    Ready,
    Synchronized,
    Visible,
    Focused,
    Stopping,
    LossPending,
    Exiting,
};

/// The symbolic key names, in their protocol order.
// clang-format off
#define VORNLIB_VIRTUAL_KEY_CODES(ENTRY) \
    ENTRY(Key1) ENTRY(Key2) ENTRY(Key3) ENTRY(Key4) ENTRY(Key5) ENTRY(Key6) ENTRY(Key7) \
    ENTRY(Key8) ENTRY(Key9) ENTRY(Key0) ENTRY(A) ENTRY(B) ENTRY(C) ENTRY(D) ENTRY(E) ENTRY(F) \
    ENTRY(G) ENTRY(H) ENTRY(I) ENTRY(J) ENTRY(K) ENTRY(L) ENTRY(M) ENTRY(N) ENTRY(O) ENTRY(P) \
    ENTRY(Q) ENTRY(R) ENTRY(S) ENTRY(T) ENTRY(U) ENTRY(V) ENTRY(W) ENTRY(X) ENTRY(Y) ENTRY(Z) \
    ENTRY(Escape) ENTRY(F1) ENTRY(F2) ENTRY(F3) ENTRY(F4) ENTRY(F5) ENTRY(F6) ENTRY(F7) ENTRY(F8) \
    ENTRY(F9) ENTRY(F10) ENTRY(F11) ENTRY(F12) ENTRY(F13) ENTRY(F14) ENTRY(F15) ENTRY(F16) \
    ENTRY(F17) ENTRY(F18) ENTRY(F19) ENTRY(F20) ENTRY(F21) ENTRY(F22) ENTRY(F23) ENTRY(F24) \
    ENTRY(Snapshot) ENTRY(Scroll) ENTRY(Pause) ENTRY(Insert) ENTRY(Home) ENTRY(Delete) ENTRY(End) \
    ENTRY(PageDown) ENTRY(PageUp) ENTRY(Left) ENTRY(Up) ENTRY(Right) ENTRY(Down) ENTRY(Back) \
    ENTRY(Return) ENTRY(Space) ENTRY(Compose) ENTRY(Caret) ENTRY(Numlock) ENTRY(Numpad0) \
    ENTRY(Numpad1) ENTRY(Numpad2) ENTRY(Numpad3) ENTRY(Numpad4) ENTRY(Numpad5) ENTRY(Numpad6) \
    ENTRY(Numpad7) ENTRY(Numpad8) ENTRY(Numpad9) ENTRY(AbntC1) ENTRY(AbntC2) ENTRY(Add) \
    ENTRY(Apostrophe) ENTRY(Apps) ENTRY(At) ENTRY(Ax) ENTRY(Backslash) ENTRY(Calculator) \
    ENTRY(Capital) ENTRY(Colon) ENTRY(Comma) ENTRY(Convert) ENTRY(Decimal) ENTRY(Divide) \
    ENTRY(Equals) ENTRY(Grave) ENTRY(Kana) ENTRY(Kanji) ENTRY(LAlt) ENTRY(LBracket) \
    ENTRY(LControl) ENTRY(LShift) ENTRY(LWin) ENTRY(Mail) ENTRY(MediaSelect) ENTRY(MediaStop) \
    ENTRY(Minus) ENTRY(Multiply) ENTRY(Mute) ENTRY(MyComputer) ENTRY(NavigateForward) \
    ENTRY(NavigateBackward) ENTRY(NextTrack) ENTRY(NoConvert) ENTRY(NumpadComma) \
    ENTRY(NumpadEnter) ENTRY(NumpadEquals) ENTRY(OEM102) ENTRY(Period) ENTRY(PlayPause) \
    ENTRY(Power) ENTRY(PrevTrack) ENTRY(RAlt) ENTRY(RBracket) ENTRY(RControl) ENTRY(RShift) \
    ENTRY(RWin) ENTRY(Semicolon) ENTRY(Slash) ENTRY(Sleep) ENTRY(Stop) ENTRY(Subtract) \
    ENTRY(Sysrq) ENTRY(Tab) ENTRY(Underline) ENTRY(Unlabeled) ENTRY(VolumeDown) ENTRY(VolumeUp) \
    ENTRY(Wake) ENTRY(WebBack) ENTRY(WebFavorites) ENTRY(WebForward) ENTRY(WebHome) \
    ENTRY(WebRefresh) ENTRY(WebSearch) ENTRY(WebStop) ENTRY(Yen) ENTRY(Copy) ENTRY(Paste) \
    ENTRY(Cut)
// clang-format on

enum class VirtualKeyCode : std::uint8_t {
// Each list entry becomes one enumerator, so a key's value is its position in the list: Key1 = 0,
// Key0 = 9, A = 10, and the last entry, Cut, = 160.
#define VORNLIB_KEY_ENUMERATOR(name) name,
    // The list has 161 entries, which fits the uint8_t underlying type; adding an entry means
    // raising the 161 in Describe<VirtualKeyCode> as well.
    VORNLIB_VIRTUAL_KEY_CODES(VORNLIB_KEY_ENUMERATOR)
#undef VORNLIB_KEY_ENUMERATOR
};

// Alternatives of enumerations have no default member initialisers (see command.hpp).

struct MouseButton {
    // Left, Right and Middle carry no data; any other button travels as Other with its number.
    struct Left {
        friend bool operator==(const Left&, const Left&) = default;
    };
    struct Right {
        friend bool operator==(const Right&, const Right&) = default;
    };
    struct Middle {
        friend bool operator==(const Middle&, const Middle&) = default;
    };
    struct Other {
        // The raw button number, kept as given by the window library.
        std::uint8_t button;
        friend bool operator==(const Other&, const Other&) = default;
    };
    // Left, Right and Middle are written by name alone; Other is written through its single button
    // field.
    std::variant<Left, Right, Middle, Other> value;
    friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

// Scroll amount in one of two units: whole lines, or a logical pixel offset.
struct MouseScrollDelta {
    /// Lines scrolled, horizontally and vertically.
    struct LineDelta {
        // The codec writes LineDelta as a two-element tuple, x first, not as named fields.
        float x;
        float y;
        friend bool operator==(const LineDelta&, const LineDelta&) = default;
    };
    struct PixelDelta {
        // First is horizontal, second vertical, in logical rather than physical pixels.
        std::pair<double, double> logical_position;
        friend bool operator==(const PixelDelta&, const PixelDelta&) = default;
    };
    std::variant<LineDelta, PixelDelta> value;
    friend bool operator==(const MouseScrollDelta&, const MouseScrollDelta&) = default;
};

// Touch pressure, either with its device scale or already normalised.
struct Force {
    struct Calibrated {
        double force;
        double max_possible_force;
        // Absent when the device reports no angle.
        std::optional<double> altitude_angle;
        friend bool operator==(const Calibrated&, const Calibrated&) = default;
    };
    // The codec writes this as its bare force value.
    struct Normalized {
        double force;
        friend bool operator==(const Normalized&, const Normalized&) = default;
    };
    std::variant<Calibrated, Normalized> value;
    friend bool operator==(const Force&, const Force&) = default;
};

// Used both inside WindowEvent::KeyboardInput and as the payload of DeviceEvent::Key.
struct KeyboardInput {
    /// The platform's scan code of the key.
    std::uint32_t scancode = 0;
    // Defaults to Pressed, the first ElementState enumerator.
    ElementState state = ElementState::Pressed;
    /// Absent when the key has no symbolic name.
    std::optional<VirtualKeyCode> virtual_keycode;
    friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

// Which modifier keys are held; all four start false, meaning no modifier.
struct ModifiersState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool logo = false;
    friend bool operator==(const ModifiersState&, const ModifiersState&) = default;
};

// device_id names the touch surface, while id tells apart simultaneous touches on it.
struct Touch {
    std::uint64_t device_id = 0;
    // Starts at Started, the first TouchPhase.
    TouchPhase phase = TouchPhase::Started;
    // Physical pixels as a pair of doubles; value-initialised to (0, 0).
    std::pair<double, double> physical_location{};
    // Absent when the surface reports no pressure.
    std::optional<Force> force;
    /// The touch identifier as the window library reports it.
    std::uint64_t id = 0;
    friend bool operator==(const Touch&, const Touch&) = default;
};

/// Events of the host's desktop window; sizes and positions in physical pixels.
struct WindowEvent {
    // New window size as (width, height).
    struct Resized {
        std::pair<std::uint32_t, std::uint32_t> physical_size;
        friend bool operator==(const Resized&, const Resized&) = default;
    };
    // New window position as (x, y).
    struct Moved {
        std::pair<std::uint32_t, std::uint32_t> physical_position;
        friend bool operator==(const Moved&, const Moved&) = default;
    };
    struct CloseRequested {
        friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
    };
    struct Destroyed {
        friend bool operator==(const Destroyed&, const Destroyed&) = default;
    };
    struct ReceivedCharacter {
        // One Unicode scalar value; the codec writes it as the bare value.
        char32_t character;
        friend bool operator==(const ReceivedCharacter&, const ReceivedCharacter&) = default;
    };
    struct Focused {
        // True when the window gained focus, false when it lost it.
        bool focused;
        friend bool operator==(const Focused&, const Focused&) = default;
    };
    // Shares its name with event::KeyboardInput, so inside WindowEvent the unqualified name means
    // this nested struct.
    struct KeyboardInput {
        std::uint64_t device_id;
        // Qualified with event:: because the unqualified KeyboardInput here would name the
        // enclosing nested struct.
        event::KeyboardInput input;
        // Carried through as reported by the window library.
        bool is_synthetic;
        friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
    };
    struct ModifiersChanged {
        // The full modifier set after the change, not a delta.
        ModifiersState modifiers;
        friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
    };
    struct CursorMoved {
        std::uint64_t device_id;
        // Cursor position in physical pixels as (x, y), doubles for sub-pixel precision.
        std::pair<double, double> physical_position;
        friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
    };
    struct CursorEntered {
        std::uint64_t device_id;
        friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
    };
    struct CursorLeft {
        std::uint64_t device_id;
        friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
    };
    struct MouseWheel {
        std::uint64_t device_id;
        MouseScrollDelta delta;
        // The phase lets touchpad scrolls be told apart from wheel clicks, which arrive as single
        // events.
        TouchPhase phase;
        friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
    };
    struct MouseInput {
        std::uint64_t device_id;
        ElementState state;
        // A MouseButton value, which the codec nests inside this record.
        MouseButton button;
        friend bool operator==(const MouseInput&, const MouseInput&) = default;
    };
    struct TouchpadPressure {
        std::uint64_t device_id;
        float pressure;
        // Signed 64-bit, unlike the unsigned device id.
        std::int64_t stage;
        friend bool operator==(const TouchpadPressure&, const TouchpadPressure&) = default;
    };
    struct AxisMotion {
        std::uint64_t device_id;
        // Axis index as the window library numbers it; value is the motion along it.
        std::uint32_t axis;
        double value;
        friend bool operator==(const AxisMotion&, const AxisMotion&) = default;
    };
    struct Touch {
        // Qualified with event:: because the bare name would refer to this nested struct.
        event::Touch touch;
        friend bool operator==(const Touch&, const Touch&) = default;
    };
    struct ScaleFactorChanged {
        // Sent with the new inner size so the size can be read with the new scale in one event.
        double scale_factor;
        std::pair<std::uint32_t, std::uint32_t> new_inner_physical_size;
        friend bool operator==(const ScaleFactorChanged&, const ScaleFactorChanged&) = default;
    };
    struct ThemeChanged {
        Theme theme;
        friend bool operator==(const ThemeChanged&, const ThemeChanged&) = default;
    };

    // The alternatives appear in the same order in Describe<WindowEvent>.
    std::variant<Resized, Moved, CloseRequested, Destroyed, ReceivedCharacter, Focused,
                 KeyboardInput, ModifiersChanged, CursorMoved, CursorEntered, CursorLeft,
                 MouseWheel, MouseInput, TouchpadPressure, AxisMotion, Touch, ScaleFactorChanged,
                 ThemeChanged>
        value;
    // Equality compares the active alternative first, then its fields.
    friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

/// Raw events of an input device, not tied to the window.
struct DeviceEvent {
    // Added and Removed carry no data; which device changed is given by Event::Device::device_id.
    struct Added {
        friend bool operator==(const Added&, const Added&) = default;
    };
    struct Removed {
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct MouseMotion {
        // Relative motion as (dx, dy), not an absolute position.
        std::pair<double, double> delta;
        friend bool operator==(const MouseMotion&, const MouseMotion&) = default;
    };
    struct MouseWheel {
        MouseScrollDelta delta;
        friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
    };
    struct Motion {
        // Raw axis index; value is the reading along it.
        std::uint32_t axis;
        double value;
        friend bool operator==(const Motion&, const Motion&) = default;
    };
    struct Button {
        // Raw button number as the device reports it, not a MouseButton.
        std::uint32_t button;
        ElementState state;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Key {
        // Here KeyboardInput means event::KeyboardInput, since DeviceEvent declares no nested
        // struct of that name.
        KeyboardInput input;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        // One Unicode scalar value; unlike ReceivedCharacter, the codec writes it as a record with
        // a codepoint field.
        char32_t codepoint;
        friend bool operator==(const Text&, const Text&) = default;
    };

    // The alternatives appear in the same order in Describe<DeviceEvent>.
    std::variant<Added, Removed, MouseMotion, MouseWheel, Motion, Button, Key, Text> value;
    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

/// Events of the OpenXR instance and session; times in nanoseconds of the runtime's clock.
struct XrEvent {
    struct EventsLost {
        // How many runtime events were dropped before this one.
        std::uint32_t lost_event_count;
        friend bool operator==(const EventsLost&, const EventsLost&) = default;
    };
    struct InstanceLossPending {
        // Signed 64-bit, matching OpenXR's XrTime; the time at which the instance will be lost.
        std::int64_t loss_time_nanos;
        friend bool operator==(const InstanceLossPending&, const InstanceLossPending&) = default;
    };
    struct SessionStateChanged {
        // The state the session moved into, at time_nanos.
        XrSessionState state;
        std::int64_t time_nanos;
        friend bool operator==(const SessionStateChanged&, const SessionStateChanged&) = default;
    };

    // The alternatives appear in the same order in Describe<XrEvent>.
    std::variant<EventsLost, InstanceLossPending, SessionStateChanged> value;
    friend bool operator==(const XrEvent&, const XrEvent&) = default;
};

// The top-level event; window events carry their own device ids inside their variants, while
// device events carry the id on the wrapper.
struct Event {
    struct Window {
        WindowEvent event;
        friend bool operator==(const Window&, const Window&) = default;
    };
    struct Device {
        /// The protocol's number for the device.
        std::uint64_t device_id;
        DeviceEvent event;
        friend bool operator==(const Device&, const Device&) = default;
    };
    struct Xr {
        XrEvent event;
        friend bool operator==(const Xr&, const Xr&) = default;
    };

    // Window and Xr are written as the inner event alone; Device is written as a record.
    std::variant<Window, Device, Xr> value;
    friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace vornlib::event

namespace vornlib::codec {

// Names are given in enumerator order: Pressed, then Released.
template <>
struct Describe<event::ElementState> {
    static constexpr auto shape =
        unit_enumeration<event::ElementState>("ElementState", "Pressed", "Released");
};

// Four names for the four TouchPhase enumerators, in order.
template <>
struct Describe<event::TouchPhase> {
    static constexpr auto shape =
        unit_enumeration<event::TouchPhase>("TouchPhase", "Started", "Moved", "Ended", "Cancelled");
};

template <>
struct Describe<event::Theme> {
    static constexpr auto shape = unit_enumeration<event::Theme>("Theme", "Light", "Dark");
};

// Nine names for the nine enumerators, in order; a new state needs its name inserted at the same
// position.
template <>
struct Describe<event::XrSessionState> {
    static constexpr auto shape = unit_enumeration<event::XrSessionState>(
        "XrSessionState", "Unknown", "Idle", "Ready", "Synchronized", "Visible", "Focused",
        "Stopping", "LossPending", "Exiting");
};

template <>
struct Describe<event::VirtualKeyCode> {
// Stringises each entry, so every text name is spelled exactly like its enumerator.
#define VORNLIB_KEY_NAME(name) #name,
    // The array bound must equal the number of list entries, 161; the shared X-macro keeps names
    // and values in the same order.
    static constexpr auto shape = unit_enumeration<event::VirtualKeyCode>(
        "VirtualKeyCode",
        std::array<std::string_view, 161>{VORNLIB_VIRTUAL_KEY_CODES(VORNLIB_KEY_NAME)});
#undef VORNLIB_KEY_NAME
};

template <>
struct Describe<event::MouseButton> {
    using B = event::MouseButton;
    // Other is a value variant whose contents are just the button number.
    static constexpr auto shape = enumeration<B>(
        "MouseButton", unit_variant<B::Left>("Left"), unit_variant<B::Right>("Right"),
        unit_variant<B::Middle>("Middle"), value_variant<&B::Other::button>("Other"));
};

template <>
struct Describe<event::MouseScrollDelta> {
    using D = event::MouseScrollDelta;
    // LineDelta is a tuple variant with x then y; PixelDelta is a record variant.
    static constexpr auto shape = enumeration<D>(
        "MouseScrollDelta",
        tuple_variant<D::LineDelta>("LineDelta", element<&D::LineDelta::x>(),
                                    element<&D::LineDelta::y>()),
        record_variant<D::PixelDelta>("PixelDelta",
                                      field<&D::PixelDelta::logical_position>("logical_position")));
};

template <>
struct Describe<event::Force> {
    using F = event::Force;
    // Calibrated is written as a record of its three fields; Normalized as its force value alone.
    static constexpr auto shape =
        enumeration<F>("Force",
                       record_variant<F::Calibrated>(
                           "Calibrated", field<&F::Calibrated::force>("force"),
                           field<&F::Calibrated::max_possible_force>("max_possible_force"),
                           field<&F::Calibrated::altitude_angle>("altitude_angle")),
                       value_variant<&F::Normalized::force>("Normalized"));
};

template <>
struct Describe<event::KeyboardInput> {
    using K = event::KeyboardInput;
    // The optional virtual_keycode is written through the VirtualKeyCode shape when present.
    static constexpr auto shape =
        record<K>("KeyboardInput", field<&K::scancode>("scancode"), field<&K::state>("state"),
                  field<&K::virtual_keycode>("virtual_keycode"));
};

template <>
struct Describe<event::ModifiersState> {
    using M = event::ModifiersState;
    // Field names match the member names one for one.
    static constexpr auto shape =
        record<M>("ModifiersState", field<&M::shift>("shift"), field<&M::ctrl>("ctrl"),
                  field<&M::alt>("alt"), field<&M::logo>("logo"));
};

template <>
struct Describe<event::Touch> {
    using T = event::Touch;
    // Fields are listed in member order, ending with the touch id.
    static constexpr auto shape =
        record<T>("Touch", field<&T::device_id>("device_id"), field<&T::phase>("phase"),
                  field<&T::physical_location>("physical_location"), field<&T::force>("force"),
                  field<&T::id>("id"));
};

template <>
struct Describe<event::WindowEvent> {
    using W = event::WindowEvent;
    // Empty alternatives are unit variants; ReceivedCharacter, Focused, ModifiersChanged, Touch
    // and ThemeChanged are written as their single value; the rest are records with named fields.
    static constexpr auto shape = enumeration<W>(
        "WindowEvent",
        record_variant<W::Resized>("Resized", field<&W::Resized::physical_size>("physical_size")),
        record_variant<W::Moved>("Moved", field<&W::Moved::physical_position>("physical_position")),
        unit_variant<W::CloseRequested>("CloseRequested"), unit_variant<W::Destroyed>("Destroyed"),
        value_variant<&W::ReceivedCharacter::character>("ReceivedCharacter"),
        value_variant<&W::Focused::focused>("Focused"),
        record_variant<W::KeyboardInput>("KeyboardInput",
                                         field<&W::KeyboardInput::device_id>("device_id"),
                                         field<&W::KeyboardInput::input>("input"),
                                         field<&W::KeyboardInput::is_synthetic>("is_synthetic")),
        value_variant<&W::ModifiersChanged::modifiers>("ModifiersChanged"),
        record_variant<W::CursorMoved>(
            "CursorMoved", field<&W::CursorMoved::device_id>("device_id"),
            field<&W::CursorMoved::physical_position>("physical_position")),
        record_variant<W::CursorEntered>("CursorEntered",
                                         field<&W::CursorEntered::device_id>("device_id")),
        record_variant<W::CursorLeft>("CursorLeft", field<&W::CursorLeft::device_id>("device_id")),
        record_variant<W::MouseWheel>("MouseWheel", field<&W::MouseWheel::device_id>("device_id"),
                                      field<&W::MouseWheel::delta>("delta"),
                                      field<&W::MouseWheel::phase>("phase")),
        record_variant<W::MouseInput>("MouseInput", field<&W::MouseInput::device_id>("device_id"),
                                      field<&W::MouseInput::state>("state"),
                                      field<&W::MouseInput::button>("button")),
        record_variant<W::TouchpadPressure>("TouchpadPressure",
                                            field<&W::TouchpadPressure::device_id>("device_id"),
                                            field<&W::TouchpadPressure::pressure>("pressure"),
                                            field<&W::TouchpadPressure::stage>("stage")),
        record_variant<W::AxisMotion>("AxisMotion", field<&W::AxisMotion::device_id>("device_id"),
                                      field<&W::AxisMotion::axis>("axis"),
                                      field<&W::AxisMotion::value>("value")),
        value_variant<&W::Touch::touch>("Touch"),
        record_variant<W::ScaleFactorChanged>(
            "ScaleFactorChanged", field<&W::ScaleFactorChanged::scale_factor>("scale_factor"),
            field<&W::ScaleFactorChanged::new_inner_physical_size>("new_inner_physical_size")),
        value_variant<&W::ThemeChanged::theme>("ThemeChanged"));
};

template <>
struct Describe<event::DeviceEvent> {
    using D = event::DeviceEvent;
    // Key is written as the KeyboardInput alone, while Text, though it also has one field, is a
    // record with a codepoint field.
    static constexpr auto shape = enumeration<D>(
        "DeviceEvent", unit_variant<D::Added>("Added"), unit_variant<D::Removed>("Removed"),
        record_variant<D::MouseMotion>("MouseMotion", field<&D::MouseMotion::delta>("delta")),
        record_variant<D::MouseWheel>("MouseWheel", field<&D::MouseWheel::delta>("delta")),
        record_variant<D::Motion>("Motion", field<&D::Motion::axis>("axis"),
                                  field<&D::Motion::value>("value")),
        record_variant<D::Button>("Button", field<&D::Button::button>("button"),
                                  field<&D::Button::state>("state")),
        value_variant<&D::Key::input>("Key"),
        record_variant<D::Text>("Text", field<&D::Text::codepoint>("codepoint")));
};

template <>
struct Describe<event::XrEvent> {
    using X = event::XrEvent;
    // Every alternative here is a record variant with named fields.
    static constexpr auto shape = enumeration<X>(
        "XrEvent",
        record_variant<X::EventsLost>("EventsLost",
                                      field<&X::EventsLost::lost_event_count>("lost_event_count")),
        record_variant<X::InstanceLossPending>(
            "InstanceLossPending",
            field<&X::InstanceLossPending::loss_time_nanos>("loss_time_nanos")),
        record_variant<X::SessionStateChanged>(
            "SessionStateChanged", field<&X::SessionStateChanged::state>("state"),
            field<&X::SessionStateChanged::time_nanos>("time_nanos")));
};

template <>
struct Describe<event::Event> {
    using E = event::Event;
    // The Device record puts device_id before the nested DeviceEvent, so the device number comes
    // first.
    static constexpr auto shape = enumeration<E>(
        "Event", value_variant<&E::Window::event>("Window"),
        record_variant<E::Device>("Device", field<&E::Device::device_id>("device_id"),
                                  field<&E::Device::event>("event")),
        value_variant<&E::Xr::event>("Xr"));
};

}  // namespace vornlib::codec
