#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openxr.hpp"

namespace simulated_headset {

/// What the environment may change about the simulated headset; read when an instance is created.
struct Settings {
    /// Recommended width and height of each eye's image, in pixels.
    uint32_t eye_width = 720;
    uint32_t eye_height = 800;
    /// The head in the STAGE space: standing at the centre of the play area, looking along -Z.
    XrPosef head_pose = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.6f, 0.0f}};
    /// xrWaitFrame holds each frame to the 90 Hz display; off, frames run as fast as the client.
    bool pacing = true;
    /// Whether the eyes are tracked; when lost, located views are flagged as not valid.
    bool tracking = true;
    /// How long a new session stays IDLE before it becomes READY, in nanoseconds.
    XrDuration ready_delay = 0;
    /// Folder that receives every submitted eye image; empty for none.
    std::string capture_dir;
};

/// The largest image side the runtime offers.
inline constexpr uint32_t max_image_side = 4096;
/// The longest a session can be held IDLE, in seconds.
inline constexpr double max_ready_delay = 3600;

/// Reads the SIMULATED_HEADSET_* variables over the defaults. A malformed value gives a message
/// naming the variable and what it expects.
std::optional<std::string> read_settings(Settings& settings);

}  // namespace simulated_headset
