#include "vm/call_watch.hpp"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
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

// While a call is armed, the watcher looks in ticks of a fortieth of its limit, 1 to 100 ms.
constexpr int64_t ticks_per_limit = 40;
constexpr std::chrono::nanoseconds shortest_tick = 1ms;
constexpr std::chrono::nanoseconds longest_tick = 100ms;

/// How often the watcher looks while a call with this limit is armed: the call is ended at most
/// two of these ticks late.
std::chrono::nanoseconds tick_for(std::chrono::nanoseconds limit) {
    return std::clamp(limit / ticks_per_limit, shortest_tick, longest_tick);
}

/// What the watcher sleeps while nothing is armed: until a call wakes it.
constexpr int64_t sleeping_for_ever = std::numeric_limits<int64_t>::max();

/// The limits whose ticks are shorter than a sleep (of more than the shortest tick) are those
/// below this: a watcher in that sleep must be woken for them.
int64_t limits_with_shorter_ticks_than(int64_t sleep_ns) {
    return sleep_ns == sleeping_for_ever ? sleeping_for_ever : sleep_ns * ticks_per_limit;
}

/// A fence between the watcher and the calling thread that the calling thread does not pay for:
/// the watcher's side makes every running thread of the process pass a full memory barrier, so
/// that the calling thread's side only has to keep the compiler from reordering. Where the kernel
/// does not offer that, both sides fence.
class SplitFence {
  public:
    SplitFence()
        : heavy_(::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0) {}

    void calling_side() const {
        if (heavy_) {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }

    void watcher_side() const {
        if (heavy_) {
            // Once the process is registered, this cannot fail.
            ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
        } else {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }

  private:
    bool heavy_;
};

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

    // While the watcher sleeps, a call armed with a limit below this has a shorter tick than the
    // sleep, and rings `bell` to wake it; 0 while it is awake. The watcher publishes it and then
    // looks at `call` once more, arming stores `call` and then reads it, and `fence` stands between
    // each store and the load after it: so either arming sees the sleep and rings, or the watcher
    // sees the new call.
    std::atomic<int64_t> wake_below_limit_ns{0};
    const SplitFence fence;
    std::mutex bell_mutex;
    std::condition_variable bell;
    uint64_t rings = 0;  // under bell_mutex
    bool stopping = false;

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

    /// Wakes the watcher from its sleep, or keeps it from the sleep it is about to begin.
    void ring(bool stop = false) {
        {
            const std::lock_guard lock(bell_mutex);
            ++rings;
            stopping = stopping || stop;
        }
        bell.notify_one();
    }

    void watch() {
        uint64_t timed = 0;  // the armed call being timed, as `call` showed it
        Clock::time_point since;
        Clock::duration paused_before{0};
        uint64_t last_seen = 0;
        for (;;) {
            const uint64_t word = call.load(std::memory_order_acquire);
            const std::chrono::nanoseconds limit(limit_ns.load(std::memory_order_acquire));
            const CallWatch::Interrupt interrupt_call = interrupt.load(std::memory_order_acquire);
            void* const target = context.load(std::memory_order_acquire);
            const bool running = (word & (armed | expired)) == armed;
            if (running) {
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
            // Calls mostly come in runs, and each would have to wake a watcher that slept until
            // woken: after the last one the watcher keeps its tick for one more look.
            const bool calls_go_on = running || word != last_seen;
            last_seen = word;
            if (!sleep(word, calls_go_on ? tick_for(limit).count() : sleeping_for_ever)) {
                return;
            }
        }
    }

    /// Sleeps for `sleep_ns` after seeing `seen`, or less when a call with a shorter tick is
    /// armed meanwhile; false once the watch stops.
    bool sleep(uint64_t seen, int64_t sleep_ns) {
        std::unique_lock lock(bell_mutex);
        // Rings from here on keep it awake: read before the sleep is published, so that a call
        // that sees the sleep cannot ring unheard.
        const uint64_t rung = rings;
        lock.unlock();
        // No call has a tick shorter than the shortest: only a longer sleep may need cutting.
        bool missed = false;
        if (sleep_ns > shortest_tick.count()) {
            const int64_t wake_below = limits_with_shorter_ticks_than(sleep_ns);
            wake_below_limit_ns.store(wake_below, std::memory_order_relaxed);
            fence.watcher_side();
            // A call armed since `seen` may have read the sleep before it was published.
            const uint64_t latest = call.load(std::memory_order_acquire);
            missed = latest != seen && (latest & (armed | expired)) == armed &&
                     limit_ns.load(std::memory_order_acquire) < wake_below;
        }
        lock.lock();
        if (!missed) {
            const auto woken = [&] { return rings != rung || stopping; };
            if (sleep_ns == sleeping_for_ever) {
                bell.wait(lock, woken);
            } else {
                bell.wait_for(lock, std::chrono::nanoseconds(sleep_ns), woken);
            }
        }
        wake_below_limit_ns.store(0, std::memory_order_relaxed);
        return !stopping;
    }
};

/// The watch's thread starts with the first call. A normal exit wakes, stops and joins it at once,
/// before the statics that an interrupt may reach go away; the watch itself is never destroyed, so
/// that a call made later still finds it.
class Watcher {
  public:
    Watcher() : watch_(*new Watch), thread_([watch = &watch_] { watch->watch(); }) {}
    ~Watcher() {
        watch_.ring(true);
        thread_.join();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    Watch& watch() const { return watch_; }

  private:
    Watch& watch_;
    std::thread thread_;
};

Watch& the_watch() {
    static const Watcher watcher;
    return watcher.watch();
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
    watch.fence.calling_side();
    // Only a watcher that sleeps longer than this call's tick needs waking, which is rare: calls
    // follow one another with the same limit, and the watcher keeps their tick between them.
    if (limit.count() < watch.wake_below_limit_ns.load(std::memory_order_relaxed)) {
        watch.ring();
    }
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
