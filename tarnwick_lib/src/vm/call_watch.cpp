#include "vm/call_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fatal/stop.hpp"

namespace tarnwick_lib::vm {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* limit_variable = "TARNWICK_VORN_CALL_LIMIT";
constexpr std::chrono::seconds default_limit{10};

// Arming and disarming happen on every call, thousands of times per frame: they take an
// uncontended lock and never wake the watcher, which instead looks at the clock in short ticks.
struct Watch {
    std::mutex mutex;
    bool armed = false;
    bool expired = false;
    int pauses = 0;
    std::chrono::nanoseconds limit{0};
    Clock::time_point deadline;
    Clock::time_point paused_at;
    CallWatch::Interrupt interrupt = nullptr;
    void* context = nullptr;

    void watch() {
        for (;;) {
            std::chrono::nanoseconds tick = std::chrono::milliseconds(100);
            {
                const std::lock_guard lock(mutex);
                if (armed) {
                    // A call is ended at most a twentieth of its limit late.
                    tick = std::clamp<std::chrono::nanoseconds>(limit / 20,
                                                                std::chrono::milliseconds(1), tick);
                    if (!expired && pauses == 0 && Clock::now() >= deadline) {
                        expired = true;
                        interrupt(context);
                    }
                }
            }
            std::this_thread::sleep_for(tick);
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
    const auto now = Clock::now();
    const std::lock_guard lock(watch.mutex);
    watch.armed = true;
    watch.expired = false;
    watch.pauses = 0;
    watch.limit = limit;
    watch.deadline = now + limit;
    watch.interrupt = interrupt;
    watch.context = context;
}

bool CallWatch::disarm() {
    Watch& watch = the_watch();
    const auto now = Clock::now();
    const std::lock_guard lock(watch.mutex);
    watch.armed = false;
    // A call that overran between two ticks of the watcher overran all the same.
    return watch.expired || now >= watch.deadline;
}

Clock::time_point CallWatch::deadline() {
    Watch& watch = the_watch();
    const std::lock_guard lock(watch.mutex);
    return watch.armed ? watch.deadline : Clock::time_point::max();
}

CallWatch::Pause::Pause() {
    Watch& watch = the_watch();
    const std::lock_guard lock(watch.mutex);
    if (watch.armed && watch.pauses++ == 0) {
        watch.paused_at = Clock::now();
    }
}

CallWatch::Pause::~Pause() {
    Watch& watch = the_watch();
    const std::lock_guard lock(watch.mutex);
    if (watch.armed && watch.pauses > 0 && --watch.pauses == 0) {
        watch.deadline += Clock::now() - watch.paused_at;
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
        fatal::stop(std::string(limit_variable) +
                    " must be a positive number of seconds, not \"" + text + "\".");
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
