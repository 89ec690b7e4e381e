#pragma once

// The two media's event handling, behind MediumData::handle_events.

#include <chrono>

#include "tarnwick_lib/medium/medium_data.hpp"

namespace tarnwick_lib::medium {

brisolet::HandleEventsCommands handle_window_events(WindowMediumData& window,
                                                    UniformMediumData& uniform,
                                                    vm::event::DeviceStore& devices,
                                                    std::chrono::nanoseconds delta);

/// Holds the window's pending events for its next pump; whether one of them quits.
bool window_quit_requested(WindowMediumData& window);

void handle_xr_events(HeadsetMediumData& headset, const vm::event::EventSender& sender);

}  // namespace tarnwick_lib::medium
