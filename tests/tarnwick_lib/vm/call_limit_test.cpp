// The time limit of a call into a Vorn, with real modules that run long in different ways. The
// limit is a quarter of a second here (set before any module loads), so each case ends quickly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "test_vorns.hpp"

namespace tarnwick_lib::vm {
namespace {

using namespace testing_vorns;
using namespace std::chrono_literals;

constexpr auto limit = 250ms;

class CallLimit : public ::testing::Test {
  protected:
    CallLimit() { ::setenv("TARNWICK_VORN_CALL_LIMIT", "0.25", 1); }
};

struct LongCall {
    const char* what;
    std::function<void(VornExports&)> call;
    const char* message;

    friend void PrintTo(const LongCall& c, std::ostream* out) { *out << c.what; }
};

class LongCalls : public CallLimit, public ::testing::WithParamInterface<LongCall> {};

TEST_P(LongCalls, EndTheHostLikeATrap) {
    const LongCall& c = GetParam();
    EXPECT_EXIT(
        {
            VornExports vorn = load_vorn("runs_long");
            c.call(vorn);
        },
        ::testing::ExitedWithCode(1),
        ::testing::Eq(std::string("wasm execution failed: ") + c.message + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LongCalls,
    ::testing::Values(
        LongCall{"an endless loop", [](VornExports& v) { v.update("null"); },
                 "the call of `update` ran longer than the limit of 0.25 seconds"},
        LongCall{"an hour's sleep", [](VornExports& v) { v.send_command("null"); },
                 "the call of `send_command` ran longer than the limit of 0.25 seconds"},
        LongCall{"an allocator that never returns", [](VornExports& v) { v.receive_event(""); },
                 "the call of `receive_event` ran longer than the limit of 0.25 seconds"}));

TEST_F(CallLimit, CoversTheStartFunction) {
    auto loaded = VornExports::load_file(path("start_loops"));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message,
              "instantiation trap: the start function ran longer than the limit of 0.25 seconds");
}

TEST_F(CallLimit, LeavesOutTheTimeBlockedInTheHostsOwnWrites) {
    VornExports vorn = load_vorn("runs_long");
    // Standard output becomes a pipe that is read only four limits after the call began: the
    // Vorn's 256 KiB write blocks until then. The reader counts from the same moment as the call,
    // so that however late either thread runs, the call cannot end sooner.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[1]);
    std::size_t drained = 0;
    const auto started = std::chrono::steady_clock::now();
    std::thread reader([&] {
        std::this_thread::sleep_until(started + 4 * limit);
        char buffer[1 << 16];
        for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
            drained += static_cast<std::size_t>(got);
        }
    });
    const std::string result = vorn.flush_io("null");
    const auto took = std::chrono::steady_clock::now() - started;
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    reader.join();
    ::close(pipe_ends[0]);

    EXPECT_EQ(result, R"({"out":[],"err":[]})");
    EXPECT_EQ(drained, 4u << 16);
    EXPECT_GE(took, 4 * limit);  // the write did block past the limit
}

TEST_F(CallLimit, ManyShortCallsEachGetTheWholeLimit) {
    VornExports vorn = load_vorn("echo");
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < 2 * limit) {
        EXPECT_EQ(vorn.update("tick"), "tick");
    }
}

TEST(CallLimitSetting, AMalformedValueStopsTheProgram) {
    EXPECT_EXIT(
        {
            ::setenv("TARNWICK_VORN_CALL_LIMIT", "ten", 1);
            load_vorn("echo");
        },
        ::testing::ExitedWithCode(1),
        ::testing::Eq(
            "TARNWICK_VORN_CALL_LIMIT must be a positive number of seconds, not \"ten\".\n"));
}

}  // namespace
}  // namespace tarnwick_lib::vm
