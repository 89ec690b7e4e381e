#pragma once

// Input events on their way to the Vorns: the numbering of input devices, the conversion of the
// window library's events into protocol events, the in-process channel that queues them, and
// their distribution to every Vorn.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "tarnwick_lib/ecs/world.hpp"
#include "tarnwick_lib/vm/renderer.hpp"
#include "tarnwick_lib/window/event.hpp"
#include "vornlib/event.hpp"

namespace brisolet::camera {
class Camera;
}  // namespace brisolet::camera

namespace tarnwick_lib::vm {
class VornContainer;
}  // namespace tarnwick_lib::vm

namespace tarnwick_lib::vm::event {

/// The protocol's numbers for input devices: 0 for the first device seen, then 1, 2, ... in the
/// order devices first appear. Numbers are never reused or forgotten.
class DeviceStore {
  public:
    std::uint64_t register_device(window::DeviceId device);

  private:
    std::map<window::DeviceId, std::uint64_t> ids_;
    std::uint64_t next_id_ = 0;
};

/// The protocol form of a key code; absent for a key the protocol has no name for.
std::optional<vornlib::event::VirtualKeyCode> into_with_device_store(window::KeyCode key,
                                                                     DeviceStore& devices);
/// The protocol form of a window event, numbering the devices it names; absent for the kinds the
/// protocol does not carry (files dropped or hovered).
std::optional<vornlib::event::WindowEvent> into_with_device_store(
    const window::WindowEvent& event, DeviceStore& devices);
/// The protocol form of an event, numbering the devices it names; absent for the event loop's own
/// events and the window events that have no protocol form.
std::optional<vornlib::event::Event> into_with_device_store(const window::Event& event,
                                                            DeviceStore& devices);

/// A coordinate as a pixel number: rounded to the nearest integer (halves away from zero) and held
/// to 0 ... 4294967295.
std::uint32_t to_pixel(double coordinate);

class EventReceiver;

/// The sending end of the event channel; copies send into the same queue. Sending after the
/// receiving end is gone does nothing.
class EventSender {
  public:
    void send(vornlib::event::Event event) const;

  private:
    friend std::pair<EventSender, EventReceiver> event_channel();
    explicit EventSender(std::weak_ptr<std::deque<vornlib::event::Event>> queue);

    std::weak_ptr<std::deque<vornlib::event::Event>> queue_;
};

/// The receiving end of the event channel.
class EventReceiver {
  public:
    /// The oldest queued event, without waiting; none when the queue is empty.
    std::optional<vornlib::event::Event> try_receive();

  private:
    friend std::pair<EventSender, EventReceiver> event_channel();
    explicit EventReceiver(std::shared_ptr<std::deque<vornlib::event::Event>> queue);

    std::shared_ptr<std::deque<vornlib::event::Event>> queue_;
};

/// An unbounded first-in first-out queue of protocol events, used on the main thread only.
std::pair<EventSender, EventReceiver> event_channel();

/// Hands the queued events to the Vorns.
class EventDistributor {
  public:
    explicit EventDistributor(EventReceiver receiver);

    /// For every queued event, in order, and every container, in order: the Vorn receives the
    /// event, then runs its command loop. With no containers the queue is just emptied.
    void distribute_events(std::span<VornContainer> containers, Renderer& renderer,
                           ecs::World& world, const brisolet::camera::Camera& camera);

  private:
    EventReceiver receiver_;
};

}  // namespace tarnwick_lib::vm::event
