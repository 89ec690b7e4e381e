#pragma once

// Large buffers filled once by import. The first write to each fresh page of memory costs a page
// fault, which on virtualised hosts takes microseconds; asking the kernel for all pages of a
// buffer at once is about ten times cheaper. Measured by bench/brisolet/import.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brisolet::model::import {

/// A vector of `count` value-initialised elements whose memory was made present in one request.
/// Where the kernel cannot do that, the pages arrive one fault at a time as before.
template <typename T>
std::vector<T> prefaulted_vector(std::size_t count) {
    constexpr std::size_t worth_it = std::size_t{1} << 20;
    std::vector<T> values;
    values.reserve(count);
    const std::size_t bytes = count * sizeof(T);
    if (bytes >= worth_it) {
        const auto start = reinterpret_cast<std::uintptr_t>(values.data());
        constexpr std::uintptr_t page = 4096;
        const std::uintptr_t first = (start + page - 1) & ~(page - 1);
        const std::uintptr_t end = (start + bytes) & ~(page - 1);
        if (end > first) {
            (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
        }
    }
    values.resize(count);
    return values;
}

}  // namespace brisolet::model::import
