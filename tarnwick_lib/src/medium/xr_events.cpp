/*
 * Drains the headset's OpenXR events each frame: first any events polled elsewhere and handed over
 * into a backlog, then every event that xrPollEvent still returns. Each recognised event is logged
 * to stdout. Events-lost, instance-loss-pending and session-state-changed are also sent to the
 * Vorns as protocol events, while the other types are only logged or are skipped. A failed poll or
 * an out-of-range session state stops the program.
 */
#include <openxr/openxr.h>

#include <cstdio>
#include <deque>
#include <string>

#include "fatal/stop.hpp"
#include "medium/handling.hpp"

namespace tarnwick_lib::medium {

// The type is complete only in this file, which is why the deleter below is defined here.
struct XrEventBacklog {
    std::deque<XrEventDataBuffer> events;
};

void XrEventBacklogDeleter::operator()(XrEventBacklog* backlog) const {
    delete backlog;
}

namespace {

namespace protocol = vornlib::event;

void print(const char* line) {
    // fputs adds no newline, so each message carries its own.
    std::fputs(line, stdout);
}

void send_xr(const vm::event::EventSender& sender, protocol::XrEvent event) {
    sender.send(protocol::Event{protocol::Event::Xr{std::move(event)}});
}

void handle(const XrEventDataBuffer& buffer, const vm::event::EventSender& sender) {
    switch (buffer.type) {
        case XR_TYPE_EVENT_DATA_EVENTS_LOST: {
            // Every OpenXR event structure starts with the same type and next fields, so the
            // buffer is read as the structure that its type names.
            const auto& e = reinterpret_cast<const XrEventDataEventsLost&>(buffer);
            print("XR Event: EventsLost\n");
            send_xr(sender, {protocol::XrEvent::EventsLost{e.lostEventCount}});
            break;
        }
        case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING: {
            const auto& e = reinterpret_cast<const XrEventDataInstanceLossPending&>(buffer);
            print("XR Event: InstanceLossPending\n");
            send_xr(sender, {protocol::XrEvent::InstanceLossPending{e.lossTime}});
            break;
        }
        case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
            const auto& e = reinterpret_cast<const XrEventDataSessionStateChanged&>(buffer);
            print("XR Event: SessionStateChanged\n");
            // The range is checked before the cast, so the protocol enum receives only values from
            // UNKNOWN through EXITING.
            if (e.state < XR_SESSION_STATE_UNKNOWN || e.state > XR_SESSION_STATE_EXITING) {
                fatal::stop("Unexpected XrSessionState value.");
            }
            send_xr(sender, {protocol::XrEvent::SessionStateChanged{
                                static_cast<protocol::XrSessionState>(e.state), e.time}});
            break;
        }
        case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING:
            print("XR Event: ReferenceSpaceChangePending\n");
            break;
        case XR_TYPE_EVENT_DATA_PERF_SETTINGS_EXT:
            print("XR Event: PerfSettingsEXT\n");
            break;
        case XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR:
            print("XR Event: VisibilityMaskChangedKHR\n");
            break;
        case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED:
            print("XR Event: InteractionProfileChanged\n");
            break;
        // Other event types are dropped silently.
        default:
            break;
    }
}

}  // namespace

void hand_over_polled_xr_events(std::span<const XrEventDataBuffer> events, MediumData& data) {
    if (auto* headset = std::get_if<HeadsetMediumData>(&data.specialized.value)) {
        // The backlog is created on the first hand-over and kept for later ones.
        if (!headset->polled_earlier) {
            headset->polled_earlier.reset(new XrEventBacklog());
        }
        std::deque<XrEventDataBuffer>& backlog = headset->polled_earlier->events;
        // Events are appended in order, so those handed over first are handled first.
        backlog.insert(backlog.end(), events.begin(), events.end());
    }
}

void handle_xr_events(HeadsetMediumData& headset, const vm::event::EventSender& sender) {
    // xrPollEvent needs a live instance, so being called before attach_xr_session has set it stops
    // the program.
    if (headset.instance == XR_NULL_HANDLE) {
        fatal::stop("The headset's events were asked for before its OpenXR instance existed.");
    }
    if (headset.polled_earlier) {
        std::deque<XrEventDataBuffer>& backlog = headset.polled_earlier->events;
        while (!backlog.empty()) {
            // The event is copied out before pop_front destroys the element.
            const XrEventDataBuffer event = backlog.front();
            backlog.pop_front();
            handle(event, sender);
        }
    }
    for (;;) {
        // OpenXR requires the type field to be XR_TYPE_EVENT_DATA_BUFFER before each poll, so the
        // buffer is rebuilt on every pass.
        XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER, nullptr, {}};
        const XrResult result = xrPollEvent(headset.instance, &buffer);
        // XR_EVENT_UNAVAILABLE is a success code meaning the queue is empty, and it is the loop's
        // only normal exit.
        if (result == XR_EVENT_UNAVAILABLE) {
            return;
        }
        if (XR_FAILED(result)) {
            char name[XR_MAX_RESULT_STRING_SIZE] = {};
            // If the result's name cannot be looked up, its number is used instead.
            if (XR_FAILED(xrResultToString(headset.instance, result, name))) {
                std::snprintf(name, sizeof name, "%d", static_cast<int>(result));
            }
            fatal::stop(std::string("Could not poll the OpenXR events: ") + name);
        }
        handle(buffer, sender);
    }
}

}  // namespace tarnwick_lib::medium
