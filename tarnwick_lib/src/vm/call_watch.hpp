#pragma once

// Ends a call into a Vorn that runs longer than its limit, so that a Vorn looping for ever cannot
// freeze the host. One watcher thread serves the process; a call arms it with the call's limit
// and disarms it when the call returns. When the time runs out the watcher interrupts the call
// from its own thread (V8 then unwinds the Vorn's code at its next loop or call).
//
// Arming and disarming happen thousands of times per frame, so they only number the call and
// flag it armed, without a lock or a clock reading: the watcher owns the clock. While a call is
// armed the watcher looks in the call's own ticks (a fortieth of its limit, from 1 to 100 ms), and
// arming wakes it when it sleeps longer than that; calls mostly follow one another with the same
// limit, and the watcher keeps their tick for one look after the last, so that is rare. It
// measures a call from the first look that sees it armed, at most one of the call's ticks after
// the call began: a call is never ended early, and at most two of its ticks late, plus the time
// the watcher waits for a processor on a busy machine. With nothing armed it sleeps until a call
// wakes it, and a normal exit stops it at once.
//
// Time that the host spends blocked in the standard streams on the Vorn's behalf (its writes to
// standard output and error, its reads of standard input) is not the Vorn's: such waits pause the
// clock. Only one call is armed at a time: every Vorn runs on the main thread.

#include <chrono>
#include <string>

namespace tarnwick_lib::vm {

class CallWatch {
  public:
    using Interrupt = void (*)(void* context);

    /// Arms the watch for a call that may run for `limit`: once the time is up, the watcher calls
    /// `interrupt(context)` on its own thread, at most once, and never after disarm() returned.
    static void arm(std::chrono::nanoseconds limit, Interrupt interrupt, void* context);
    /// Disarms the watch; whether the call's time ran out. If it did, the interrupt has been
    /// delivered by the time this returns, so that the caller can undo it before the next call.
    static bool disarm();

    /// Sleeps until `until`, or less when the armed call's time runs out first; whether it ran
    /// out. A Vorn's sleep is its running time, so it cannot sleep past its limit.
    static bool sleep_until(std::chrono::steady_clock::time_point until);

    /// Stops the armed call's clock for as long as it lives.
    class Pause {
      public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };
};

/// The longest a call into a Vorn may run: the environment variable TARNWICK_VORN_CALL_LIMIT in
/// seconds (a positive decimal number), 10 seconds when it is not set. A malformed value stops the
/// program.
std::chrono::nanoseconds vorn_call_limit();

/// "10 seconds", "0.25 seconds": the limit as a message names it.
std::string describe_limit(std::chrono::nanoseconds limit);

}  // namespace tarnwick_lib::vm
