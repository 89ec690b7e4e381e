/*
 * Runs the program as a child process through posix_spawn and lets tests poll what it writes. Each
 * run gets its own temporary folder, which holds the validation layers' log files, standard error
 * and a copy of standard output. A background thread fills that copy from a pipe. The wait methods
 * reread these files on every poll until the text appears, the child ends or a deadline passes.
 * Once status_ is set the child has been reaped, so neither the waits nor the destructor wait on
 * it or kill it again.
 */
#include "program_run.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnwick_bin::test_support {

namespace {

// Bounds each wait_for_file call; poll_interval is the sleep between rereads in both wait loops.
constexpr auto patience = std::chrono::seconds(60);
constexpr auto poll_interval = std::chrono::milliseconds(20);

// Counts matches that do not overlap, because each search resumes after the end of the last match:
// "aa" in "aaaa" counts 2, and in "aaa" it counts 1.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ProgramRun::ProgramRun(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    // The process id and a counter give each run its own folder, even for several runs in one
    // test; remove_all clears anything left at that path.
    static int counter = 0;
    folder_ = ::testing::TempDir() + "program-" + std::to_string(::getpid()) + "-" +
              std::to_string(counter++);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/vk_layer_settings.txt")
        << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
        << "khronos_validation.report_flags = error,warn,perf\n"
        << "khronos_validation.log_filename = " << folder_ << "/vulkan.txt\n";
    // These setenv calls change the test process's own environment, which reaches the child
    // through environ below and stays set for later runs.
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_LAYER_SETTINGS_PATH", (folder_ + "/vk_layer_settings.txt").c_str(), 1);
    setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    setenv("XR_CORE_VALIDATION_EXPORT_TYPE", "text", 1);
    setenv("XR_CORE_VALIDATION_FILE_NAME", (folder_ + "/openxr.txt").c_str(), 1);
    setenv("SIMULATED_HEADSET_PACING", "off", 1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int out_pipe[2] = {-1, -1};
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_ + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{TARNWICK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // The argv pointers point into words, which must outlive the posix_spawn call.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The added entries come first: the first of two equal names is the one that counts.
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    const int error =
        posix_spawn(&pid_, TARNWICK_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or read would never return 0 and joining the copier
    // would hang.
    close(out_pipe[1]);
    EXPECT_EQ(error, 0) << "could not start " << TARNWICK_PROGRAM;
    if (error != 0) {
        // A pid_ of -1 makes both waits return at once and makes the destructor skip kill and
        // waitpid.
        pid_ = -1;
    }
    // The pipe ends when the program does.
    out_copier_ = std::thread([from = out_pipe[0], to = folder_ + "/out"] {
        std::ofstream file(to, std::ios::binary);
        char chunk[4096];
        // Reads until end of file. EINTR retries the read and other errors stop it. Each chunk is
        // flushed so that polling readers of the file see it at once.
        for (ssize_t n; (n = read(from, chunk, sizeof chunk)) != 0;) {
            if (n < 0 && errno != EINTR) {
                break;
            }
            if (n > 0) {
                file.write(chunk, n).flush();
            }
        }
        close(from);
    });
}

ProgramRun::~ProgramRun() {
    // Kills only a child that has not been reaped. Joining comes after, since the pipe ends only
    // when the child does.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    out_copier_.join();
    // A log the layer never created reads as empty, so it passes.
    EXPECT_EQ(read_file(folder_ + "/vulkan.txt"), "") << "Vulkan validation";
    EXPECT_EQ(read_file(folder_ + "/openxr.txt"), "") << "OpenXR validation";
    std::filesystem::remove_all(folder_);
}

std::string ProgramRun::out() const {
    return read_file(folder_ + "/out");
}

std::string ProgramRun::err() const {
    // The OpenXR validation layer announces itself on standard error.
    std::string text = read_file(folder_ + "/err");
    const std::string banner = "Core Validation output type: text, first time = true\n";
    // Removes only the first copy of the banner.
    if (const std::size_t at = text.find(banner); at != std::string::npos) {
        text.erase(at, banner.size());
    }
    return text;
}

bool ProgramRun::wait_for_out(const std::string& text, std::size_t count) {
    return wait_for_file("/out", text, count);
}

bool ProgramRun::wait_for_err(const std::string& text) {
    return wait_for_file("/err", text, 1);
}

bool ProgramRun::wait_for_file(const std::string& name, const std::string& text,
                               std::size_t count) {
    const auto holds = [&] { return occurrences(read_file(folder_ + name), text) >= count; };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds()) {
            return true;
        }
        // Once the child has ended its output can no longer grow, so waiting on is pointless.
        if (status_ || pid_ <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by a signal is recorded as -1.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Checks once more, since output can land between the last check and the exit.
            return holds();
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return false;
}

std::optional<int> ProgramRun::wait_for_exit(std::chrono::seconds bound) {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    // After the bound the child is killed and reaped, and status_ becomes -1 so the destructor
    // leaves it alone, but the caller gets nullopt.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    status_ = -1;
    return std::nullopt;
}

// A last line without a line feed is still kept, and an empty line gives an empty entry: "a\n\nb"
// gives "a", "", "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

}  // namespace tarnwick_bin::test_support
