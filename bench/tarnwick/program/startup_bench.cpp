// Start-up: milliseconds from the start of the process to "Vorns initialized." with the demo Vorn,
// the median of several runs; beside it the same with a Vorn that builds nothing (the host's own
// part of the figure).

#include <algorithm>
#include <string>
#include <vector>

#include "bench/report.hpp"
#include "program_under_bench.hpp"

namespace {

constexpr int runs = 7;

/// The median start-up of the program with `vorn`, in milliseconds; negative when it failed.
double median_startup_ms(const std::string& vorn) {
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
        bench::ProgramUnderBench program({vorn});
        const auto ready = program.wait_for_line("Vorns initialized.");
        if (!ready) {
            bench::fail("no \"Vorns initialized.\" from " + vorn, program);
            return -1;
        }
        samples.push_back(
            std::chrono::duration<double, std::milli>(ready->at - program.started()).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    const double demo = median_startup_ms(DEMO_VORN);
    const double minimal = median_startup_ms(MINIMAL_VORN);
    if (demo < 0 || minimal < 0) {
        return 1;
    }
    bench::report("startup", demo, "ms");
    bench::report("startup_minimal_vorn_reference", minimal, "ms");
    return 0;
}
