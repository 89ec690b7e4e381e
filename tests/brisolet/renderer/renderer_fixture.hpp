#pragma once

// A renderer built as the host builds it, on lavapipe, in a real window under the test's X
// display, with the simulated headset (small eyes, no pacing, every submitted eye image captured).
// The Vulkan validation layer (synchronization checks included) and the OpenXR core validation
// layer are switched on through the environment, since the renderer itself enables no layer;
// whatever either reports fails the test.

#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brisolet/brisolet.hpp"
#include "brisolet/window_surface.hpp"

namespace brisolet::testing {

/// Medium data with a fixed camera at the origin; records every request for camera transforms.
class FixedCameraData : public MediumData {
  public:
    struct Request {
        std::size_t view_index;
        std::array<std::uint32_t, 2> dimensions;
    };

    HandleEventsCommands handle_events(std::chrono::nanoseconds) override { return {}; }
    CameraTransforms get_camera_transforms(std::size_t view_index, const View&,
                                           std::array<std::uint32_t, 2> dimensions) const override {
        requests.push_back({view_index, dimensions});
        return {brisolet_math::Vec3(0, 0, 0), brisolet_math::Mat4::identity(),
                brisolet_math::Mat4::identity()};
    }

    mutable std::vector<Request> requests;
};

/// An RGB picture, top row first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
    bool all(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
};

class RendererTest : public ::testing::Test {
  protected:
    static constexpr std::uint32_t eye_width = 96;
    static constexpr std::uint32_t eye_height = 80;

    RendererTest();
    ~RendererTest() override;

    /// Builds the renderer with a window of `width` by `height`; its progress lines are returned.
    std::string build(int width = 320, int height = 240);
    Brisolet& renderer() { return *renderer_; }
    Medium& headset() { return *renderer_->media()[0]; }
    Medium& window() { return *renderer_->media()[1]; }
    FixedCameraData& window_data() { return *window_data_; }
    const std::shared_ptr<WindowSurface>& window_surface() const { return window_surface_; }
    /// What the headset's callback received.
    XrInstance xr_instance() const { return xr_instance_; }
    XrSession xr_session() const { return xr_session_; }
    const std::vector<XrEventDataBuffer>& events_before_begin() const { return early_events_; }
    /// What the headset recorded of the application's request for an OpenXR instance.
    std::string captured_application_info() const;

    /// One frame of the empty scene, after the window's events are pumped; what it printed.
    std::string render_frame(bool pump_events = true);
    /// Waits until the GPU has finished everything submitted so far.
    void finish_gpu_work();
    /// The eye image the headset captured for `frame`, if it captured one.
    std::optional<Picture> captured_eye(std::uint64_t frame, std::uint32_t view) const;
    /// The window's pixels as the X server holds them.
    Picture window_pixels() const;
    /// Paints the whole window in one colour through the X server.
    void paint_window(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    /// Where the pointer is, relative to the window's inner area.
    std::array<int, 2> pointer_in_window() const;
    /// Resizes the window through the X server alone, behind the window library's back: until its
    /// events are pumped, the library still reports the old size.
    void resize_window_in_x_server(int width, int height);
    /// Resizes the window and waits until the X server has done it.
    void resize_window(int width, int height);

  private:
    std::string folder_;
    std::unique_ptr<Brisolet> renderer_;
    FixedCameraData* window_data_ = nullptr;
    std::shared_ptr<WindowSurface> window_surface_;
    XrInstance xr_instance_ = XR_NULL_HANDLE;
    XrSession xr_session_ = XR_NULL_HANDLE;
    std::vector<XrEventDataBuffer> early_events_;
};

}  // namespace brisolet::testing
