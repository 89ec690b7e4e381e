#pragma once

// What the renderer's benchmarks share: the renderer built as the host builds it, with a window and
// the simulated headset, every view seen by a fixed camera at the origin, and the standard output
// kept for figures alone.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "brisolet/brisolet.hpp"

namespace bench {

/// Medium data whose camera stays at the origin with identity matrices, so that the clip volume is
/// the scene; no events.
class FixedCamera : public brisolet::MediumData {
  public:
    brisolet::HandleEventsCommands handle_events(std::chrono::nanoseconds) override { return {}; }
    brisolet::CameraTransforms get_camera_transforms(std::size_t, const brisolet::View&,
                                                     std::array<std::uint32_t, 2>) const override {
        return {brisolet_math::Vec3(0, 0, 0), brisolet_math::Mat4::identity(),
                brisolet_math::Mat4::identity()};
    }
};

/// Runs `step` with the standard output going nowhere: progress lines are not figures.
template <typename Step>
void silenced(Step&& step) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    step();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

/// The renderer with a window of `width` by `height` named `name` and the headset the OpenXR
/// runtime offers, both with fixed cameras; start-up's progress lines are left out.
inline std::unique_ptr<brisolet::Brisolet> build_renderer(const std::string& name, int width,
                                                          int height) {
    std::unique_ptr<brisolet::Brisolet> renderer;
    silenced([&] {
        renderer =
            brisolet::BrisoletBuilder<FixedCamera>(name, {0, 1, 0})
                .initialize_openxr()
                .initialize_vulkan()
                .add_medium_window({name, width, height, false}, std::make_unique<FixedCamera>())
                .finish_adding_mediums_window()
                .add_medium_stereo_hmd(std::make_unique<FixedCamera>())
                .build();
    });
    return renderer;
}

}  // namespace bench
