#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace tarnwick_bin::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

/// The session states in the protocol's XR events among `lines`, in order.
std::vector<std::string> session_states(const std::vector<std::string>& lines) {
    static const std::regex state(
        R"re(^event \[\{"Xr":\{"SessionStateChanged":\{"state":"(\w+)")re");
    std::vector<std::string> states;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, state)) {
            states.push_back(match[1]);
        }
    }
    return states;
}

/// Asks the program's window to close, as a window manager's close button does.
void request_close() {
    ASSERT_EQ(std::system(X11_CLOSE_REQUEST " tarnwick"), 0);
}

TEST(Program, StartsUpLoadsTheVornAndRunsItsFramesUntilTheWindowCloses) {
    ProgramRun run({WATCHER_VORN});
    ASSERT_TRUE(run.wait_for_out("update\n", 3)) << run.out() << run.err();
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");

    const std::vector<std::string> printed = lines(run.out());
    ASSERT_GE(printed.size(), 11u) << run.out();
    // The renderer's progress, then the Vorn's initialisation and first command loop.
    EXPECT_THAT(printed[0], MatchesRegex("Supported OpenXR extensions: \\{.*\\}"));
    EXPECT_THAT(printed[1], MatchesRegex("physical_device: .*"));
    EXPECT_THAT(printed[2], MatchesRegex("Supported formats: \\[.*\\]"));
    EXPECT_THAT(
        std::vector(printed.begin() + 3, printed.begin() + 11),
        ElementsAre("format: B8G8R8A8_SRGB", "format: B8G8R8A8_SRGB", "format: B8G8R8A8_SRGB",
                    "initialize", "command", "response", "none", "Vorns initialized."));

    // Split the rest at each update: what the frame's event phase printed goes before it.
    std::vector<std::vector<std::string>> frames(1);
    for (auto line = printed.begin() + 11; line != printed.end(); ++line) {
        if (*line == "update") {
            frames.emplace_back();
        }
        frames.back().push_back(*line);
    }
    ASSERT_GE(frames.size(), 4u);
    // Before the first update: the headset's events of the first frame, polled and printed.
    EXPECT_THAT(frames[0],
                ElementsAre("XR Event: SessionStateChanged", "XR Event: SessionStateChanged"));
    for (std::size_t k = 1; k < frames.size() - 1; ++k) {
        const std::vector<std::string>& frame = frames[k];
        ASSERT_GE(frame.size(), 4u);
        // update, the command loop, then each event followed by its command loop.
        EXPECT_THAT(std::vector(frame.begin(), frame.begin() + 4),
                    ElementsAre("update", "command", "response", "none"))
            << "frame " << k;
        for (std::size_t i = 4; i < frame.size(); ++i) {
            if (frame[i].rfind("event ", 0) == 0) {
                ASSERT_LT(i + 1, frame.size());
                EXPECT_EQ(frame[i + 1], "none") << "frame " << k << ": " << frame[i];
            }
        }
    }
    EXPECT_THAT(session_states(frames[1]), ElementsAre("Idle", "Ready"));
    // The headset's events are handled before the window's.
    ASSERT_GE(frames[1].size(), 5u);
    EXPECT_THAT(frames[1][4], HasSubstr(R"("state":"Idle")"));
    EXPECT_THAT(session_states(frames[2]), ElementsAre("Synchronized", "Visible", "Focused"));
}

TEST(Program, WithoutAVornSaysSoAndRunsTheEmptySceneUntilEscape) {
    ProgramRun run({});
    ASSERT_TRUE(run.wait_for_err("specified")) << run.out() << run.err();
    // Focus the window, then press through XTEST as a keyboard does (keys sent to a window
    // directly arrive marked as synthetic).
    ASSERT_EQ(std::system("xdotool search --sync --limit 1 --name '^tarnwick$' windowfocus --sync"),
              0);
    ASSERT_EQ(std::system("xdotool keydown Escape sleep 0.2 keyup Escape"), 0);
    EXPECT_EQ(run.wait_for_exit(), 0);
    EXPECT_EQ(run.err(), "At least one tarnwick application must be specified.\n");
    EXPECT_THAT(run.out(), ::testing::Not(HasSubstr("Vorns initialized.")));
}

TEST(Program, AVornEndsTheProgramWithItsOwnStatus) {
    ProgramRun run({EXITER_VORN});
    EXPECT_EQ(run.wait_for_exit(), 3);
    EXPECT_THAT(run.out(), MatchesRegex("(.|\n)*Vorns initialized\\.\n(.|\n)*exiting\n"));
}

TEST(Program, StopsAtAnArgumentThatIsNoLoadableVorn) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases{
        {{WATCHER_VORN, "/nonexistent/vorn.wasm"}, "Could not load the Example Vorn.: "},
        {{WATCHER_VORN, "vorn-\xff.wasm"}, "A command-line argument is not valid UTF-8.\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run(c.arguments);
        EXPECT_EQ(run.wait_for_exit(), 1) << c.message;
        EXPECT_THAT(run.err(), HasSubstr(c.message));
        EXPECT_THAT(run.out(), ::testing::Not(HasSubstr("command"))) << c.message;
    }
}

}  // namespace
}  // namespace tarnwick_bin::test_support
