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

struct FrameFigures {
    double main_thread_us_per_frame = 0;
    double process_us_per_frame = 0;
    double frames_per_second = 0;
};

long frame_number(const std::string& line) {
    return std::stol(line.substr(line.rfind(' ') + 1));
}

/// Runs the program with `vorn` until it has printed its frame count for a while after a warm-up,
/// and measures between two of those prints. False when the program did not get there.
bool measure(const std::string& vorn, FrameFigures& figures) {
    bench::ProgramUnderBench program({vorn}, {"SIMULATED_HEADSET_PACING=off"});
    const std::string frame_line = "Swarm: frame ";
    if (!program.wait_for_line("Vorns initialized.")) {
        bench::fail("no \"Vorns initialized.\" from " + vorn, program);
        return false;
    }
    for (int warm_up = 0; warm_up < 2; ++warm_up) {
        if (!program.wait_for_line(frame_line)) {
            bench::fail("no frame count from " + vorn, program);
            return false;
        }
    }
    const auto first = program.wait_for_line(frame_line);
    if (!first) {
        bench::fail("no frame count from " + vorn, program);
        return false;
    }
    const double main_start = program.main_thread_cpu_ns();
    const double process_start = program.process_cpu_ns();
    std::optional<bench::ProgramUnderBench::Line> last;
    do {
        last = program.wait_for_line(frame_line);
        if (!last) {
            bench::fail("the program stopped counting frames: " + vorn, program);
            return false;
        }
    } while (last->at - first->at < measured_span);
    const double main_end = program.main_thread_cpu_ns();
    const double process_end = program.process_cpu_ns();
    const double frames = static_cast<double>(frame_number(last->text) - frame_number(first->text));
    const double seconds = std::chrono::duration<double>(last->at - first->at).count();
    figures.main_thread_us_per_frame = (main_end - main_start) / 1e3 / frames;
    figures.process_us_per_frame = (process_end - process_start) / 1e3 / frames;
    figures.frames_per_second = frames / seconds;
    return true;
}

}  // namespace

int main() {
    FrameFigures swarm;
    FrameFigures empty;
    if (!measure(SWARM_VORN, swarm) || !measure(EMPTY_SWARM_VORN, empty)) {
        return 1;
    }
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
