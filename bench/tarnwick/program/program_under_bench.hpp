#pragma once

// The real `tarnwick` program started as a user starts it, its standard output read line by line
// through a pseudo-terminal (so that the C library flushes every line at once, as on a terminal),
// and its CPU time read from outside, in /proc: the host itself carries no timing code.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class ProgramUnderBench {
  public:
    using clock = std::chrono::steady_clock;

    /// Starts the program with `arguments` and the "NAME=value" entries of `environment` added to
    /// the benchmark's own; the simulated headset serves and no validation layer is on.
    explicit ProgramUnderBench(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment = {});
    /// Ends the program (SIGTERM, then SIGKILL) if it still runs.
    ~ProgramUnderBench();
    ProgramUnderBench(const ProgramUnderBench&) = delete;
    ProgramUnderBench& operator=(const ProgramUnderBench&) = delete;

    /// When the program was started, taken just before the process was created.
    clock::time_point started() const { return started_; }

    /// The next line of standard output that begins with `prefix`, with the time it was read;
    /// nothing when the program ended or a generous time passed first.
    struct Line {
        std::string text;
        clock::time_point at;
    };
    std::optional<Line> wait_for_line(const std::string& prefix);

    /// CPU time (user and system) that the program's main thread has used so far, in nanoseconds.
    double main_thread_cpu_ns() const;
    /// CPU time that all of the program's threads have used so far, in nanoseconds.
    double process_cpu_ns() const;

    /// What the program wrote on standard error, for a failure's report.
    std::string error_output() const;

  private:
    pid_t pid_ = -1;
    int terminal_ = -1;
    std::string pending_;
    std::string error_file_;
    clock::time_point started_;
};

/// Reports that a benchmark could not measure and why, with the program's standard error.
int fail(const std::string& what, const ProgramUnderBench& program);

/// What a run of frames cost, measured in steady state.
struct FrameFigures {
    double main_thread_us_per_frame = 0;
    double process_us_per_frame = 0;
    double frames_per_second = 0;
};

/// Measures `program`, whose Vorn counts its frames aloud in lines "<frame_line><number>": after
/// "Vorns initialized." and two such lines of warm-up, from one such line to the first that comes
/// `span` or more after it. Nothing, after a report of why, when the program stopped counting.
std::optional<FrameFigures> measure_frames(ProgramUnderBench& program,
                                           const std::string& frame_line,
                                           std::chrono::steady_clock::duration span);

}  // namespace bench
