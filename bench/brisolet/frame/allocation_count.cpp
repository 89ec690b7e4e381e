/*
 * Counts global operator new calls on the threads that opt in, by routing every allocation through
 * one function that bumps a shared atomic counter before allocating; deletes go straight to free.
 * `counting` is per thread and starts false, so other threads allocate uncounted until they call
 * count_allocations_on_this_thread. The counter is only read through allocations_counted.
 */
#include "allocation_count.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench_frame {

namespace {

// A plain tally with no other data ordered against it, so relaxed increments and loads are enough.
std::atomic<std::uint64_t> counted{0};
// Constant-initialised, so that it can be read by allocations made before main.
thread_local bool counting = false;

// Counts the request before allocating, so a request that then fails is counted too. A zero size
// becomes one byte so each call returns a distinct non-null pointer. Alignments up to max_align_t
// use malloc; larger ones use posix_memalign, whose memory std::free also releases, so every
// operator delete below can call free. A failure throws std::bad_alloc, as the throwing operator
// new must.
void* allocate(std::size_t size, std::size_t alignment) {
    if (counting) {
        counted.fetch_add(1, std::memory_order_relaxed);
    }
    if (size == 0) {
        size = 1;
    }
    void* memory = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        memory = std::malloc(size);
    } else if (posix_memalign(&memory, alignment, size) != 0) {
        memory = nullptr;
    }
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

void count_allocations_on_this_thread() {
    counting = true;
}

std::uint64_t allocations_counted() {
    return counted.load(std::memory_order_relaxed);
}

}  // namespace bench_frame

// The array and non-throwing forms of the standard library call these.
void* operator new(std::size_t size) {
    // Alignment 0 is at most alignof(max_align_t), so the plain form always takes the malloc path.
    return bench_frame::allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return bench_frame::allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
