#pragma once

// Finding and loading the Vorns of guest/test_vorns, which the build makes from source.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "tarnwick_lib/vm/vorn_exports.hpp"

namespace tarnwick_lib::vm::testing_vorns {

inline std::string path(std::string_view name) {
    return std::string(TARNWICK_TEST_VORNS_DIR) + "/" + std::string(name) + ".wasm";
}

/// Loads a module that must load; a load error fails the test that asked.
inline VornExports load(const std::string& file) {
    auto loaded = VornExports::load_file(file);
    if (!loaded) {
        throw std::runtime_error(file + " did not load: " + loaded.error().message);
    }
    return std::move(loaded).value();
}

inline VornExports load_vorn(std::string_view name) {
    return load(path(name));
}

// V8 runs threads of its own: a death test starts a new process rather than forking this one,
// whose child could wait forever on a lock that one of those threads held. The style is set when
// the tests start: set during static initialisation, it can be overwritten by the flag's own
// initialiser, which may run later.
class ThreadsafeDeathTests : public ::testing::Environment {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
inline ::testing::Environment* const threadsafe_death_tests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

}  // namespace tarnwick_lib::vm::testing_vorns
