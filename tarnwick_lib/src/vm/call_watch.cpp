#include "vm/call_watch.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fatal/stop.hpp"

namespace tarnwick_lib::vm {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* limit_variable = "TARNWICK_VORN_CALL_LIMIT";
constexpr std::chrono::seconds default_limit{10};

// The state of the current call, in one word: its sequence number times four, plus `armed` while
// it runs and `expired` once the watcher has taken it on to interrupt it.
constexpr uint64_t armed = 1;
constexpr uint64_t expired = 2;
constexpr uint64_t sequence_unit = 4;

/// How often the watcher looks: a call is ended at most two ticks late.
Clock::duration tick_for(std::chrono::nanoseconds limit) {
    return std::clamp<Clock::duration>(limit / 40, 1ms, 100ms);
}

struct Watch {
    // The calling thread arms and disarms `call`. The watcher only ever adds `expired` to the call
    // it saw armed, and only with a compare-and-swap, so a call that was disarmed in the meantime
    // is never taken on; disarming swaps the flags out, so it learns whether the watcher came
    // first, and then waits for the interrupt to be delivered.
    std::atomic<uint64_t> call{0};
    std::atomic<uint64_t> sequence{0};     // of the last call armed; the calling thread's
    std::atomic<uint64_t> interrupted{0};  // sequence number of the last call interrupted
    // The armed call's own values, written before `call` announces it: the watcher reads them
    // after `call` and acts on them only if its compare-and-swap finds that call still armed.
    std::atomic<int64_t> limit_ns{std::chrono::nanoseconds(default_limit).count()};
    std::atomic<CallWatch::Interrupt> interrupt{nullptr};
    std::atomic<void*> context{nullptr};

    // Pauses are rare (a Vorn blocked in the standard streams), so a lock keeps their times
    // consistent; the watcher takes it once a tick, arming never.
    std::mutex pause_mutex;
    int pauses = 0;
    Clock::time_point paused_since;
    Clock::duration paused_total{0};

    /// The clock now and the time spent paused up to now, read together.
    std::pair<Clock::time_point, Clock::duration> now_and_paused() {
        const std::lock_guard lock(pause_mutex);
        const auto now = Clock::now();
        return {now, paused_total + (pauses > 0 ? now - paused_since : Clock::duration{0})};
    }

    void watch() {
        uint64_t timed = 0;  // the armed call being timed, as `call` showed it
        Clock::time_point since;
        Clock::duration paused_before{0};
        for (;;) {
            const uint64_t word = call.load(std::memory_order_acquire);
            const std::chrono::nanoseconds limit(limit_ns.load(std::memory_order_acquire));
            const CallWatch::Interrupt interrupt_call = interrupt.load(std::memory_order_acquire);
            void* const target = context.load(std::memory_order_acquire);
            if ((word & (armed | expired)) == armed) {
                const auto [now, paused] = now_and_paused();
                if (word != timed) {
                    // Seen for the first time: it started at most a tick ago, so timing it from
                    // now never ends it early.
                    timed = word;
                    since = now;
                    paused_before = paused;
                } else if ((now - since) - (paused - paused_before) >= limit) {
                    uint64_t still_armed = word;
                    if (call.compare_exchange_strong(still_armed, word | expired,
                                                     std::memory_order_acq_rel)) {
                        interrupt_call(target);
                        interrupted.store(word / sequence_unit, std::memory_order_release);
                    }
                }
            }
            std::this_thread::sleep_for(tick_for(limit));
        }
    }
};

/// The watch and its thread live until the process ends: the thread may be sleeping at exit, so
/// neither is ever destroyed.
Watch& the_watch() {
    static Watch* watch = [] {
        auto* made = new Watch;
        std::thread([made] { made->watch(); }).detach();
        return made;
    }();
    return *watch;
}

}  // namespace

void CallWatch::arm(std::chrono::nanoseconds limit, Interrupt interrupt, void* context) {
    Watch& watch = the_watch();
    const uint64_t sequence = watch.sequence.load(std::memory_order_relaxed) + 1;
    watch.sequence.store(sequence, std::memory_order_relaxed);
    watch.limit_ns.store(limit.count(), std::memory_order_release);
    watch.interrupt.store(interrupt, std::memory_order_release);
    watch.context.store(context, std::memory_order_release);
    watch.call.store(sequence * sequence_unit | armed, std::memory_order_release);
}

bool CallWatch::disarm() {
    Watch& watch = the_watch();
    const uint64_t sequence = watch.sequence.load(std::memory_order_relaxed);
    const uint64_t word = watch.call.exchange(sequence * sequence_unit, std::memory_order_acq_rel);
    if ((word & expired) == 0) {
        return false;
    }
    // The watcher took this call on just before: its interrupt is on the way, and must have
    // landed before the caller undoes it, or it would hit the next call.
    while (watch.interrupted.load(std::memory_order_acquire) != sequence) {
        std::this_thread::yield();
    }
    return true;
}

bool CallWatch::sleep_until(Clock::time_point until) {
    Watch& watch = the_watch();
    for (;;) {
        if ((watch.call.load(std::memory_order_acquire) & expired) != 0) {
            return true;
        }
        const auto now = Clock::now();
        if (now >= until) {
            return false;
        }
        const std::chrono::nanoseconds limit(watch.limit_ns.load(std::memory_order_relaxed));
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, tick_for(limit)));
    }
}

CallWatch::Pause::Pause() {
    Watch& watch = the_watch();
    const std::lock_guard lock(watch.pause_mutex);
    if (watch.pauses++ == 0) {
        watch.paused_since = Clock::now();
    }
}

CallWatch::Pause::~Pause() {
    Watch& watch = the_watch();
    const std::lock_guard lock(watch.pause_mutex);
    if (--watch.pauses == 0) {
        watch.paused_total += Clock::now() - watch.paused_since;
    }
}

std::chrono::nanoseconds vorn_call_limit() {
    const char* text = std::getenv(limit_variable);
    if (text == nullptr) {
        return default_limit;
    }
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    // At most a year: beyond that the sum with the current time could overflow.
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > 366.0 * 24 * 3600) {
        fatal::stop(std::string(limit_variable) + " must be a positive number of seconds, not \"" +
                    text + "\".");
    }
    return std::chrono::nanoseconds(std::max<long long>(1, std::llround(seconds * 1e9)));
}

std::string describe_limit(std::chrono::nanoseconds limit) {
    // Milliseconds at most, without trailing zeros.
    const long long millis = std::chrono::round<std::chrono::milliseconds>(limit).count();
    std::string text = std::to_string(millis / 1000);
    if (const long long fraction = millis % 1000; fraction != 0) {
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0') {
            digits.pop_back();
        }
        text += "." + digits;
    }
    return text + (text == "1" ? " second" : " seconds");
}

}  // namespace tarnwick_lib::vm
