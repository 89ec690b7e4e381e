// The watch that ends calls running past their limit, on its own and with real Vorns: the races
// between its thread and the calls it watches. Whatever the machine's load, an interrupt must
// land inside the call it was meant for, and must be delivered before disarming says it ran out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_vorns.hpp"
#include "vm/call_watch.hpp"
#include "vm/module_instance.hpp"

namespace tarnwick_lib::vm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// One watched call and what its interrupt did to it.
struct WatchedCall {
    std::atomic<bool> interrupting{false};  // the interrupt has begun
    std::atomic<int> interrupts{0};         // interrupts that have ended
    std::atomic<bool> disarmed{false};
    std::atomic<int> after_disarm{0};  // interrupts that began after disarm returned
};

/// Takes a while, as interrupting an engine may, so that a call can end while it is under way.
void slow_interrupt(void* context) {
    auto& call = *static_cast<WatchedCall*>(context);
    if (call.disarmed) {
        ++call.after_disarm;
    }
    call.interrupting = true;
    std::this_thread::sleep_for(5ms);
    ++call.interrupts;
}

/// Busy until `done` holds or `at_most` has passed; whether `done` held.
template <typename Done>
bool spin_until(Done done, Clock::duration at_most) {
    const auto until = Clock::now() + at_most;
    while (!done()) {
        if (Clock::now() >= until) {
            return false;
        }
    }
    return true;
}

TEST(CallWatch, DeliversTheInterruptBeforeDisarmingReturns) {
    WatchedCall call;
    CallWatch::arm(20ms, slow_interrupt, &call);
    // The call ends as soon as the interrupt has begun, while it is still under way.
    ASSERT_TRUE(spin_until([&] { return call.interrupting.load(); }, 10s));
    EXPECT_TRUE(CallWatch::disarm());
    EXPECT_EQ(call.interrupts, 1);
}

TEST(CallWatch, EndsEachCallNoSoonerThanItsOwnLimit) {
    WatchedCall long_limit;
    CallWatch::arm(1h, slow_interrupt, &long_limit);
    EXPECT_FALSE(CallWatch::disarm());
    for (const auto limit : {20ms, 150ms, 40ms}) {
        WatchedCall call;
        const auto started = Clock::now();
        CallWatch::arm(limit, slow_interrupt, &call);
        ASSERT_TRUE(spin_until([&] { return call.interrupting.load(); }, 10s)) << limit.count();
        const auto ran = Clock::now() - started;
        EXPECT_TRUE(CallWatch::disarm());
        EXPECT_GE(ran, limit);
    }
    EXPECT_EQ(long_limit.interrupts, 0);
}

TEST(CallWatch, InterruptsOnlyCallsStillArmedAndEachAtMostOnce) {
    // Calls that end before, around and after a short limit, one right after the other.
    constexpr auto limit = 2ms;
    std::deque<WatchedCall> calls(300);
    std::vector<bool> ran_out;
    for (size_t i = 0; i < calls.size(); ++i) {
        WatchedCall& call = calls[i];
        const auto length = (i % 7) * 500us;
        CallWatch::arm(limit, slow_interrupt, &call);
        spin_until([] { return false; }, length);
        ran_out.push_back(CallWatch::disarm());
        EXPECT_EQ(call.interrupts, ran_out.back() ? 1 : 0) << "call " << i;
        call.disarmed = true;
    }
    // Give an interrupt that would come late every chance to come.
    std::this_thread::sleep_for(50ms);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].after_disarm, 0) << "call " << i;
        EXPECT_EQ(calls[i].interrupts, ran_out[i] ? 1 : 0) << "call " << i;
    }
}

TEST(CallWatch, CutsASleepShortWhenTheCallRunsOut) {
    WatchedCall call;
    CallWatch::arm(30ms, slow_interrupt, &call);
    EXPECT_TRUE(CallWatch::sleep_until(Clock::now() + 1h));
    EXPECT_TRUE(CallWatch::disarm());
    EXPECT_EQ(call.interrupts, 1);
    // With no call armed, or time left, a sleep lasts as long as asked.
    const auto until = Clock::now() + 30ms;
    EXPECT_FALSE(CallWatch::sleep_until(until));
    EXPECT_GE(Clock::now(), until);
}

/// Leaves the watcher with nothing armed for many ticks, so that it sleeps until woken.
void let_the_watcher_fall_asleep() {
    WatchedCall call;
    CallWatch::arm(2ms, slow_interrupt, &call);
    CallWatch::disarm();
    std::this_thread::sleep_for(50ms);
}

TEST(CallWatch, LetsTheProgramEndWhileTheWatcherSleepsUntilWoken) {
    EXPECT_EXIT(
        {
            // A watcher that the exit does not wake would hold the exit for ever.
            ::alarm(10);
            let_the_watcher_fall_asleep();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// How soon a short call is interrupted, whatever the watcher was doing when it was armed. Each case
// runs in a process of its own (a death test here starts one), so that the first call of a process
// is that process's first. On a busy machine the watcher may wait for a processor for a while; the
// kernel counts that wait for each thread, and it is left out, so that only time the watcher chose
// to sleep counts.

/// The time a thread has spent ready to run but waiting for a processor, from its
/// /proc/.../schedstat.
Clock::duration run_queue_wait(const std::string& schedstat) {
    std::ifstream in(schedstat);
    uint64_t running_ns = 0;
    uint64_t waiting_ns = 0;
    in >> running_ns >> waiting_ns;
    return std::chrono::nanoseconds(waiting_ns);
}

/// Each thread's wait so far, by thread id.
std::map<pid_t, Clock::duration> run_queue_waits() {
    std::map<pid_t, Clock::duration> waits;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        waits[std::stoi(task.path().filename())] =
            run_queue_wait(task.path().string() + "/schedstat");
    }
    return waits;
}

/// When an interrupt began, and on which thread with how much waiting behind it.
struct InterruptSeen {
    std::atomic<bool> seen{false};
    Clock::time_point at;
    pid_t thread = 0;
    Clock::duration waited{};
};

void note_interrupt(void* context) {
    auto& interrupt = *static_cast<InterruptSeen*>(context);
    interrupt.at = Clock::now();
    interrupt.thread = ::gettid();
    interrupt.waited = run_queue_wait("/proc/thread-self/schedstat");
    interrupt.seen.store(true, std::memory_order_release);
}

/// How long after arming the watch interrupts a call that runs for ever, less the time its
/// thread waited for a processor meanwhile.
Clock::duration time_to_interrupt(std::chrono::nanoseconds limit) {
    const auto waits_before = run_queue_waits();
    InterruptSeen interrupt;
    CallWatch::arm(limit, note_interrupt, &interrupt);
    // Read after arming: a main thread held up here can make the call look quicker, never slower.
    const auto armed_at = Clock::now();
    for (const auto until = armed_at + 10s;
         !interrupt.seen.load(std::memory_order_acquire) && Clock::now() < until;) {
        std::this_thread::sleep_for(100us);
    }
    CallWatch::disarm();
    if (!interrupt.seen) {
        return Clock::duration::max();
    }
    // A thread born since the waits were read (the watcher, in a process's first call) waited
    // only in this window.
    const auto before = waits_before.find(interrupt.thread);
    const auto waited = interrupt.waited -
                        (before == waits_before.end() ? Clock::duration{} : before->second);
    return interrupt.at - armed_at - waited;
}

struct BeforeShortCall {
    const char* what;
    void (*run)();

    friend void PrintTo(const BeforeShortCall& c, std::ostream* out) { *out << c.what; }
};

class AShortCall : public ::testing::TestWithParam<BeforeShortCall> {};

TEST_P(AShortCall, IsInterruptedWithin50Milliseconds) {
    // A 2 ms call has ticks of 1 ms; a watcher still sleeping the ticks of a long call, or of the
    // default limit, would look only after 100 ms.
    EXPECT_EXIT(
        {
            GetParam().run();
            const auto took = time_to_interrupt(2ms);
            if (took == Clock::duration::max()) {
                std::fprintf(stderr, "not interrupted within 10 s\n");
            } else {
                std::fprintf(stderr, "interrupted after %.1f ms\n",
                             std::chrono::duration<double, std::milli>(took).count());
            }
            std::_Exit(took < 50ms ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AShortCall,
    ::testing::Values(BeforeShortCall{"as the first call of a process", [] {}},
                      BeforeShortCall{"right after an hour's call that the watcher saw", [] {
                                          WatchedCall long_call;
                                          CallWatch::arm(1h, slow_interrupt, &long_call);
                                          // Long enough for the watcher to have looked at it.
                                          std::this_thread::sleep_for(20ms);
                                          CallWatch::disarm();
                                      }},
                      BeforeShortCall{"once the watcher sleeps with nothing armed",
                                      let_the_watcher_fall_asleep}));

// The same with the engine: an interrupt is V8's TerminateExecution, which stays pending in the
// isolate when the call has returned meanwhile, and would end the next call into it.

std::unique_ptr<ModuleInstance> load_instance(const char* name) {
    std::ifstream in(testing_vorns::path(name), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    auto loaded = ModuleInstance::load(bytes);
    if (!loaded) {
        throw std::runtime_error(loaded.error().message);
    }
    return std::move(loaded).value();
}

/// Calls `which` with `text`: the text it returned, or the error's message.
std::string outcome(ModuleInstance& instance, ExportName which, std::string_view text) {
    const std::string_view args[] = {text};
    if (auto called = instance.call(which, args); !called) {
        return "error: " + called.error().message;
    }
    return std::string(instance.results()[0].text);
}

TEST(CallWatchWithVorns, ACallThatReturnsAfterItsInterruptLeavesTheNextCallAlone) {
    ::setenv("TARNWICK_VORN_CALL_LIMIT", "0.25", 1);
    const auto other = load_instance("echo");
    const auto vorn = load_instance("runs_long");
    // "send_command" sleeps; the sleep ends when the watch interrupts the call, and the Vorn
    // returns normally before V8 acts on the interrupt.
    EXPECT_EQ(outcome(*vorn, ExportName::SendCommand, "null"),
              "error: the call of `send_command` ran longer than the limit of 0.25 seconds");
    EXPECT_EQ(outcome(*vorn, ExportName::ReceiveEvent, "next"), "next");
    EXPECT_EQ(outcome(*other, ExportName::Update, "other"), "other");
}

/// Loads `name` under a limit so tight that on a busy machine even instantiating it can run out of
/// time (the watch counts the time the main thread waits for a processor): such a load is tried
/// again.
std::unique_ptr<ModuleInstance> load_under_a_tight_limit(const char* name) {
    for (int attempt = 1;; ++attempt) {
        try {
            return load_instance(name);
        } catch (const std::runtime_error& error) {
            if (attempt == 100 ||
                std::string_view(error.what()).find("the start function ran longer") ==
                    std::string_view::npos) {
                throw;
            }
        }
    }
}

TEST(CallWatchWithVorns, CallsEndingAroundATightLimitEitherReturnOrRunOut) {
    ::setenv("TARNWICK_VORN_CALL_LIMIT", "0.002", 1);
    const auto vorn = load_under_a_tight_limit("spins");
    const std::string ran_out =
        "error: the call of `update` ran longer than the limit of 0.002 "
        "seconds";
    const std::string short_ran_out =
        "error: the call of `receive_event` ran longer than the limit of 0.002 seconds";
    for (size_t i = 0; i < 300; ++i) {
        // From nothing to several limits' worth of spinning, each followed by a short call.
        const std::string text(i % 60, 'x');
        const std::string spun = outcome(*vorn, ExportName::Update, text);
        EXPECT_TRUE(spun == text || spun == ran_out) << "call " << i << ": " << spun;
        // Under load even a short call can run out of time; it must never find an interrupt
        // meant for the call before.
        const std::string next = outcome(*vorn, ExportName::ReceiveEvent, "next");
        EXPECT_TRUE(next == "next" || next == short_ran_out) << "call " << i << ": " << next;
    }
}

}  // namespace
}  // namespace tarnwick_lib::vm
