// The frame loop: xrWaitFrame paced to a 90 Hz display on the monotonic clock, xrBeginFrame and
// xrEndFrame with the checks of the submitted layers, and the capture of every submitted eye image.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "api.hpp"
#include "pose.hpp"
#include "runtime.hpp"

namespace simulated_headset::api {
namespace {

// Layer flag bits this runtime accepts; check_projection rejects a layer with
// XR_ERROR_VALIDATION_FAILURE when any bit outside this mask is set.
constexpr XrCompositionLayerFlags known_layer_flags = 0x7;

/// One submitted eye image and where its capture goes.
struct Submitted {
    // Source image, texel offset, extent and array layer handed to Gpu::read_back; the extent also
    // fixes how many bytes of the shared read-back buffer belong to this capture.
    CopyRegion region;
    VkFormat format;
    std::string path;
};

// Splits nanoseconds into seconds and remainder for an absolute CLOCK_MONOTONIC sleep, e.g.
// 2'500'000'000 becomes {2, 500000000}. An absolute deadline lets the loop restart after a signal
// (EINTR) without drifting; any other result ends the wait at once.
void sleep_until(XrTime time) {
    const timespec until{static_cast<time_t>(time / 1'000'000'000),
                         static_cast<long>(time % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// The rectangle needs a non-negative offset and a positive extent and must lie wholly inside the
// swapchain; the sums are widened to 64 bits so offset plus extent cannot overflow. With width
// 100, offset 10 and width 90 fit (100 <= 100), but width 91 does not.
bool rect_fits(const XrRect2Di& rect, const Swapchain& swapchain) {
    return rect.offset.x >= 0 && rect.offset.y >= 0 && rect.extent.width > 0 &&
           rect.extent.height > 0 &&
           int64_t{rect.offset.x} + rect.extent.width <= int64_t{swapchain.width} &&
           int64_t{rect.offset.y} + rect.extent.height <= int64_t{swapchain.height};
}

// Checks one projection layer and its views in a fixed order and returns the first failure, so the
// order decides which error the client sees. Each view that passes while a capture directory is
// set appends one Submitted; entries from earlier views stay on failure, but end_frame then
// returns without capturing them.
XrResult check_projection(XrSession session, const XrCompositionLayerProjection& layer,
                          uint64_t frame, uint32_t layer_index, const Settings& settings,
                          std::vector<Submitted>& submitted) {
    if ((layer.layerFlags & ~known_layer_flags) != 0) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const Space* space = find_space(layer.space, "xrEndFrame");
    if (space == nullptr || space->session != session) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (layer.viewCount != view_count || layer.views == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    for (uint32_t v = 0; v < layer.viewCount; ++v) {
        const XrCompositionLayerProjectionView& view = layer.views[v];
        if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        if (!pose::is_valid(view.pose)) {
            return XR_ERROR_POSE_INVALID;
        }
        const Swapchain* swapchain = find_swapchain(view.subImage.swapchain, "xrEndFrame");
        if (swapchain == nullptr || swapchain->session != session) {
            return XR_ERROR_HANDLE_INVALID;
        }
        // What is shown is the last released image, and none may still be held by the client.
        if (!swapchain->last_released || !swapchain->acquired.empty()) {
            return XR_ERROR_LAYER_INVALID;
        }
        const XrRect2Di& rect = view.subImage.imageRect;
        if (!rect_fits(rect, *swapchain)) {
            return XR_ERROR_SWAPCHAIN_RECT_INVALID;
        }
        if (view.subImage.imageArrayIndex >= swapchain->array_size) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        // Without a capture directory every check still runs; only the capture is skipped.
        if (settings.capture_dir.empty()) {
            continue;
        }
        // E.g. frame 42, layer 0, view 1 gives /frame-000042-layer-0-view-1.ppm, whose leading
        // slash joins it to capture_dir; snprintf truncates rather than overruns if the name
        // outgrows 96 bytes.
        char name[96];
        std::snprintf(name, sizeof name, "/frame-%06llu-layer-%u-view-%u.ppm",
                      static_cast<unsigned long long>(frame), layer_index, v);
        // Captures the image at the last released index; casting the extent to unsigned keeps its
        // value because rect_fits already proved it positive.
        submitted.push_back(
            {{swapchain->images[*swapchain->last_released].image, rect.offset.x, rect.offset.y,
              static_cast<uint32_t>(rect.extent.width), static_cast<uint32_t>(rect.extent.height),
              view.subImage.imageArrayIndex},
             swapchain->format,
             settings.capture_dir + name});
    }
    return XR_SUCCESS;
}

/// Writes one captured image as a binary PPM: red, green, blue, top row first.
bool write_ppm(const Submitted& image, const std::byte* texels) {
    // Expects tightly packed 4-byte texels as Gpu::read_back lays them out. The two B8G8R8A8
    // formats swap bytes 0 and 2; any other format is read as R, G, B, and the fourth byte is
    // dropped.
    const bool bgra =
        image.format == VK_FORMAT_B8G8R8A8_SRGB || image.format == VK_FORMAT_B8G8R8A8_UNORM;
    const size_t count = size_t{image.region.width} * image.region.height;
    std::vector<unsigned char> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const auto* t = reinterpret_cast<const unsigned char*>(texels) + i * 4;
        rgb[i * 3 + 0] = bgra ? t[2] : t[0];
        rgb[i * 3 + 1] = t[1];
        rgb[i * 3 + 2] = bgra ? t[0] : t[2];
    }
    std::FILE* file = std::fopen(image.path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // fclose is checked too, since buffered write errors may only show on close; on failure the
    // partly written file is left in place.
    const bool written =
        std::fprintf(file, "P6\n%u %u\n255\n", image.region.width, image.region.height) > 0 &&
        std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written;
}

// Reads every region back in one GPU call, in submission order, then cuts the bytes into images by
// the same width*height*4 rule read_back packs them with. Writing stops at the first file that
// fails; files already written remain.
XrResult capture(Gpu& gpu, const std::vector<Submitted>& submitted) {
    std::vector<CopyRegion> regions;
    for (const Submitted& s : submitted) {
        regions.push_back(s.region);
    }
    std::vector<std::byte> pixels;
    if (XrResult r = gpu.read_back(regions, pixels); r != XR_SUCCESS) {
        return r;
    }
    size_t offset = 0;
    for (const Submitted& s : submitted) {
        if (!write_ppm(s, pixels.data() + offset)) {
            std::fprintf(stderr, "simulated headset: could not write %s\n", s.path.c_str());
            return XR_ERROR_RUNTIME_FAILURE;
        }
        offset += size_t{s.region.width} * s.region.height * 4;
    }
    return XR_SUCCESS;
}

}  // namespace

XrResult XRAPI_CALL wait_frame(XrSession session, const XrFrameWaitInfo* info,
                               XrFrameState* state) {
    Runtime& r = runtime();
    std::unique_lock lock(r.mutex);
    Session* s = find_session(session, "xrWaitFrame");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if ((info != nullptr && info->type != XR_TYPE_FRAME_WAIT_INFO) || state == nullptr ||
        state->type != XR_TYPE_FRAME_STATE) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // A frame waited for but not yet begun holds the next wait back until it begins (on another
    // thread), or until the session stops or goes away.
    r.frame_begun.wait(lock, [&] {
        // The session is looked up again on each wake, because the wait releases the mutex and the
        // session may have been destroyed meanwhile, leaving the old pointer dangling.
        s = find_session(session, "xrWaitFrame");
        return s == nullptr || !s->running || !s->waited_frame;
    });
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (!s->running) {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    if (s->state == XR_SESSION_STATE_READY) {
        r.instance->change_state(session, XR_SESSION_STATE_SYNCHRONIZED);
    }

    // Display refreshes fall every frame period from the first wait on. Each wait returns at the
    // first refresh after the previous one that has not yet passed; the frame it starts is shown
    // one period later.
    const bool pacing = r.instance->settings.pacing;
    // With period P and origin F: a last refresh of F and t = F+0.3P give earliest F+P and periods
    // 1, so the wait sleeps until F+P and predicts display at F+2P. A late call at t = F+2.4P
    // gives periods ceil(2.4) = 3 and refresh F+3P; adding P-1 makes the division round up.
    const XrTime t = now();
    XrTime refresh = t;
    // The first paced wait fixes the origin and returns at once; without pacing, refresh is always
    // now and no sleep happens.
    if (pacing && s->frames_waited == 0) {
        s->first_refresh = t;
    } else if (pacing) {
        const XrTime earliest = std::max(t, s->last_refresh + frame_period);
        const XrTime periods = (earliest - s->first_refresh + frame_period - 1) / frame_period;
        refresh = s->first_refresh + periods * frame_period;
    }
    s->last_refresh = refresh;
    // The +1 bound keeps predicted display times strictly increasing even when two unpaced waits
    // read the same clock value.
    s->last_display_time = std::max(refresh + frame_period, s->last_display_time + 1);
    // Stores this frame's zero-based number; frame 0 is still an engaged value. begin_frame moves
    // it into begun_frame, where end_frame uses it to name capture files.
    s->waited_frame = s->frames_waited++;

    state->predictedDisplayTime = s->last_display_time;
    state->predictedDisplayPeriod = frame_period;
    // A session still SYNCHRONIZED is told not to render, yet its frame must still be begun and
    // ended, since only end_frame makes it VISIBLE.
    state->shouldRender =
        s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED;
    // The mutex is released before sleeping so begin_frame, end_frame and other sessions can run
    // meanwhile; nothing shared is touched after unlocking.
    if (refresh > t) {
        lock.unlock();
        sleep_until(refresh);
    }
    return XR_SUCCESS;
}

XrResult XRAPI_CALL begin_frame(XrSession session, const XrFrameBeginInfo* info) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Session* s = find_session(session, "xrBeginFrame");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info != nullptr && info->type != XR_TYPE_FRAME_BEGIN_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!s->running) {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    if (!s->waited_frame) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    // A frame begun and never ended is dropped in favour of the new one.
    const XrResult result = s->begun_frame ? XR_FRAME_DISCARDED : XR_SUCCESS;
    // The new frame number replaces any discarded one, and the notify releases a wait_frame
    // blocked on this session.
    s->begun_frame = s->waited_frame;
    s->waited_frame.reset();
    r.frame_begun.notify_all();
    return result;
}

XrResult XRAPI_CALL end_frame(XrSession session, const XrFrameEndInfo* info) {
    Runtime& r = runtime();
    std::lock_guard lock(r.mutex);
    Session* s = find_session(session, "xrEndFrame");
    if (s == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || info->type != XR_TYPE_FRAME_END_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!s->running) {
        return XR_ERROR_SESSION_NOT_RUNNING;
    }
    if (!s->begun_frame) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    if (info->displayTime <= 0) {
        return XR_ERROR_TIME_INVALID;
    }
    // Only opaque blending is composed; the other two standard modes are reported as unsupported,
    // and any other value is invalid.
    switch (info->environmentBlendMode) {
        case XR_ENVIRONMENT_BLEND_MODE_OPAQUE:
            break;
        case XR_ENVIRONMENT_BLEND_MODE_ADDITIVE:
        case XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND:
            return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
        default:
            return XR_ERROR_VALIDATION_FAILURE;
    }
    if (info->layerCount > max_layer_count) {
        return XR_ERROR_LAYER_LIMIT_EXCEEDED;
    }
    if (info->layerCount > 0 && info->layers == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Every layer is checked before anything is captured, so an invalid later layer leaves no
    // files written for this frame.
    std::vector<Submitted> submitted;
    for (uint32_t l = 0; l < info->layerCount; ++l) {
        const XrCompositionLayerBaseHeader* layer = info->layers[l];
        // Projection layers are the only kind the headset composes.
        if (layer == nullptr || layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            return XR_ERROR_LAYER_INVALID;
        }
        // The type was checked just above, so the header is read as a projection layer; the begun
        // frame number and the layer index name the captures.
        if (XrResult result = check_projection(
                session, *reinterpret_cast<const XrCompositionLayerProjection*>(layer),
                *s->begun_frame, l, r.instance->settings, submitted);
            result != XR_SUCCESS) {
            return result;
        }
    }
    // The capture runs while the runtime mutex is held, so other calls wait for the GPU read-back
    // and the file writes.
    if (!submitted.empty()) {
        // On failure here, as on any earlier error, begun_frame stays set: the frame remains begun
        // and the next xrBeginFrame reports XR_FRAME_DISCARDED.
        if (XrResult result = capture(*s->gpu, submitted); result != XR_SUCCESS) {
            return result;
        }
    }
    // Clearing it makes a second xrEndFrame for the same frame fail with
    // XR_ERROR_CALL_ORDER_INVALID.
    s->begun_frame.reset();
    // The first frame ended brings the session in front of the user, with input focus.
    if (s->state == XR_SESSION_STATE_SYNCHRONIZED) {
        r.instance->change_state(session, XR_SESSION_STATE_VISIBLE);
        r.instance->change_state(session, XR_SESSION_STATE_FOCUSED);
    }
    return XR_SUCCESS;
}

}  // namespace simulated_headset::api
