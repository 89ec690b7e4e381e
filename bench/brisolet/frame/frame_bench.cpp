// Frame time of an empty scene through the whole renderer (both eyes of the simulated headset at
// its default size with pacing off, and a 1280x720 window), against a minimal Vulkan program doing
// the same GPU work in the same run; the frame rate of the whole loop with the headset paced at
// 90 Hz; and frames of a thousand instances of the swarm's cube in those three views: their time,
// and what the main thread spends on them per instance and view beyond an empty frame, in CPU time
// and in heap allocations (operator new, counted on the main thread only, so that the driver's
// threads do not count).

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "allocation_count.hpp"
#include "bench/renderer.hpp"
#include "bench/report.hpp"
#include "brisolet/brisolet.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/queue.hpp"
#include "reference.hpp"

namespace {

std::unique_ptr<brisolet::Brisolet> build_renderer(bool pacing) {
    setenv("SIMULATED_HEADSET_PACING", pacing ? "on" : "off", 1);
    return bench::build_renderer("frame bench", 1280, 720);
}

void finish(brisolet::Brisolet& renderer) {
    (void)renderer.frame_future().wait();
    (void)renderer.graphics_queue()->wait_idle();
}

double main_thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

constexpr std::size_t swarm_instances = 1000;
constexpr double swarm_views = 3;

/// The swarm's thousand cubes in a grid of 40 by 25 across the view (whose camera projects
/// nothing: the grid lies inside the clip volume), each moved a little every frame.
void place_swarm(std::vector<brisolet::RenderInstance>& swarm, int frame) {
    const auto scale = brisolet_math::Mat4::diagonal(0.02f, 0.02f, 0.02f, 1.0f);
    for (std::size_t i = 0; i < swarm.size(); ++i) {
        const float x = (static_cast<float>(i % 40) - 19.5f) * 0.048f;
        const float y = (static_cast<float>(i / 40) - 12.0f) * 0.07f +
                        0.001f * static_cast<float>((frame + static_cast<int>(i)) % 10);
        swarm[i].transform = brisolet_math::Mat4::translation(x, y, 0.5f) * scale;
    }
}

/// What `frames` frames of `instances` cost the main thread: CPU nanoseconds and allocations.
struct FramesCost {
    double cpu_ns = 0;
    double allocations = 0;
};

FramesCost render_frames(brisolet::Brisolet& renderer,
                         std::vector<brisolet::RenderInstance>& instances, int frames,
                         std::chrono::nanoseconds& elapsed) {
    FramesCost cost;
    for (int i = 0; i < frames; ++i) {
        place_swarm(instances, i);
        SDL_PumpEvents();
        const double cpu = main_thread_cpu_ns();
        const auto allocations = bench_frame::allocations_counted();
        renderer.render(instances, elapsed += std::chrono::milliseconds(11));
        cost.allocations += static_cast<double>(bench_frame::allocations_counted() - allocations);
        cost.cpu_ns += main_thread_cpu_ns() - cpu;
    }
    return cost;
}

/// The swarm's frames against empty ones, in the same renderer, alternating so that a busy
/// machine affects both alike.
void measure_swarm() {
    auto renderer = build_renderer(false);
    std::ifstream file(CUBE_GLB, std::ios::binary);
    const std::vector<std::uint8_t> cube_bytes{std::istreambuf_iterator<char>(file), {}};
    const auto cube = renderer->load_model_slice(cube_bytes);
    std::vector<brisolet::RenderInstance> swarm(swarm_instances, {cube, {}});
    std::vector<brisolet::RenderInstance> empty;

    constexpr int frames_per_sample = 10;
    auto elapsed = std::chrono::nanoseconds(0);
    // Warm-up: the draw calls are built, the pools reach their steady size.
    render_frames(*renderer, swarm, 3 * frames_per_sample, elapsed);
    render_frames(*renderer, empty, frames_per_sample, elapsed);
    finish(*renderer);

    using clock = std::chrono::steady_clock;
    std::vector<double> swarm_ns, swarm_cpu, empty_cpu, extra_allocations;
    const auto start = clock::now();
    while (swarm_ns.size() < 5 || clock::now() - start < std::chrono::seconds(2)) {
        const auto t0 = clock::now();
        const FramesCost with = render_frames(*renderer, swarm, frames_per_sample, elapsed);
        finish(*renderer);
        swarm_ns.push_back(std::chrono::duration<double, std::nano>(clock::now() - t0).count());
        const FramesCost without = render_frames(*renderer, empty, frames_per_sample, elapsed);
        finish(*renderer);
        swarm_cpu.push_back(with.cpu_ns);
        empty_cpu.push_back(without.cpu_ns);
        extra_allocations.push_back(with.allocations - without.allocations);
    }
    renderer.reset();

    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const double per_instance_view = frames_per_sample * swarm_instances * swarm_views;
    bench::report("frame_swarm", median(swarm_ns) / frames_per_sample / 1e6, "ms");
    bench::report("frame_swarm_main_thread_cpu", median(swarm_cpu) / frames_per_sample / 1e6, "ms");
    bench::report("frame_swarm_renderer_cpu_per_instance_view",
                  (median(swarm_cpu) - median(empty_cpu)) / per_instance_view / 1e3, "us");
    bench::report("frame_swarm_allocations_per_instance_view",
                  median(extra_allocations) / per_instance_view, "allocations");
}

}  // namespace

int main() {
    bench_frame::count_allocations_on_this_thread();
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
    paced.reset();

    measure_swarm();
    return 0;
}
