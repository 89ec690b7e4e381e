#pragma once

// Heap allocations made through operator new on the threads that ask for counting: the benchmark
// replaces the global operator new and delete, so that what the renderer allocates on the main
// thread can be counted without counting the driver's threads.

#include <cstdint>

namespace bench_frame {

/// From now on, operator new on the calling thread is counted.
void count_allocations_on_this_thread();
/// Allocations counted so far.
std::uint64_t allocations_counted();

}  // namespace bench_frame
