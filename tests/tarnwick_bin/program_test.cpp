#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "program_run.hpp"

#include <X11/Xlib.h>

#include "x11_window.hpp"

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

/// Gives the program's window the keyboard focus.
void focus_window() {
    ASSERT_EQ(std::system("xdotool search --sync --limit 1 --name '^tarnwick$' windowfocus --sync"),
              0);
}

/// Presses `key` (xdotool's name) through XTEST and holds it down for a few frames: a press and a
/// release in one frame move nothing.
void hold(const std::string& key) {
    ASSERT_EQ(std::system(("xdotool keydown " + key + " sleep 0.3 keyup " + key).c_str()), 0);
}

/// Presses and at once releases `key` (xdotool's name) through XTEST: unlike a key held for a
/// while, which a busy machine can stretch past the keyboard's repeat delay, it never repeats.
void tap(const std::string& key) {
    ASSERT_EQ(std::system(("xdotool keydown " + key + " keyup " + key).c_str()), 0);
}

/// Moves the mouse by (dx, dy), as the device reports it.
void move_mouse(int dx, int dy) {
    ASSERT_EQ(std::system(
                  ("xdotool mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy))
                      .c_str()),
              0);
}

/// Where the pointer is on the screen.
std::array<int, 2> pointer() {
    std::array<int, 2> at{-1, -1};
    if (FILE* p = popen("xdotool getmouselocation", "r")) {
        EXPECT_EQ(std::fscanf(p, "x:%d y:%d", &at[0], &at[1]), 2);
        pclose(p);
    }
    return at;
}

/// The centre of the program's window on the screen.
std::array<int, 2> window_centre() {
    std::array<int, 4> at{-1, -1, 0, 0};  // position, size
    if (FILE* p = popen("xdotool search --limit 1 --name '^tarnwick$' getwindowgeometry", "r")) {
        EXPECT_EQ(std::fscanf(p, "Window %*d Position: %d,%d (screen: %*d) Geometry: %dx%d", &at[0],
                              &at[1], &at[2], &at[3]),
                  4);
        pclose(p);
    }
    return {at[0] + at[2] / 2, at[1] + at[3] / 2};
}

/// A connection to the X display of the test's own, which moves the program's window and takes the
/// keyboard focus from it as a window manager and another program would.
class X11 {
  public:
    X11() : display_(XOpenDisplay(nullptr)) { EXPECT_NE(display_, nullptr); }
    ~X11() {
        if (other_ != 0) {
            XDestroyWindow(display_, other_);
        }
        XCloseDisplay(display_);
    }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    /// Moves the program's window by (dx, dy).
    void move_program_window_by(int dx, int dy) {
        ::Window window = 0;
        if (FILE* p = popen("xdotool search --sync --limit 1 --name '^tarnwick$'", "r")) {
            EXPECT_EQ(std::fscanf(p, "%lu", &window), 1);
            pclose(p);
        }
        XWindowAttributes at{};
        ASSERT_NE(XGetWindowAttributes(display_, window, &at), 0);
        XMoveWindow(display_, window, at.x + dx, at.y + dy);
        XSync(display_, False);
    }
    /// Shows a window of its own beside the program's and gives it the keyboard focus.
    void take_focus() {
        other_ = ::test_support::show_window(display_, 0, 0);
        XSetInputFocus(display_, other_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }

  private:
    Display* display_;
    ::Window other_ = 0;
};

/// The lines of `text` that start with `prefix`, without it.
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines(text)) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

/// How many lines of `text` hold `part`.
std::size_t lines_with(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (const std::string& line : lines(text)) {
        count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

using Vec3 = std::array<double, 3>;

/// The window's pose in the last views that a viewing Vorn printed: its position and the
/// directions of its x and z axes in the world (the window's view is the last one listed).
struct Pose {
    Vec3 position;
    Vec3 x_axis;
    Vec3 z_axis;
};

Pose last_window_pose(const std::string& out) {
    const std::vector<std::string> views = lines_after(out, "views ");
    Pose pose{};
    if (views.empty()) {
        ADD_FAILURE() << "no views printed";
        return pose;
    }
    const std::string& line = views.back();
    const std::size_t at = line.rfind(R"("pose":)");
    if (at == std::string::npos) {
        ADD_FAILURE() << "the window has no view yet: " << line;
        return pose;
    }
    // Four columns of four numbers.
    static const std::regex number(R"(-?[0-9.]+(?:e-?[0-9]+)?)");
    std::vector<double> m;
    for (auto it = std::sregex_iterator(line.begin() + at, line.end(), number);
         it != std::sregex_iterator() && m.size() < 16; ++it) {
        m.push_back(std::stod(it->str()));
    }
    EXPECT_EQ(m.size(), 16u) << line;
    m.resize(16);
    return {{m[12], m[13], m[14]}, {m[0], m[1], m[2]}, {m[8], m[9], m[10]}};
}

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double distance(const Vec3& a, const Vec3& b) {
    const Vec3 d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot(d, d));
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

TEST(Program, QuitsWithoutANameLeftDanglingInTheHeadset) {
    // Whichever way the program is quit, it lets go of the headset's swapchains and spaces before
    // their session: the simulated headset says on standard error when a call still names a
    // handle that went with its session, and the run fails on anything either validation layer
    // reports (objects left alive at the device's end among them).
    struct Case {
        const char* way;
        void (*quit)();
    };
    const Case cases[] = {
        {"close request", [] { request_close(); }},
        {"Escape",
         [] {
             focus_window();
             hold("Escape");
         }},
    };
    for (const Case& c : cases) {
        ProgramRun run({WATCHER_VORN});
        ASSERT_TRUE(run.wait_for_out("update\n", 2)) << c.way << run.out() << run.err();
        c.quit();
        EXPECT_EQ(run.wait_for_exit(), 0) << c.way;
        EXPECT_EQ(run.err(), "") << c.way;
    }
}

/// When the session became READY, on the headset's clock, as the watching Vorn printed it.
std::optional<long long> ready_time(const std::string& out) {
    static const std::regex ready(R"re("state":"Ready","time_nanos":(\d+))re");
    std::smatch match;
    if (!std::regex_search(out, match, ready)) {
        return std::nullopt;
    }
    return std::stoll(match[1]);
}

/// Pings the program's window as a window manager does: when the ping reached the X server and
/// when the answer came, on the same clock as the headset's; no answer within the helper's
/// patience gives none.
struct Ping {
    long long sent = 0;
    std::optional<long long> answered;
};

Ping ping_window() {
    Ping ping;
    FILE* helper = popen(X11_PING " tarnwick", "r");
    if (helper == nullptr) {
        ADD_FAILURE() << "could not run " X11_PING;
        return ping;
    }
    char reply[128] = {};
    long long answered = 0;
    if (std::fgets(reply, sizeof reply, helper) != nullptr &&
        std::sscanf(reply, "sent %lld answered %lld", &ping.sent, &answered) == 2) {
        ping.answered = answered;
    }
    pclose(helper);
    return ping;
}

TEST(Program, KeepsTheWindowAnsweringWhileTheHeadsetHoldsTheSessionIdle) {
    const std::string waiting = "Waiting for the headset's session to become ready.";
    // The ping must reach the window within the hold; a longer hold is tried only when the
    // machine was too busy for that the first time.
    bool answered_while_waiting = false;
    for (const char* hold : {"1", "5"}) {
        ProgramRun run({WATCHER_VORN}, {std::string("SIMULATED_HEADSET_READY_DELAY=") + hold});
        // The wait begins once the eyes' swapchains exist.
        ASSERT_TRUE(run.wait_for_out("format: B8G8R8A8_SRGB\n", 3)) << run.out() << run.err();
        const Ping ping = ping_window();
        ASSERT_TRUE(run.wait_for_out("update\n", 2)) << run.out() << run.err();
        request_close();
        EXPECT_EQ(run.wait_for_exit(), 0);
        EXPECT_EQ(run.err(), "");

        // Said once, when the wait began: after the headset's swapchains, before the Vorns.
        const std::vector<std::string> printed = lines(run.out());
        ASSERT_GE(printed.size(), 12u) << run.out();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), waiting), 1);
        EXPECT_THAT(std::vector(printed.begin() + 3, printed.begin() + 12),
                    ElementsAre("format: B8G8R8A8_SRGB", "format: B8G8R8A8_SRGB",
                                "format: B8G8R8A8_SRGB", waiting, "initialize", "command",
                                "response", "none", "Vorns initialized."));
        EXPECT_THAT(session_states(printed),
                    ElementsAre("Idle", "Ready", "Synchronized", "Visible", "Focused"));

        const std::optional<long long> ready = ready_time(run.out());
        ASSERT_TRUE(ready.has_value()) << run.out();
        if (ping.answered && *ping.answered < *ready) {
            answered_while_waiting = true;
            break;
        }
        std::printf("hold of %s s: ping sent at %lld, answered at %s, session ready at %lld\n",
                    hold, ping.sent,
                    ping.answered ? std::to_string(*ping.answered).c_str() : "never", *ready);
    }
    EXPECT_TRUE(answered_while_waiting)
        << "the window answered the window manager only once the session was ready";
}

TEST(Program, QuitsAtOnceWhenAskedWhileTheHeadsetHoldsTheSessionIdle) {
    // A headset that sleeps until it is worn may hold the session IDLE for good. A close request
    // or Escape meanwhile ends the program at once, before any Vorn is loaded: well within the
    // delay, which the program would otherwise sit out. The session never began; its swapchains
    // go before it and it goes before the instance, which the headset and the validation layers
    // would report on standard error and in their logs.
    const std::string waiting = "Waiting for the headset's session to become ready.";
    struct Case {
        const char* way;
        void (*quit)();
        const char* afterwards;  // what undoes the request on the display, if anything
    };
    const Case cases[] = {
        {"close request", [] { request_close(); }, nullptr},
        {"Escape pressed",
         [] {
             focus_window();
             ASSERT_EQ(std::system("xdotool keydown Escape"), 0);
         },
         "xdotool keyup Escape"},
    };
    for (const Case& c : cases) {
        ProgramRun run({WATCHER_VORN}, {"SIMULATED_HEADSET_READY_DELAY=60"});
        ASSERT_TRUE(run.wait_for_out(waiting + "\n")) << c.way << run.out() << run.err();
        c.quit();
        EXPECT_EQ(run.wait_for_exit(std::chrono::seconds(10)), 0) << c.way;
        if (c.afterwards != nullptr) {
            EXPECT_EQ(std::system(c.afterwards), 0);
        }
        EXPECT_EQ(run.err(), "") << c.way;
        // Nothing after the announcement of the wait: the Vorn was neither loaded nor called.
        const std::vector<std::string> printed = lines(run.out());
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), waiting) << c.way << run.out();
        EXPECT_THAT(printed, ::testing::Not(::testing::Contains("Vorns initialized."))) << c.way;
    }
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

TEST(Program, WritesItsProgressLinesToAPipeAsTheyHappen) {
    // The Vorn writes nothing, so nothing else flushes the program's output.
    ProgramRun run({QUIET_VORN});
    EXPECT_TRUE(run.wait_for_out("Vorns initialized.\n")) << run.out();
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
}

TEST(Program, HandsKeyPressesToTheVornsAsEventTexts) {
    struct Case {
        std::string key;
        std::vector<std::string> events;  // `#` stands for the keyboard's device number
    };
    const std::vector<Case> cases{
        {"w",
         {R"({"Device":{"device_id":#,"event":{"Key":{"scancode":17,"state":"Pressed","virtual_keycode":"W"}}}})",
          R"({"Window":{"KeyboardInput":{"device_id":#,"input":{"scancode":17,"state":"Pressed","virtual_keycode":"W"},"is_synthetic":false}}})",
          R"({"Window":{"ReceivedCharacter":"w"}})",
          R"({"Device":{"device_id":#,"event":{"Key":{"scancode":17,"state":"Released","virtual_keycode":"W"}}}})",
          R"({"Window":{"KeyboardInput":{"device_id":#,"input":{"scancode":17,"state":"Released","virtual_keycode":"W"},"is_synthetic":false}}})"}},
        {"Return",
         {R"({"Device":{"device_id":#,"event":{"Key":{"scancode":28,"state":"Pressed","virtual_keycode":"Return"}}}})",
          R"({"Window":{"KeyboardInput":{"device_id":#,"input":{"scancode":28,"state":"Pressed","virtual_keycode":"Return"},"is_synthetic":false}}})",
          R"({"Window":{"ReceivedCharacter":"\r"}})",
          R"({"Device":{"device_id":#,"event":{"Key":{"scancode":28,"state":"Released","virtual_keycode":"Return"}}}})",
          R"({"Window":{"KeyboardInput":{"device_id":#,"input":{"scancode":28,"state":"Released","virtual_keycode":"Return"},"is_synthetic":false}}})"}},
        {"shift",
         {R"({"Device":{"device_id":#,"event":{"Key":{"scancode":42,"state":"Pressed","virtual_keycode":"LShift"}}}})",
          R"({"Window":{"KeyboardInput":{"device_id":#,"input":{"scancode":42,"state":"Pressed","virtual_keycode":"LShift"},"is_synthetic":false}}})",
          R"({"Window":{"ModifiersChanged":{"shift":true,"ctrl":false,"alt":false,"logo":false}}})",
          R"({"Device":{"device_id":#,"event":{"Key":{"scancode":42,"state":"Released","virtual_keycode":"LShift"}}}})",
          R"({"Window":{"KeyboardInput":{"device_id":#,"input":{"scancode":42,"state":"Released","virtual_keycode":"LShift"},"is_synthetic":false}}})",
          R"({"Window":{"ModifiersChanged":{"shift":false,"ctrl":false,"alt":false,"logo":false}}})"}},
    };
    ProgramRun run({WATCHER_VORN});
    ASSERT_TRUE(run.wait_for_out("update\n", 2)) << run.out() << run.err();
    focus_window();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        tap(c.key);
        for (const std::string& event : c.events) {
            expected.push_back("[" + event + "]");
        }
    }
    ASSERT_TRUE(run.wait_for_out(R"("state":"Released","virtual_keycode":"LShift"},"is)"));
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();

    // The keyboard's number is given when it is first seen; the mouse may come first.
    std::vector<std::string> received;
    std::string keyboard;
    for (std::string event : lines_after(run.out(), "event ")) {
        static const std::regex key_device(R"re("device_id":(\d+),"event":\{"Key")re");
        std::smatch match;
        if (keyboard.empty() && std::regex_search(event, match, key_device)) {
            keyboard = match[1];
        }
        const bool keyboard_event = event.find(R"("Key")") != std::string::npos ||
                                    event.find(R"("KeyboardInput")") != std::string::npos ||
                                    event.find(R"("ReceivedCharacter")") != std::string::npos ||
                                    event.find(R"("ModifiersChanged")") != std::string::npos;
        if (keyboard_event) {
            received.push_back(std::move(event));
        }
    }
    for (std::string& event : expected) {
        event = std::regex_replace(event, std::regex("#"), keyboard);
    }
    EXPECT_THAT(received, ::testing::ElementsAreArray(expected));
}

TEST(Program, MovesTheCameraWithHeldKeysAndTurnsItWithMouseLookUntilLeftAltIsReleased) {
    ProgramRun run({VIEWER_VORN});
    // The window's pose in the views of a frame that begins from now on. A frame's views hold the
    // camera as that frame's events left it, and the Vorn is given the events after the views: once
    // it has been given an event, the next frame's views are the first known to show what the
    // event did.
    const auto next_pose = [&] {
        EXPECT_TRUE(run.wait_for_out("views ", lines_with(run.out(), "views ") + 1)) << run.err();
        return last_window_pose(run.out());
    };
    const std::string w_released = R"("state":"Released","virtual_keycode":"W"},"is)";
    const std::string alt_released = R"("state":"Released","virtual_keycode":"LAlt"},"is)";
    ASSERT_TRUE(run.wait_for_out("views ", 3)) << run.out() << run.err();
    focus_window();
    const Pose start = next_pose();

    // W moves forward, along the view's -z, without turning. It is held for a while from the
    // frame that had its press on: a press and a release in one frame move nothing.
    ASSERT_EQ(std::system("xdotool keydown w"), 0);
    ASSERT_TRUE(run.wait_for_out(R"("state":"Pressed","virtual_keycode":"W"},"is)"))
        << run.out() << run.err();
    ASSERT_EQ(std::system("xdotool sleep 0.3 keyup w"), 0);
    ASSERT_TRUE(run.wait_for_out(w_released)) << run.out() << run.err();
    const Pose moved = next_pose();
    const Vec3 step{moved.position[0] - start.position[0], moved.position[1] - start.position[1],
                    moved.position[2] - start.position[2]};
    const double length = std::sqrt(dot(step, step));
    EXPECT_GT(length, 0.01);
    EXPECT_NEAR(dot(step, start.z_axis) / length, -1.0, 1e-3);
    EXPECT_LT(distance(moved.z_axis, start.z_axis), 1e-5);

    // Motion to the right turns the view to the right, about the vertical, without moving it.
    const std::string motion = R"("event":{"MouseMotion":{"delta":[40,0]}})";
    move_mouse(40, 0);
    ASSERT_TRUE(run.wait_for_out(motion, 1)) << run.out() << run.err();
    const Pose turned = next_pose();
    EXPECT_LT(distance(turned.position, moved.position), 1e-4);
    EXPECT_LT(dot(turned.z_axis, start.x_axis), -0.01);
    EXPECT_NEAR(turned.z_axis[1], start.z_axis[1], 1e-6);

    // Releasing Left Alt ends mouse-look, which puts the pointer back where mouse-look kept it, at
    // the window's centre. The motion still reaches the Vorns, but neither turns the view nor
    // brings the pointer back to the centre.
    hold("alt");
    ASSERT_TRUE(run.wait_for_out(alt_released, 1)) << run.out() << run.err();
    const std::array<int, 2> centre = window_centre();
    EXPECT_EQ(pointer(), centre);
    move_mouse(40, 0);
    ASSERT_TRUE(run.wait_for_out(motion, 2)) << run.out() << run.err();
    const Pose unturned = next_pose();
    EXPECT_LT(distance(unturned.z_axis, turned.z_axis), 1e-5);
    EXPECT_EQ(pointer(), (std::array<int, 2>{centre[0] + 40, centre[1]}));

    // Releasing it again turns mouse-look back on.
    hold("alt");
    ASSERT_TRUE(run.wait_for_out(alt_released, 2)) << run.out() << run.err();
    move_mouse(40, 0);
    ASSERT_TRUE(run.wait_for_out(motion, 3)) << run.out() << run.err();
    const Pose turned_again = next_pose();
    EXPECT_LT(dot(turned_again.z_axis, turned.x_axis), -0.01);

    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
    // The device moved three times; the pointer put back at the centre, by mouse-look after each
    // motion and when it ended, is no motion of the device.
    EXPECT_EQ(lines_with(run.out(), R"("MouseMotion")"), 3u) << run.out();
}

TEST(Program, GivesTheVornsTheMotionOfTheMouseNotOfTheWindowUnderIt) {
    ProgramRun run({WATCHER_VORN});
    ASSERT_TRUE(run.wait_for_out("update\n", 2)) << run.out() << run.err();
    focus_window();
    // Without mouse-look the pointer stays where the user moves it, and the window can move
    // under it. Ending mouse-look puts the pointer back in the window: two frames later that is
    // done with.
    hold("alt");
    ASSERT_TRUE(run.wait_for_out(R"("state":"Released","virtual_keycode":"LAlt"},"is)"));
    ASSERT_TRUE(run.wait_for_out("update\n", lines_with(run.out(), "update") + 2));
    X11 x;
    x.move_program_window_by(100, 160);
    ASSERT_TRUE(run.wait_for_out(R"({"Window":{"Moved")"));
    const std::string cursor_moved = R"({"Window":{"CursorMoved")";
    const std::size_t cursor_moves = lines_with(run.out(), cursor_moved);
    move_mouse(5, 5);
    ASSERT_TRUE(run.wait_for_out(cursor_moved, cursor_moves + 1));
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();

    // The device's motion after the move, with the device's number left out.
    std::vector<std::string> motion;
    bool moved = false;
    for (const std::string& event : lines_after(run.out(), "event ")) {
        moved = moved || event.find(R"("Moved")") != std::string::npos;
        if (moved && event.find(R"("Device")") != std::string::npos &&
            event.find("otion") != std::string::npos) {
            motion.push_back(std::regex_replace(event, std::regex(R"("device_id":\d+)"), "#"));
        }
    }
    EXPECT_THAT(motion, ElementsAre(R"([{"Device":{#,"event":{"Motion":{"axis":0,"value":5}}}}])",
                                    R"([{"Device":{#,"event":{"Motion":{"axis":1,"value":5}}}}])",
                                    R"([{"Device":{#,"event":{"MouseMotion":{"delta":[5,5]}}}}])"));
}

TEST(Program, ReleasesTheKeysHeldWhenTheWindowLosesTheFocusAsSyntheticReleasesOnly) {
    ProgramRun run({WATCHER_VORN});
    ASSERT_TRUE(run.wait_for_out("update\n", 2)) << run.out() << run.err();
    focus_window();
    ASSERT_EQ(std::system("xdotool keydown w"), 0);
    ASSERT_TRUE(run.wait_for_out(R"("state":"Pressed","virtual_keycode":"W"},"is)"));
    X11 x;
    x.take_focus();
    ASSERT_TRUE(run.wait_for_out(R"({"Window":{"Focused":false}})"));
    // The device's own release goes to the window that has the focus now.
    ASSERT_EQ(std::system("xdotool keyup w"), 0);
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();

    // W is held long enough for the keyboard to repeat it, as further presses of the window.
    std::vector<std::string> device_keys;
    std::vector<std::string> window_releases;
    for (const std::string& event : lines_after(run.out(), "event ")) {
        if (event.find(R"("scancode":17)") == std::string::npos) {
            continue;
        }
        const std::string without_device =
            std::regex_replace(event, std::regex(R"("device_id":\d+)"), "#");
        if (event.find(R"("Device")") != std::string::npos) {
            device_keys.push_back(without_device);
        } else if (event.find(R"("Released")") != std::string::npos) {
            window_releases.push_back(without_device);
        } else {
            EXPECT_THAT(event, HasSubstr(R"("is_synthetic":false)"));
        }
    }
    EXPECT_THAT(device_keys,
                ElementsAre(R"([{"Device":{#,"event":{"Key":{"scancode":17,"state":"Pressed","virtual_keycode":"W"}}}}])"));
    EXPECT_THAT(window_releases,
                ElementsAre(R"([{"Window":{"KeyboardInput":{#,"input":{"scancode":17,"state":"Released","virtual_keycode":"W"},"is_synthetic":true}}}])"));
}

/// The text of `text` between the first `before` and the next `after`.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    const std::size_t start = text.find(before);
    const std::size_t end =
        start == std::string::npos ? start : text.find(after, start + before.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << "no " << before << "..." << after << " in " << text;
        return "";
    }
    return text.substr(start + before.size(), end - start - before.size());
}

/// The numbers of `text` in order.
std::vector<double> numbers_in(const std::string& text) {
    static const std::regex number(R"(-?[0-9.]+(?:e-?[0-9]+)?)");
    std::vector<double> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
         it != std::sregex_iterator(); ++it) {
        found.push_back(std::stod(it->str()));
    }
    return found;
}

/// The numbers of every pose in a views answer, in order: the headset's eyes, then the window's.
std::vector<std::vector<double>> poses_in(const std::string& answer) {
    std::vector<std::vector<double>> poses;
    for (std::size_t at = answer.find(R"("pose":)"); at != std::string::npos;
         at = answer.find(R"("pose":)", at + 1)) {
        poses.push_back(numbers_in(answer.substr(at, answer.find(R"(,"fov")", at) - at)));
    }
    return poses;
}

/// Whether a view's pose, four columns, is about diag(-1, 1, -1) moved to `position`: turned by a
/// half turn about +y, so that it looks along +z.
void expect_turned_half_about_y_at(const std::vector<double>& pose, const Vec3& position) {
    ASSERT_GE(pose.size(), 16u);
    const double expected[4][4] = {
        {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {position[0], position[1], position[2], 1}};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(pose[i], expected[i / 4][i % 4], 1e-6)
            << "column " << i / 4 << ", row " << i % 4;
    }
}

TEST(Program, ShowsNoViewsInTheFirstFrameThenViewsFromTheOriginAlongPlusZ) {
    // The Vorn holds a cube 4 ahead below its root and another 2 ahead without a parent, and in
    // each update asks for the views and casts a ray along the window's view.
    ProgramRun run({FIRST_LOOK_VORN});
    ASSERT_TRUE(run.wait_for_out(R"("views_per_medium":[[)")) << run.out() << run.err();
    request_close();
    EXPECT_EQ(run.wait_for_exit(), 0) << run.err();
    EXPECT_EQ(run.err(), "");

    // The answers of start-up, then of each update.
    std::vector<std::vector<std::string>> answers(1);
    for (const std::string& line : lines(run.out())) {
        if (line == "update") {
            answers.emplace_back();
        } else if (line.rfind("answer ", 0) == 0) {
            answers.back().push_back(line.substr(7));
        }
    }
    ASSERT_GE(answers.size(), 4u) << run.out();
    const std::string views =
        R"([{"command_id":20,"kind":{"GetViewOrientation":{"views_per_medium":)";
    const std::string ray = R"([{"command_id":21,"kind":{"RayTrace":{"closest_intersection":)";
    for (std::size_t k : {0, 1}) {
        EXPECT_THAT(answers[k], ::testing::Contains(views + "[null,null]}}}]")) << k;
        EXPECT_THAT(answers[k], ::testing::Contains(ray + "null}}}]")) << k;
    }

    // The second update: only the window's view, as it starts, exactly as the README shows it.
    ASSERT_EQ(answers[2].size(), 2u);
    std::ifstream readme_file(VORNLIB_README);
    const std::string readme{std::istreambuf_iterator<char>(readme_file), {}};
    const std::string window = between(answers[2][0], views + "[null,", "]}}}]");
    EXPECT_EQ(window, between(readme, R"("views_per_medium":[null,)", "]}}}`"));
    const std::vector<double> window_numbers = numbers_in(window);
    ASSERT_EQ(window_numbers.size(), 20u) << window;
    expect_turned_half_about_y_at(window_numbers, {0, 0, 0});
    // A vertical field of view of 90 degrees, the horizontal one of a 1280 by 720 window.
    const double half_width = std::atan(1280.0 / 720.0);
    const std::vector<double> fov(window_numbers.begin() + 16, window_numbers.end());
    EXPECT_THAT(fov, ElementsAre(::testing::DoubleNear(-half_width, 1e-6),
                                 ::testing::DoubleNear(half_width, 1e-6),
                                 ::testing::DoubleNear(std::numbers::pi / 4, 1e-6),
                                 ::testing::DoubleNear(-std::numbers::pi / 4, 1e-6)));
    // The ray along it meets the near face of the cube below the root, not the one without a
    // parent in front of it.
    const std::vector<double> hit =
        numbers_in(between(answers[2][1], ray + R"({"position":)", "}}}}]"));
    ASSERT_EQ(hit.size(), 5u) << answers[2][1];
    EXPECT_THAT(hit,
                ElementsAre(::testing::DoubleNear(0, 1e-6), 0, ::testing::DoubleNear(3.5, 1e-5),
                            ::testing::DoubleNear(3.5, 1e-5), 2));

    // The headset's eyes, once it renders, stand beside the camera, half the simulated headset's
    // 63 mm apart, turned as the window's view: its head stands 1.6 above the middle of the floor.
    const auto rendered = std::find_if(answers.begin(), answers.end(), [&](const auto& frame) {
        return !frame.empty() && frame[0].rfind(views + "[[", 0) == 0;
    });
    ASSERT_NE(rendered, answers.end());
    const std::vector<std::vector<double>> poses = poses_in((*rendered)[0]);
    ASSERT_EQ(poses.size(), 3u) << (*rendered)[0];
    expect_turned_half_about_y_at(poses[0], {0.0315, 0, 0});
    expect_turned_half_about_y_at(poses[1], {-0.0315, 0, 0});
    expect_turned_half_about_y_at(poses[2], {0, 0, 0});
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
