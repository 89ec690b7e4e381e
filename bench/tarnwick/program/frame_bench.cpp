// The host's CPU time per frame with the swarm (1,000 instances of one model, every transform set
// in every frame) drawn into three views (the headset's two eyes and the window), with the
// simulated headset's pacing off. The time is that of the host's main thread, which runs the
// frame loop, read from /proc over many frames in steady state; per instance and view it is
// divided by 1,000 × 3. Beside it: the frames per second, the CPU time of all threads (lavapipe
// draws on its own), and the main thread's time per frame with an empty scene.

#include <cstdio>
#include <optional>
#include <string>

#include "bench/report.hpp"
#include "program_under_bench.hpp"

namespace {

constexpr double instances = 1000;
constexpr double views = 3;
constexpr auto measured_span = std::chrono::seconds(4);

/// Runs the program with `vorn`, the simulated headset's pacing off, and measures its frames.
std::optional<bench::FrameFigures> measure(const std::string& vorn) {
    bench::ProgramUnderBench program({vorn}, {"SIMULATED_HEADSET_PACING=off"});
    auto figures = bench::measure_frames(program, "Swarm: frame ", measured_span);
    if (!figures) {
        std::fprintf(stderr, "with %s\n", vorn.c_str());
    }
    return figures;
}

}  // namespace

int main() {
    const auto measured_swarm = measure(SWARM_VORN);
    const auto measured_empty = measure(EMPTY_SWARM_VORN);
    if (!measured_swarm || !measured_empty) {
        return 1;
    }
    const bench::FrameFigures& swarm = *measured_swarm;
    const bench::FrameFigures& empty = *measured_empty;
    bench::report("frame_cpu_per_instance_view",
                  swarm.main_thread_us_per_frame / (instances * views), "us");
    bench::report("frame_cpu_main_thread", swarm.main_thread_us_per_frame, "us");
    bench::report("frame_cpu_all_threads", swarm.process_us_per_frame, "us");
    bench::report("frames_per_second", swarm.frames_per_second, "frames/s");
    bench::report("frame_cpu_main_thread_empty_scene_reference", empty.main_thread_us_per_frame,
                  "us");
    bench::report("frame_cpu_all_threads_empty_scene_reference", empty.process_us_per_frame, "us");
    bench::report("frames_per_second_empty_scene_reference", empty.frames_per_second, "frames/s");
    return 0;
}
