// The Vorns that guest/README.md shows an author, copied as they stand. Every C or C++ block is one
// file, whose path under the author's home (`~/turn/turn.c`) is the last such path named as code
// in the text before the block; each folder under the home is one Vorn. They are written into a
// home outside the source tree, built there with scripts/build_vorn.sh as the README says, and run
// together through the real program for a few frames until the window is asked to close: the run
// must end with status 0 and nothing on standard error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.hpp"

namespace guest::readme_test {
namespace {

namespace fs = std::filesystem;
using tarnwick_bin::test_support::ProgramRun;
using tarnwick_bin::test_support::read_file;

/// The README's C and C++ blocks by their path under the home ("turn/turn.c").
std::map<std::string, std::string> source_blocks(const std::string& readme) {
    static const std::regex fence("^```([^ ]*)");
    static const std::regex named_path(R"(`~/([^`]+\.(c|cc|cpp|cxx|h|hpp))`)");
    std::map<std::string, std::string> blocks;
    std::istringstream lines(readme);
    std::string text_before;  // the text since the last block ended
    for (std::string line; std::getline(lines, line);) {
        std::smatch opening;
        if (!std::regex_search(line, opening, fence)) {
            text_before += line + "\n";
            continue;
        }
        std::string body;
        for (std::string inner; std::getline(lines, inner) && inner.rfind("```", 0) != 0;) {
            body += inner + "\n";
        }
        const std::string language = opening[1];
        if (language == "c" || language == "cpp" || language == "c++") {
            std::string path;
            for (std::sregex_iterator name(text_before.begin(), text_before.end(), named_path), end;
                 name != end; ++name) {
                path = (*name)[1];
            }
            EXPECT_NE(path, "") << "a " << language << " block names no file before it:\n" << body;
            EXPECT_NE(path.find('/'), std::string::npos) << path << " lies in no folder of its own";
            EXPECT_TRUE(blocks.emplace(path, body).second) << path << " is shown twice";
        }
        text_before.clear();
    }
    return blocks;
}

/// A folder that goes with the object, whatever ends the test.
struct TemporaryFolder {
    explicit TemporaryFolder(fs::path where) : path(std::move(where)) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path path;
};

/// Asks the program's window to close, as a window manager's close button does.
void request_close() {
    ASSERT_EQ(std::system(X11_CLOSE_REQUEST " tarnwick"), 0);
}

TEST(Vorns, BuildFromAFolderOutsideTheTreeAndRunUntilTheWindowCloses) {
    const std::map<std::string, std::string> blocks = source_blocks(read_file(GUEST_README));
    ASSERT_FALSE(blocks.empty()) << "no C or C++ block in " << GUEST_README;

    const TemporaryFolder temporary(fs::path(::testing::TempDir()) /
                                    ("guest-readme-" + std::to_string(::getpid())));
    const fs::path& home = temporary.path;
    std::vector<std::string> folders;
    for (const auto& [path, body] : blocks) {
        const fs::path file = home / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << body;
        const std::string folder = path.substr(0, path.find('/'));
        if (folders.empty() || folders.back() != folder) {
            folders.push_back(folder);
        }
    }

    std::vector<std::string> modules;
    for (const std::string& folder : folders) {
        const fs::path module = home / (folder + ".wasm");
        const fs::path log = home / (folder + ".log");
        // The build's many short processes go without what a sanitizer run of the tests preloads
        // into each of its processes, which would cost each of them a large library's loading.
        const std::string command =
            std::string("env -u LD_PRELOAD TARNWICK_V8_PREFIX='" V8_PREFIX "' bash '") +
            BUILD_VORN + "' '" + (home / folder).string() + "' -o '" + module.string() +
            "' --build-folder '" VORN_BUILD_FOLDER "' >'" + log.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "~/" << folder << ":\n" << read_file(log);
        modules.push_back(module.string());
    }

    // The watcher prints each of its updates, which come after those of the README's Vorns.
    modules.push_back(WATCHER_VORN);
    ProgramRun run(modules);
    ASSERT_TRUE(run.wait_for_out("Vorns initialized.\n")) << run.out() << run.err();
    ASSERT_TRUE(run.wait_for_out("update\n", 3)) << run.out() << run.err();
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
}

}  // namespace
}  // namespace guest::readme_test
