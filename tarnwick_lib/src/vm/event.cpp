/*
 * Translates the window library's events into the vornlib event protocol that Vorns receive, and
 * queues and fans those events out to the Vorn containers. Device ids from the window library are
 * replaced by sequential numbers held in a DeviceStore, which must outlive the calls so that a
 * device keeps its number. Window events go through one convert overload per alternative; the few
 * with no protocol form give nothing, and the whole event is then dropped. Translated events
 * travel through a single-threaded channel: an EventSender holds the queue weakly and pushes, an
 * EventReceiver owns it and pops, and EventDistributor drains the receiver, giving each event to
 * every container in turn.
 */
#include "tarnwick_lib/vm/event.hpp"

#include <cmath>
#include <type_traits>

#include "tarnwick_lib/vm/container.hpp"
#include "window/virtual_key_codes.hpp"

namespace tarnwick_lib::vm::event {

namespace {

namespace protocol = vornlib::event;
using WindowEvent = window::WindowEvent;
using DeviceEvent = window::DeviceEvent;

// Any state other than Pressed becomes Released.
protocol::ElementState convert(window::ElementState state) {
    return state == window::ElementState::Pressed ? protocol::ElementState::Pressed
                                                  : protocol::ElementState::Released;
}

protocol::TouchPhase convert(window::TouchPhase phase) {
    return static_cast<protocol::TouchPhase>(phase);  // the same four phases in the same order
}

// Buttons 1, 2 and 3 become Left, Middle and Right; any other number, 0 included, becomes Other
// with 4 added and capped at 255: button 4 becomes Other 8, and 251 or higher becomes Other 255.
protocol::MouseButton convert(window::MouseButton button) {
    switch (static_cast<std::uint8_t>(button)) {
        case 1:
            return {protocol::MouseButton::Left{}};
        case 2:
            return {protocol::MouseButton::Middle{}};
        case 3:
            return {protocol::MouseButton::Right{}};
        default:
            // The side buttons are X11's buttons 8 and 9, four above the window library's
            // numbers: as the platform numbers them.
            return {protocol::MouseButton::Other{static_cast<std::uint8_t>(
                std::min(255, static_cast<int>(button) + 4))}};
    }
}

protocol::MouseScrollDelta convert(const window::MouseScrollDelta& delta) {
    // A line delta is passed on unchanged; any other delta is read as the pixel alternative.
    if (const auto* lines = std::get_if<window::MouseScrollDelta::LineDelta>(&delta.value)) {
        return {protocol::MouseScrollDelta::LineDelta{lines->x, lines->y}};
    }
    const auto& pixels = std::get<window::MouseScrollDelta::PixelDelta>(delta.value);
    return {protocol::MouseScrollDelta::PixelDelta{{pixels.x, pixels.y}}};
}

protocol::Force convert(const window::Force& force) {
    // A calibrated force keeps all three fields; otherwise only the normalized force is carried.
    if (const auto* calibrated = std::get_if<window::Force::Calibrated>(&force.value)) {
        return {protocol::Force::Calibrated{calibrated->force, calibrated->max_possible_force,
                                            calibrated->altitude_angle}};
    }
    return {protocol::Force::Normalized{std::get<window::Force::Normalized>(force.value).force}};
}

// The virtual key is optional: a keystroke with no virtual keycode, or one that protocol_key
// cannot map, carries only its scancode and state.
protocol::KeyboardInput convert(const window::KeyboardInput& input, DeviceStore& devices) {
    std::optional<protocol::VirtualKeyCode> key;
    if (input.virtual_keycode) {
        key = into_with_device_store(*input.virtual_keycode, devices);
    }
    return {input.scancode, convert(input.state), key};
}

// Window sizes and positions arrive as doubles and are rounded and clamped into unsigned pixels by
// to_pixel.
std::optional<protocol::WindowEvent> convert(const WindowEvent::Resized& e, DeviceStore&) {
    return {{protocol::WindowEvent::Resized{{to_pixel(e.width), to_pixel(e.height)}}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::Moved& e, DeviceStore&) {
    return {{protocol::WindowEvent::Moved{{to_pixel(e.x), to_pixel(e.y)}}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::CloseRequested&, DeviceStore&) {
    return {{protocol::WindowEvent::CloseRequested{}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::Destroyed&, DeviceStore&) {
    return {{protocol::WindowEvent::Destroyed{}}};
}
// File drag-and-drop has no protocol form: these three overloads return nothing, so
// into_with_device_store drops the whole event.
std::optional<protocol::WindowEvent> convert(const WindowEvent::DroppedFile&, DeviceStore&) {
    return std::nullopt;
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::HoveredFile&, DeviceStore&) {
    return std::nullopt;
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::HoveredFileCancelled&,
                                             DeviceStore&) {
    return std::nullopt;
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::ReceivedCharacter& e,
                                             DeviceStore&) {
    return {{protocol::WindowEvent::ReceivedCharacter{e.character}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::Focused& e, DeviceStore&) {
    return {{protocol::WindowEvent::Focused{e.focused}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::KeyboardInput& e,
                                             DeviceStore& devices) {
    // The device is numbered at the event level; the nested keyboard input carries no device of
    // its own.
    const std::uint64_t device = devices.register_device(e.device);
    return {{protocol::WindowEvent::KeyboardInput{device, convert(e.input, devices),
                                                  e.is_synthetic}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::ModifiersChanged& e,
                                             DeviceStore&) {
    const window::ModifiersState& m = e.modifiers;
    // The four modifier flags are copied in the order shift, ctrl, alt, logo.
    return {{protocol::WindowEvent::ModifiersChanged{{m.shift, m.ctrl, m.alt, m.logo}}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::CursorMoved& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::CursorMoved{devices.register_device(e.device), {e.x, e.y}}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::CursorEntered& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::CursorEntered{devices.register_device(e.device)}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::CursorLeft& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::CursorLeft{devices.register_device(e.device)}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::MouseWheel& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::MouseWheel{devices.register_device(e.device),
                                               convert(e.delta), convert(e.phase)}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::MouseInput& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::MouseInput{devices.register_device(e.device),
                                               convert(e.state), convert(e.button)}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::TouchpadPressure& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::TouchpadPressure{devices.register_device(e.device),
                                                     e.pressure, e.stage}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::AxisMotion& e,
                                             DeviceStore& devices) {
    return {{protocol::WindowEvent::AxisMotion{devices.register_device(e.device), e.axis,
                                               e.value}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::Touch& e, DeviceStore& devices) {
    // Force is optional and converted only when the touch reported one.
    std::optional<protocol::Force> force;
    if (e.force) {
        force = convert(*e.force);
    }
    return {{protocol::WindowEvent::Touch{{devices.register_device(e.device), convert(e.phase),
                                           {e.x, e.y}, force, e.id}}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::ScaleFactorChanged& e,
                                             DeviceStore&) {
    // Unlike Resized, the new size is handed on as it comes, without going through to_pixel.
    return {{protocol::WindowEvent::ScaleFactorChanged{e.scale_factor,
                                                       {e.new_width, e.new_height}}}};
}
std::optional<protocol::WindowEvent> convert(const WindowEvent::ThemeChanged& e, DeviceStore&) {
    // Any theme other than Light becomes Dark.
    return {{protocol::WindowEvent::ThemeChanged{e.theme == window::Theme::Light
                                                     ? protocol::Theme::Light
                                                     : protocol::Theme::Dark}}};
}

// Matches the held alternative by type; the final else takes any alternative not tested above and
// reads it as Text through its codepoint field. The device itself is numbered by the caller, which
// wraps the result in Event::Device.
protocol::DeviceEvent convert(const DeviceEvent& event, DeviceStore& devices) {
    return std::visit(
        [&](const auto& e) -> protocol::DeviceEvent {
            using E = std::decay_t<decltype(e)>;
            using P = protocol::DeviceEvent;
            if constexpr (std::is_same_v<E, DeviceEvent::Added>) {
                return {P::Added{}};
            } else if constexpr (std::is_same_v<E, DeviceEvent::Removed>) {
                return {P::Removed{}};
            } else if constexpr (std::is_same_v<E, DeviceEvent::MouseMotion>) {
                return {P::MouseMotion{{e.dx, e.dy}}};
            } else if constexpr (std::is_same_v<E, DeviceEvent::MouseWheel>) {
                return {P::MouseWheel{convert(e.delta)}};
            } else if constexpr (std::is_same_v<E, DeviceEvent::Motion>) {
                return {P::Motion{e.axis, e.value}};
            } else if constexpr (std::is_same_v<E, DeviceEvent::Button>) {
                return {P::Button{e.button, convert(e.state)}};
            } else if constexpr (std::is_same_v<E, DeviceEvent::Key>) {
                return {P::Key{convert(e.input, devices)}};
            } else {
                return {P::Text{e.codepoint}};
            }
        },
        event.value);
}

}  // namespace

// Numbers devices in first-seen order from next_id_; a device seen again gets its earlier number
// and leaves the counter alone. If next_id_ starts at 0, devices A, B, A get 0, 1, 0.
std::uint64_t DeviceStore::register_device(window::DeviceId device) {
    const auto [at, added] = ids_.try_emplace(device, next_id_);
    if (added) {
        ++next_id_;
    }
    return at->second;
}

// Rounds to the nearest whole pixel and clamps into 32 bits: 2.5 gives 3, -0.4 gives 0, NaN gives
// 0 and 5e9 gives 4294967295.
std::uint32_t to_pixel(double coordinate) {
    const double rounded = std::round(coordinate);  // halves away from zero
    // Written as a negated comparison so that NaN, which fails every comparison, also falls into
    // this branch.
    if (!(rounded > 0)) {
        return 0;  // negative, zero or not a number
    }
    // The range is checked on the double before the cast, since converting a double beyond the
    // range of std::uint32_t is undefined.
    return rounded >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(rounded);
}

// Takes the store only to match the signature of the other overloads; the mapping itself is
// window::protocol_key's.
std::optional<vornlib::event::VirtualKeyCode> into_with_device_store(window::KeyCode key,
                                                                     DeviceStore&) {
    return window::protocol_key(key);
}

std::optional<vornlib::event::WindowEvent> into_with_device_store(const WindowEvent& event,
                                                                  DeviceStore& devices) {
    // Dispatches to the convert overload for the held alternative, so every WindowEvent
    // alternative needs one to compile.
    return std::visit([&](const auto& e) { return convert(e, devices); }, event.value);
}

std::optional<vornlib::event::Event> into_with_device_store(const window::Event& event,
                                                            DeviceStore& devices) {
    // A window event whose alternative has no protocol form drops the whole event.
    if (const auto* w = std::get_if<window::Event::Window>(&event.value)) {
        if (auto converted = into_with_device_store(w->event, devices)) {
            return protocol::Event{protocol::Event::Window{std::move(*converted)}};
        }
        return std::nullopt;
    }
    if (const auto* d = std::get_if<window::Event::Device>(&event.value)) {
        // Device events are numbered here, and the inner event is then converted and wrapped with
        // that number.
        const std::uint64_t device = devices.register_device(d->device);
        return protocol::Event{protocol::Event::Device{device, convert(d->event, devices)}};
    }
    // Any other kind of window::Event yields nothing.
    return std::nullopt;
}

EventSender::EventSender(std::weak_ptr<std::deque<vornlib::event::Event>> queue)
    : queue_(std::move(queue)) {}

// The sender holds only a weak reference, so once the receiver's queue is gone a send silently
// drops the event.
void EventSender::send(vornlib::event::Event event) const {
    if (const auto queue = queue_.lock()) {
        queue->push_back(std::move(event));
    }
}

EventReceiver::EventReceiver(std::shared_ptr<std::deque<vornlib::event::Event>> queue)
    : queue_(std::move(queue)) {}

std::optional<vornlib::event::Event> EventReceiver::try_receive() {
    if (queue_->empty()) {
        return std::nullopt;
    }
    // The front event is moved out before it is popped, so the returned value does not refer to
    // the destroyed slot.
    std::optional<vornlib::event::Event> event(std::move(queue_->front()));
    queue_->pop_front();
    return event;
}

std::pair<EventSender, EventReceiver> event_channel() {
    auto queue = std::make_shared<std::deque<vornlib::event::Event>>();
    // Both ends share one deque; once the local pointer is gone, only the receiver keeps it alive,
    // and after that senders' sends do nothing.
    return {EventSender(queue), EventReceiver(queue)};
}

EventDistributor::EventDistributor(EventReceiver receiver) : receiver_(std::move(receiver)) {}

// Each event goes to every container in order, and each container processes its commands at once,
// before the next container gets the event. The queue is checked again after each event, so events
// sent while processing are drained in the same call.
void EventDistributor::distribute_events(std::span<VornContainer> containers, Renderer& renderer,
                                         ecs::World& world,
                                         const brisolet::camera::Camera& camera) {
    while (std::optional<vornlib::event::Event> event = receiver_.try_receive()) {
        for (VornContainer& container : containers) {
            container.vorn().receive_event(*event);
            container.process_commands(renderer, world, camera, true);
        }
    }
}

}  // namespace tarnwick_lib::vm::event
