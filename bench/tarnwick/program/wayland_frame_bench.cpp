// Frames per second of the whole program on a Wayland desktop (cage, headless, its output
// refreshed 60 times a second), with an empty scene, small eyes and the simulated headset's pacing
// off, so that nothing but the window's presentation could hold the frame loop to the desktop's
// refresh. Beside it: the same under the benchmark's X display, where the window presents
// immediately, for what the software device allows at all.
//
// The compositor is run through the tests' runner, which gives it a user namespace of its own;
// this program runs itself inside it and hands its figure back through a file.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/report.hpp"
#include "program_under_bench.hpp"

namespace {

constexpr auto measured_span = std::chrono::seconds(3);
const std::vector<std::string> environment{"SIMULATED_HEADSET_PACING=off",
                                           "SIMULATED_HEADSET_EYE_SIZE=64x64"};

std::optional<double> frames_per_second() {
    bench::ProgramUnderBench program({EMPTY_SWARM_VORN}, environment);
    const auto figures = bench::measure_frames(program, "Swarm: frame ", measured_span);
    if (!figures) {
        return std::nullopt;
    }
    return figures->frames_per_second;
}

/// Inside the compositor: writes the figure into `file`.
int measure_inside(const std::string& file) {
    const auto measured = frames_per_second();
    if (!measured) {
        return 1;
    }
    std::ofstream(file) << *measured << "\n";
    return 0;
}

std::optional<double> frames_per_second_under_cage() {
    char work[] = "/tmp/tarnwick-bench-wayland-XXXXXX";
    if (mkdtemp(work) == nullptr) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        std::perror("readlink");
        return std::nullopt;
    }
    setenv("XR_RUNTIME_JSON", SIMULATED_HEADSET_MANIFEST, 1);
    const std::string folder = work;
    const std::string command = std::string("sh ") + IN_WAYLAND + " cage " + folder + " " + self +
                                " --inside " + folder + "/figure";
    std::optional<double> figure;
    double value = 0;
    if (std::system(command.c_str()) == 0 && std::ifstream(folder + "/figure") >> value) {
        figure = value;
    } else {
        std::fprintf(stderr, "no figure from inside cage:\n");
        std::system(("cat " + folder + "/compositor.txt >&2").c_str());
    }
    std::system(("rm -rf " + folder).c_str());
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--inside") {
        return measure_inside(argv[2]);
    }
    const auto wayland = frames_per_second_under_cage();
    const auto x11 = frames_per_second();
    if (!wayland || !x11) {
        return 1;
    }
    bench::report("wayland_frames_per_second", *wayland, "frames/s");
    bench::report("x11_frames_per_second_reference", *x11, "frames/s");
    return 0;
}
