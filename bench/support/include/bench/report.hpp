#pragma once

// What every benchmark program prints, and the one way it times things.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace bench {

/// Prints one figure as "bench <name>: <value> <unit>".
inline void report(std::string_view name, double value, std::string_view unit) {
    std::printf("bench %.*s: %.6g %.*s\n", static_cast<int>(name.size()), name.data(), value,
                static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

/// Keeps the optimiser from dropping a computed value.
template <typename T>
inline void keep(T const& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

/// Runs `body` (which does `iterations_per_sample` units of work) in samples until at least
/// `min_seconds` have passed and `min_samples` were taken; returns the median nanoseconds per unit.
template <typename Body>
double median_ns_per_iteration(Body&& body, long iterations_per_sample = 1,
                               double min_seconds = 0.5, int min_samples = 5) {
    using clock = std::chrono::steady_clock;
    std::vector<double> samples;
    const auto start = clock::now();
    body();  // warm-up
    while (static_cast<int>(samples.size()) < min_samples ||
           std::chrono::duration<double>(clock::now() - start).count() < min_seconds) {
        const auto t0 = clock::now();
        body();
        const auto t1 = clock::now();
        samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                          static_cast<double>(iterations_per_sample));
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

/// Megabytes (10^6 bytes) per second for `bytes` processed in `ns` nanoseconds.
inline double megabytes_per_second(double bytes, double ns) {
    return bytes / ns * 1e3;
}

}  // namespace bench
