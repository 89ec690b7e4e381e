#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu.hpp"
#include "openxr.hpp"
#include "settings.hpp"

// The runtime's state: at most one instance (the loader allows no more), holding its sessions,
// spaces and swapchains. Handles are numbers handed out once per library load, never addresses,
// so a stale or made-up handle is refused rather than followed. One lock guards everything; only
// xrWaitFrame waits, and it lets go of the lock while it does.
namespace simulated_headset {

/// The OpenXR version the runtime implements: 1.0, whatever the headers it is built with.
inline constexpr XrVersion api_version = XR_MAKE_VERSION(1, 0, 0);
inline constexpr XrSystemId system_id = 1;
inline constexpr uint32_t view_count = 2;
/// One frame of the 90 Hz display, in nanoseconds.
inline constexpr XrDuration frame_period = 1'000'000'000 / 90;
inline constexpr uint32_t images_per_swapchain = 3;
inline constexpr uint32_t max_layer_count = 16;

/// Nanoseconds of CLOCK_MONOTONIC, the runtime's XrTime.
XrTime now();

struct Space {
    XrSession session;
    XrReferenceSpaceType type;
    XrPosef pose_in_reference_space;
};

struct Swapchain {
    XrSession session;
    VkFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t array_size;
    std::vector<GpuImage> images;
    /// Acquired images, oldest first, each with whether it has been waited for.
    struct Acquired {
        uint32_t index;
        bool waited;
    };
    std::deque<Acquired> acquired;
    uint32_t next_index = 0;
    std::optional<uint32_t> last_released;
};

struct Session {
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    /// Between xrBeginSession and xrEndSession.
    bool running = false;
    std::unique_ptr<Gpu> gpu;
    /// Frames handed out by xrWaitFrame so far; the number of the next one.
    uint64_t frames_waited = 0;
    /// The frame that xrWaitFrame returned and xrBeginFrame has not yet begun.
    std::optional<uint64_t> waited_frame;
    /// The frame between xrBeginFrame and xrEndFrame.
    std::optional<uint64_t> begun_frame;
    /// Paced, the refresh the first xrWaitFrame returned at, which all later ones follow.
    XrTime first_refresh = 0;
    /// The refresh the last xrWaitFrame returned at, and the display time it predicted.
    XrTime last_refresh = 0;
    XrTime last_display_time = 0;
    /// While the session is held IDLE (the headset asleep): when it becomes READY.
    std::optional<XrTime> ready_at;
};

struct Instance {
    XrInstance handle;
    Settings settings;
    bool vulkan_enabled = false;
    /// The client asked for the Vulkan requirements, as it must before creating a session.
    bool requirements_known = false;
    std::map<XrSession, Session> sessions;
    std::map<XrSpace, Space> spaces;
    std::map<XrSwapchain, Swapchain> swapchains;
    std::deque<XrEventDataSessionStateChanged> events;
    /// Destroyed sessions and the swapchains and spaces that went with them, by handle, each with
    /// what a call that still names it is told. A runtime whose handles are pointers would follow
    /// such a handle into freed memory; this one refuses it and says so.
    std::map<uint64_t, std::string> gone;

    /// Moves the session to `state` and queues the event that tells the client.
    void change_state(XrSession session, XrSessionState state);
    /// Makes the sessions whose hold has ended READY.
    void wake_sessions();
    void destroy_swapchain(XrSwapchain handle);
    void destroy_session(XrSession handle);
};

struct Runtime {
    std::mutex mutex;
    /// Signalled when a frame begins, a session stops running or goes away.
    std::condition_variable frame_begun;
    std::optional<Instance> instance;
    uint64_t next_handle = 1;

    template <class Handle>
    Handle new_handle() {
        return reinterpret_cast<Handle>(static_cast<uintptr_t>(next_handle++));
    }
};

Runtime& runtime();

/// Lookups under the runtime's lock; null when the handle names nothing alive. A destroyed
/// session, or a swapchain or space that went with one, is also reported on standard error,
/// naming `call`, the OpenXR function that was given it.
Instance* find_instance(XrInstance handle);
Session* find_session(XrSession handle, const char* call);
Space* find_space(XrSpace handle, const char* call);
Swapchain* find_swapchain(XrSwapchain handle, const char* call);

/// The two-call idiom: reports the element count in `count` and, given room for every element,
/// calls `write(i)` for each, which may refuse an element by returning an error.
template <class Write>
XrResult two_call(uint32_t capacity, uint32_t* count, bool has_output, uint32_t size, Write write) {
    if (count == nullptr || (capacity > 0 && !has_output)) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    *count = size;
    if (capacity == 0) {
        return XR_SUCCESS;
    }
    if (capacity < size) {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    for (uint32_t i = 0; i < size; ++i) {
        if (XrResult r = write(i); r != XR_SUCCESS) {
            return r;
        }
    }
    return XR_SUCCESS;
}

}  // namespace simulated_headset
