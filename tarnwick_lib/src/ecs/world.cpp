/*
 * Gives each of the world's cells a borrow count that is checked at run time: a positive count is
 * the number of readers, -1 marks a single writer, and a borrow that conflicts stops the program,
 * naming the type in demangled form. maintain passes through to every cell.
 */
#include "tarnwick_lib/ecs/world.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <string>

#include "fatal/stop.hpp"

namespace tarnwick_lib::ecs {

namespace {

std::string type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free. If it fails, status is non-zero and
    // the mangled name is kept.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace

void World::maintain() {
    for (auto& [type, cell] : cells_) {
        cell->maintain();
    }
}

namespace detail {

void stop_missing(const std::type_info& type, bool is_storage) {
    fatal::stop((is_storage ? "The world has no storage " : "The world has no resource ") +
                type_name(type) + ".");
}

void acquire_shared(Cell& cell) {
    std::int32_t borrows = cell.borrows.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads borrows on failure, so a writer that took the cell in the
    // meantime is caught by the next pass of the check.
    do {
        if (borrows < 0) {
            fatal::stop("Cannot read " + type_name(cell.type()) + ": it is borrowed for writing.");
        }
    } while (!cell.borrows.compare_exchange_weak(borrows, borrows + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed));
}

void acquire_exclusive(Cell& cell) {
    std::int32_t expected = 0;
    // Only an unborrowed cell, with a count of exactly 0, can be taken for writing.
    if (!cell.borrows.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
        fatal::stop("Cannot write " + type_name(cell.type()) + ": it is already borrowed.");
    }
}

}  // namespace detail

}  // namespace tarnwick_lib::ecs
