// Costs of the WebAssembly host: an export call with nothing to pass, a text round trip through
// the allocator and memory, the same alternating between two Vorns (as event distribution calls
// them), a whole protocol call (JSON5 written, passed, called, read back), and loading (compiling
// and instantiating) modules.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/report.hpp"
#include "tarnwick_lib/vm/vorn.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"

namespace {

using tarnwick_lib::vm::VornExports;

VornExports load(const char* file) {
    auto loaded = VornExports::load_file(file);
    if (!loaded) {
        std::fprintf(stderr, "%s: %s\n", file, loaded.error().message.c_str());
        std::exit(1);
    }
    return std::move(loaded).value();
}

/// Median milliseconds of reading, compiling and instantiating; tearing a Vorn down is not counted.
double load_ms(const char* file) {
    using clock = std::chrono::steady_clock;
    std::vector<double> samples;
    bench::keep(load(file));  // warm-up: the engine starts once per process
    for (int i = 0; i < 15; ++i) {
        const auto start = clock::now();
        VornExports vorn = load(file);
        samples.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    VornExports echo = load(ECHO_VORN);
    echo.initialize();
    constexpr long calls = 10000;

    bench::report("wasm_bare_call",
                  bench::median_ns_per_iteration(
                      [&] {
                          for (long i = 0; i < calls; ++i)
                              echo.initialize();
                      },
                      calls),
                  "ns");
    bench::report("wasm_text_call",
                  bench::median_ns_per_iteration(
                      [&] {
                          for (long i = 0; i < calls; ++i)
                              bench::keep(echo.send_command("null"));
                      },
                      calls),
                  "ns");

    VornExports other = load(ECHO_VORN);
    other.initialize();
    bench::report("wasm_text_call_alternating",
                  bench::median_ns_per_iteration(
                      [&] {
                          for (long i = 0; i < calls; i += 2) {
                              bench::keep(echo.call_text("send_command", "null"));
                              bench::keep(other.call_text("send_command", "null"));
                          }
                      },
                      calls),
                  "ns");

    tarnwick_lib::vm::Vorn vorn = tarnwick_lib::vm::Vorn::initialize(load(ECHO_VORN));
    bench::report("vorn_send_command_call",
                  bench::median_ns_per_iteration(
                      [&] {
                          for (long i = 0; i < calls; ++i)
                              bench::keep(vorn.send_command());
                      },
                      calls),
                  "ns");

    struct stat large {};
    stat(LARGE_VORN, &large);
    bench::report("vorn_load_module_size", static_cast<double>(large.st_size) / 1000.0, "KB");
    bench::report("vorn_load", load_ms(LARGE_VORN), "ms");
    bench::report("vorn_load_tiny_module", load_ms(ECHO_VORN), "ms");
    return 0;
}
