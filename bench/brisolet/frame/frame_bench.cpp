// Frame time of an empty scene through the whole renderer (both eyes of the simulated headset at
// its default size with pacing off, and a 1280x720 window), against a minimal Vulkan program doing
// the same GPU work in the same run; and the frame rate of the whole loop with the headset paced
// at 90 Hz.

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "bench/report.hpp"
#include "brisolet/brisolet.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/queue.hpp"
#include "reference.hpp"

namespace {

class FixedCamera : public brisolet::MediumData {
  public:
    brisolet::HandleEventsCommands handle_events(std::chrono::nanoseconds) override { return {}; }
    brisolet::CameraTransforms get_camera_transforms(std::size_t, const brisolet::View&,
                                                     std::array<std::uint32_t, 2>) const override {
        return {brisolet_math::Vec3(0, 0, 0), brisolet_math::Mat4::identity(),
                brisolet_math::Mat4::identity()};
    }
};

std::unique_ptr<brisolet::Brisolet> build_renderer(bool pacing) {
    setenv("SIMULATED_HEADSET_PACING", pacing ? "on" : "off", 1);
    // The progress lines of start-up are not figures.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    auto renderer =
        brisolet::BrisoletBuilder<FixedCamera>("frame bench", {0, 1, 0})
            .initialize_openxr()
            .initialize_vulkan()
            .add_medium_window({"frame bench", 1280, 720, false}, std::make_unique<FixedCamera>())
            .finish_adding_mediums_window()
            .add_medium_stereo_hmd(std::make_unique<FixedCamera>())
            .build();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return renderer;
}

void finish(brisolet::Brisolet& renderer) {
    (void)renderer.frame_future().wait();
    (void)renderer.graphics_queue()->wait_idle();
}

}  // namespace

int main() {
    setenv("XR_RUNTIME_JSON", SIMULATED_HEADSET_MANIFEST, 0);
    unsetenv("SIMULATED_HEADSET_EYE_SIZE");
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    // The simulated headset's default eye size, and the window's.
    const double reference_ms = bench_frame::reference_frame_ms(720, 800, 1280, 720);

    auto renderer = build_renderer(false);

    constexpr int frames_per_sample = 20;
    auto elapsed = std::chrono::nanoseconds(0);
    const double frame_ns = bench::median_ns_per_iteration(
        [&] {
            for (int i = 0; i < frames_per_sample; ++i) {
                SDL_PumpEvents();
                renderer->render({}, elapsed += std::chrono::milliseconds(11));
            }
            finish(*renderer);
        },
        frames_per_sample, 2.0);
    renderer.reset();

    bench::report("frame_empty", frame_ns / 1e6, "ms");
    bench::report("frame_empty_reference", reference_ms, "ms");

    auto paced = build_renderer(true);
    for (int i = 0; i < 10; ++i) {
        paced->render({}, std::chrono::nanoseconds(0));
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int frames = 0;
    while (clock::now() - start < std::chrono::seconds(2)) {
        SDL_PumpEvents();
        paced->render({}, clock::now() - start);
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    bench::report("frame_paced_90hz", frames / seconds, "frames/s");
    finish(*paced);
    return 0;
}
