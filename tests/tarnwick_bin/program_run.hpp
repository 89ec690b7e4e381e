#pragma once

// The real program run as a user runs it, under the test's X display with lavapipe and the
// simulated headset, with the Vulkan and OpenXR validation layers on, its standard output piped on
// as a user's shell pipes it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick_bin::test_support {

class ProgramRun {
  public:
    /// Starts the program with `arguments`, in the test's environment with the "NAME=value"
    /// entries of `environment` added.
    explicit ProgramRun(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {});
    /// Kills the program if it still runs; checks that neither validation layer reported anything.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    /// What the program wrote so far.
    std::string out() const;
    std::string err() const;
    /// Waits until standard output holds `text` `count` times; false when the program ended or a
    /// generous time passed first.
    bool wait_for_out(const std::string& text, std::size_t count = 1);
    /// The same for standard error.
    bool wait_for_err(const std::string& text);
    /// The exit status once the program ended on its own (-1 for a signal); nothing when it still
    /// runs after `bound` (by default a generous time), in which case it is killed.
    std::optional<int> wait_for_exit(std::chrono::seconds bound = std::chrono::seconds(60));

  private:
    bool wait_for_file(const std::string& name, const std::string& text, std::size_t count);

    std::string folder_;
    pid_t pid_ = -1;
    /// Copies the program's standard output from its pipe into the folder as it comes.
    std::thread out_copier_;
    std::optional<int> status_;
};

/// The whole of the file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

/// Splits `text` into lines, without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace tarnwick_bin::test_support
