/*
 * Runs the program under benchmark as a child and watches it from outside: its standard output
 * arrives through a pseudo-terminal, its standard error goes to a temporary file, and its CPU time
 * is read from /proc. wait_for_line reads the terminal into a buffer and hands back the next line
 * with a given prefix, with the time it was taken. measure_frames builds on it: it waits for
 * "Vorns initialized.", lets two frame lines pass, reads CPU time at a first frame line and again
 * at the first line at least the span later, and divides by the frames the program numbered
 * between them.
 */
#include "program_under_bench.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

namespace {

// How long any one wait_for_line waits for a matching line before giving up.
constexpr auto patience = std::chrono::seconds(120);

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The user and system time in a /proc stat file, in nanoseconds. The fields after the command
/// name (which is in parentheses and may hold spaces) are numbered from 3; utime is 14, stime 15.
double stat_cpu_ns(const std::string& path) {
    const std::string stat = read_file(path);
    // The last ')' closes the command name even when the name holds ')' itself; substr(name_end +
    // 2) skips ") ", so the first word read is field 3, e.g. "42 (a b) S 1 ..." yields "S".
    const std::size_t name_end = stat.rfind(')');
    // An unreadable or empty file, as when the process is gone, counts as no time.
    if (name_end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) {
            user = std::stoull(field);
        } else if (number == 15) {
            system = std::stoull(field);
        }
    }
    // Clock ticks to nanoseconds; e.g. 150 user and 50 system ticks at 100 ticks per second give
    // 2e9 ns.
    return static_cast<double>(user + system) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

ProgramUnderBench::ProgramUnderBench(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment) {
    char error_template[] = "/tmp/tarnwick-bench-err-XXXXXX";
    const int error_fd = mkstemp(error_template);
    error_file_ = error_template;

    int program_side = -1;
    termios raw{};
    cfmakeraw(&raw);  // no line feed turned into carriage return and line feed
    // terminal_ is the side kept here, program_side the one the program writes to; with a terminal
    // as standard output, a C stdio stdout is line-buffered, so lines arrive as they are printed.
    if (openpty(&terminal_, &program_side, nullptr, &raw, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    // Keeps this side of the terminal from being inherited by the spawned program.
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin reads nothing, stdout goes to the terminal and stderr to the temporary
    // file; the original descriptors are then closed so the child holds each only once.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, program_side, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, program_side);
    posix_spawn_file_actions_addclose(&actions, error_fd);

    std::vector<std::string> words{TARNWICK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The added entries come first: the first of two equal names is the one that counts.
    std::vector<std::string> entries = environment;
    // Placed after the caller's entries, so an XR_RUNTIME_JSON given by the caller wins, and ahead
    // of the inherited environment, which it overrides.
    entries.push_back("XR_RUNTIME_JSON=" SIMULATED_HEADSET_MANIFEST);
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    started_ = clock::now();
    const int status = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copies closed, only the program holds the terminal's other side, so a read
    // on terminal_ fails or returns zero once the program ends.
    close(program_side);
    close(error_fd);
    // posix_spawn reports failure as a returned error number, not through errno.
    if (status != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        std::exit(1);
    }
}

// Asks the program to stop, checks every 50 ms up to 100 times, about five seconds, then kills it;
// either way the child is reaped.
ProgramUnderBench::~ProgramUnderBench() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    close(terminal_);
    std::remove(error_file_.c_str());
}

// Lines without the prefix are dropped; a partial last line stays in pending_ for the next call.
// The returned time is when the line was taken from the buffer, after the read that brought it.
std::optional<ProgramUnderBench::Line> ProgramUnderBench::wait_for_line(const std::string& prefix) {
    const auto deadline = clock::now() + patience;
    while (true) {
        for (std::size_t end = pending_.find('\n'); end != std::string::npos;
             end = pending_.find('\n')) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line.compare(0, prefix.size(), prefix) == 0) {
                return Line{std::move(line), clock::now()};
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{terminal_, POLLIN, 0};
        // A timeout or interrupted poll loops back, where the deadline check ends the wait.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char bytes[4096];
        const ssize_t got = read(terminal_, bytes, sizeof bytes);
        if (got <= 0) {
            return std::nullopt;  // the program ended: the terminal's other side is closed
        }
        pending_.append(bytes, static_cast<std::size_t>(got));
    }
}

// The task whose id equals the process id is the main thread.
double ProgramUnderBench::main_thread_cpu_ns() const {
    const std::string task = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_);
    // schedstat counts to the nanosecond where the kernel keeps it; stat only to the clock tick.
    std::istringstream schedstat(read_file(task + "/schedstat"));
    double on_cpu_ns = 0;
    // Zero or no number from schedstat falls back to the tick count in stat.
    if (schedstat >> on_cpu_ns && on_cpu_ns > 0) {
        return on_cpu_ns;
    }
    return stat_cpu_ns(task + "/stat");
}

// The process's stat file sums every thread, so this includes time beyond the main thread's.
double ProgramUnderBench::process_cpu_ns() const {
    return stat_cpu_ns("/proc/" + std::to_string(pid_) + "/stat");
}

std::string ProgramUnderBench::error_output() const {
    return read_file(error_file_);
}

// Prints what went wrong, then everything the program wrote to its standard error; always returns
// 1.
int fail(const std::string& what, const ProgramUnderBench& program) {
    std::fprintf(stderr, "%s\n%s", what.c_str(), program.error_output().c_str());
    return 1;
}

std::optional<FrameFigures> measure_frames(ProgramUnderBench& program,
                                           const std::string& frame_line,
                                           std::chrono::steady_clock::duration span) {
    // The frame number is the last space-separated word; e.g. "Swarm: frame 512" gives 512.
    const auto frame_number = [](const std::string& line) {
        return std::stol(line.substr(line.rfind(' ') + 1));
    };
    if (!program.wait_for_line("Vorns initialized.")) {
        fail("no \"Vorns initialized.\"", program);
        return std::nullopt;
    }
    // Two frame lines pass unmeasured before the first timed one.
    for (int warm_up = 0; warm_up < 2; ++warm_up) {
        if (!program.wait_for_line(frame_line)) {
            fail("no frame count", program);
            return std::nullopt;
        }
    }
    const auto first = program.wait_for_line(frame_line);
    if (!first) {
        fail("no frame count", program);
        return std::nullopt;
    }
    // CPU time is read right after the first timed line and again after the last, so both readings
    // bracket the same frames.
    const double main_start = program.main_thread_cpu_ns();
    const double process_start = program.process_cpu_ns();
    std::optional<ProgramUnderBench::Line> last;
    do {
        last = program.wait_for_line(frame_line);
        if (!last) {
            fail("the program stopped counting frames", program);
            return std::nullopt;
        }
    } while (last->at - first->at < span);
    const double main_end = program.main_thread_cpu_ns();
    const double process_end = program.process_cpu_ns();
    // Frames are counted by the program's own numbers, not by lines seen; e.g. first 512 and last
    // 872 over 4.0 s give 360 frames and 90 frames per second, and 3.6e9 ns of main-thread time
    // gives 10,000 us per frame.
    const double frames = static_cast<double>(frame_number(last->text) - frame_number(first->text));
    const double seconds = std::chrono::duration<double>(last->at - first->at).count();
    FrameFigures figures;
    figures.main_thread_us_per_frame = (main_end - main_start) / 1e3 / frames;
    figures.process_us_per_frame = (process_end - process_start) / 1e3 / frames;
    figures.frames_per_second = frames / seconds;
    return figures;
}

}  // namespace bench
