// SDL's events in a real window under the test's X display, turned into the window library's
// events: input made with the X test extension and xdotool, as a user's would arrive, and events
// pushed into SDL's queue where SDL's own part is not in question.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tarnwick_lib/window/event_loop.hpp"
#include "x11_window.hpp"

namespace tarnwick_lib::window {
namespace {

using namespace std::chrono_literals;
using W = WindowEvent;
using D = DeviceEvent;

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        loop = EventLoop::create();
        title = "input test " + std::to_string(::getpid());
        window = SDL_CreateWindow(title.c_str(), 100, 100, 320, 240,
                                  SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        // There is no window manager: give the window the keyboard focus as one would. (SDL asks
        // for it itself when it shows the window, but now and then the window had not got it.)
        XSetInputFocus(x, x_window(), RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        pump_until([&] { return focused; });
        put_pointer_at(260, 220);
    }
    void TearDown() override {
        if (x != nullptr) {
            XCloseDisplay(x);
        }
        SDL_DestroyWindow(window);
        loop.reset();
    }

    /// Pumps (collecting into `events`) until `done` holds or `limit` has passed. The default is
    /// far longer than a busy machine needs: it only matters when the test fails.
    void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            loop->pump([&](const Event& event, ControlFlow& control) {
                if (std::holds_alternative<Event::MainEventsCleared>(event.value)) {
                    control = ControlFlow::Exit;
                    return;
                }
                if (const auto* w = std::get_if<Event::Window>(&event.value)) {
                    if (const auto* f = std::get_if<W::Focused>(&w->event.value)) {
                        focused = f->focused;
                    }
                }
                events.push_back(event);
            });
            std::this_thread::sleep_for(5ms);
        }
    }

    /// Pumps until every event that X made for the window so far has been collected, however long
    /// the machine takes to deliver them: asks the window to close from the test's connection,
    /// which X delivers after the events of the input made before, and waits for that request.
    void pump_until_x_caught_up() {
        const std::size_t before = window_events<W::CloseRequested>().size();
        ::test_support::send_protocol_message(
            x, x_window(), XInternAtom(x, "WM_DELETE_WINDOW", False), CurrentTime, 0);
        pump_until([&] { return window_events<W::CloseRequested>().size() > before; });
        ASSERT_GT(window_events<W::CloseRequested>().size(), before) << "X did not catch up";
    }

    template <class Kind>
    std::vector<Kind> window_events() const {
        std::vector<Kind> found;
        for (const Event& event : events) {
            if (const auto* w = std::get_if<Event::Window>(&event.value)) {
                if (const auto* kind = std::get_if<Kind>(&w->event.value)) {
                    found.push_back(*kind);
                }
            }
        }
        return found;
    }
    template <class Kind>
    std::vector<Kind> device_events() const {
        std::vector<Kind> found;
        for (const Event& event : events) {
            if (const auto* d = std::get_if<Event::Device>(&event.value)) {
                if (const auto* kind = std::get_if<Kind>(&d->event.value)) {
                    found.push_back(*kind);
                }
            }
        }
        return found;
    }
    /// The sums of the device's raw motion over `events`: of the MouseMotion deltas and of the
    /// Motion values on axes 0 and 1, which must tell the same.
    struct MotionSums {
        std::array<double, 2> mouse_motion{};
        std::array<double, 2> axes{};
    };
    MotionSums device_motion() const {
        MotionSums sums;
        for (const auto& m : device_events<D::MouseMotion>()) {
            sums.mouse_motion[0] += m.dx;
            sums.mouse_motion[1] += m.dy;
        }
        for (const auto& m : device_events<D::Motion>()) {
            sums.axes.at(m.axis) += m.value;
        }
        return sums;
    }
    ::Window x_window() const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        EXPECT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
        return info.info.x11.window;
    }
    /// Moves the pointer to (x, y) on the screen as the device would and waits until the window
    /// has seen it there, then forgets the events so far.
    void put_pointer_at(int screen_x, int screen_y) {
        XTestFakeMotionEvent(x, -1, screen_x, screen_y, CurrentTime);
        XSync(x, False);
        int window_x = 0;
        int window_y = 0;
        SDL_GetWindowPosition(window, &window_x, &window_y);
        const W::CursorMoved there{
            {DeviceId::Kind::Mouse, 0}, double(screen_x - window_x), double(screen_y - window_y)};
        pump_until([&] {
            const auto moved = window_events<W::CursorMoved>();
            return !moved.empty() && moved.back() == there;
        });
        events.clear();
    }
    /// Moves the window's top left corner to (x, y) on the screen and waits until SDL has seen it
    /// there.
    void move_window_to(int screen_x, int screen_y) {
        XMoveWindow(x, x_window(), screen_x, screen_y);
        XSync(x, False);
        pump_until([&] {
            int at_x = 0;
            int at_y = 0;
            SDL_GetWindowPosition(window, &at_x, &at_y);
            return at_x == screen_x && at_y == screen_y;
        });
    }
    /// A window of another client, shown away from SDL's, to take the keyboard focus.
    ::Window create_other_window() { return ::test_support::show_window(x, 600, 100); }
    void tap(unsigned linux_code) {
        XTestFakeKeyEvent(x, linux_code + 8, True, CurrentTime);
        XTestFakeKeyEvent(x, linux_code + 8, False, CurrentTime);
        XSync(x, False);
    }
    static int run(const std::string& command) { return std::system(command.c_str()); }

    std::shared_ptr<EventLoop> loop;
    SDL_Window* window = nullptr;
    std::string title;
    Display* x = nullptr;
    bool focused = false;
    std::vector<Event> events;
};

TEST_F(SdlWindow, ReportsEveryKeyByTheLinuxKeyCodeThatProducedIt) {
    // Every key code X can carry (X adds 8 to the Linux code), pressed and released: the scan code
    // reported undoes SDL's own mapping from Linux codes, for every key SDL knows.
    std::map<unsigned, unsigned> reported;  // X key code - 8, in press order -> scan code
    for (unsigned code = 1; code <= 247; ++code) {
        events.clear();
        tap(code);
        // Keys that SDL does not know give no event at all.
        pump_until_x_caught_up();
        for (const auto& k : window_events<W::KeyboardInput>()) {
            if (k.input.state == ElementState::Pressed) {
                reported[code] = k.input.scancode;
            }
        }
    }
    // SDL gives some keys the usage of another (Print and SysRq, Play and Play/Pause, ...): such a
    // key is reported as the key whose usage it got, which must itself be reported as itself.
    std::vector<std::string> wrong;
    for (const auto& [code, scancode] : reported) {
        if (scancode != 0 && scancode != code && reported[scancode] != scancode) {
            wrong.push_back(std::to_string(code) + " as " + std::to_string(scancode));
        }
    }
    EXPECT_THAT(wrong, ::testing::IsEmpty());
    EXPECT_EQ(reported[KEY_W], 17u);
    EXPECT_EQ(reported[KEY_ESC], 1u);
    EXPECT_GT(reported.size(), 100u);
}

TEST_F(SdlWindow, AKeyPressGivesTheDeviceKeyTheWindowKeyAndItsText) {
    tap(KEY_W);
    pump_until([&] { return window_events<W::KeyboardInput>().size() >= 2; });
    const auto keys = window_events<W::KeyboardInput>();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].input, (KeyboardInput{17, ElementState::Pressed, KeyCode::W}));
    EXPECT_EQ(keys[1].input.state, ElementState::Released);
    EXPECT_FALSE(keys[0].is_synthetic);
    EXPECT_EQ(device_events<D::Key>().size(), 2u);
    EXPECT_THAT(window_events<W::ReceivedCharacter>(),
                ::testing::ElementsAre(W::ReceivedCharacter{U'w'}));
}

TEST_F(SdlWindow, KeysWithoutTextInputStillGiveTheirCharacters) {
    for (const unsigned code : {KEY_ENTER, KEY_BACKSPACE, KEY_TAB, KEY_KPENTER, KEY_DELETE}) {
        tap(code);
    }
    pump_until([&] { return window_events<W::KeyboardInput>().size() >= 10; });
    std::u32string characters;
    for (const auto& c : window_events<W::ReceivedCharacter>()) {
        characters += c.character;
    }
    EXPECT_EQ(characters, U"\r\b\t\r\x7f");
}

TEST_F(SdlWindow, ReportsModifierChangesAsTheyHappen) {
    XTestFakeKeyEvent(x, KEY_LEFTSHIFT + 8, True, CurrentTime);
    XTestFakeKeyEvent(x, KEY_LEFTCTRL + 8, True, CurrentTime);
    XTestFakeKeyEvent(x, KEY_LEFTCTRL + 8, False, CurrentTime);
    XTestFakeKeyEvent(x, KEY_LEFTSHIFT + 8, False, CurrentTime);
    XSync(x, False);
    pump_until([&] { return window_events<W::KeyboardInput>().size() >= 4; });
    std::vector<ModifiersState> changes;
    for (const auto& m : window_events<W::ModifiersChanged>()) {
        changes.push_back(m.modifiers);
    }
    EXPECT_THAT(changes, ::testing::ElementsAre(ModifiersState{true, false, false, false},
                                                ModifiersState{true, true, false, false},
                                                ModifiersState{true, false, false, false},
                                                ModifiersState{}));
}

TEST_F(SdlWindow, ReportsOneResizeOnce) {
    ASSERT_EQ(run("xdotool search --name '^" + title + "$' windowsize 400 300"), 0);
    pump_until([&] { return !window_events<W::Resized>().empty(); });
    pump_until_x_caught_up();
    EXPECT_THAT(window_events<W::Resized>(), ::testing::ElementsAre(W::Resized{400, 300}));
}

TEST_F(SdlWindow, ReportsACloseRequestFromTheWindowManager) {
    ASSERT_EQ(run("\"" X11_CLOSE_REQUEST "\" '" + title + "'"), 0);
    pump_until([&] { return !window_events<W::CloseRequested>().empty(); });
    EXPECT_EQ(window_events<W::CloseRequested>().size(), 1u);
}

TEST_F(SdlWindow, ReportsRawMotionInRelativeModeOnly) {
    loop->set_relative_mouse_mode(true);
    pump_until_x_caught_up();
    events.clear();
    ASSERT_EQ(run("xdotool mousemove_relative -- 5 -3"), 0);
    pump_until([&] { return !device_events<D::MouseMotion>().empty(); });
    EXPECT_THAT(device_events<D::MouseMotion>(), ::testing::ElementsAre(D::MouseMotion{5, -3}));
    EXPECT_THAT(device_events<D::Motion>(),
                ::testing::ElementsAre(D::Motion{0, 5}, D::Motion{1, -3}));

    // Outside it, a pointer warp moves the cursor but is no motion of the device.
    loop->set_relative_mouse_mode(false);
    pump_until_x_caught_up();
    events.clear();
    SDL_WarpMouseInWindow(window, 40, 50);
    SDL_Event motion{};
    motion.motion = {SDL_MOUSEMOTION, 0, SDL_GetWindowID(window), 0, 0, 40, 50, 0, 0};
    SDL_PushEvent(&motion);
    pump_until([&] { return !window_events<W::CursorMoved>().empty(); });
    EXPECT_FALSE(window_events<W::CursorMoved>().empty());
    EXPECT_THAT(device_events<D::MouseMotion>(), ::testing::IsEmpty());
    EXPECT_THAT(device_events<D::Motion>(), ::testing::IsEmpty());
}

TEST_F(SdlWindow, OutsideRelativeModeTheDeviceMotionLeavesOutTheWindowsOwnMoves) {
    // The window is 320 by 240 at (100, 100); the pointer stays inside it wherever it moves here.
    struct Step {
        enum { Device, Window } what;
        int x;
        int y;  // the device's motion, or where the window goes
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // all made before the window's events are taken
        std::array<double, 2> motion;
    };
    const std::vector<Case> cases{
        {"a move of the window, then a motion",
         {{Step::Window, 200, 260}, {Step::Device, 5, 5}},
         {5, 5}},
        {"motions before and after a move of the window",
         {{Step::Device, 4, 0}, {Step::Window, 200, 260}, {Step::Device, 0, 4}},
         {4, 4}},
        {"several motions", {{Step::Device, 5, 5}, {Step::Device, -2, 3}}, {3, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        move_window_to(100, 100);
        put_pointer_at(300, 300);
        std::size_t motions = 0;
        for (const Step& step : c.steps) {
            if (step.what == Step::Window) {
                XMoveWindow(x, x_window(), step.x, step.y);
            } else {
                XTestFakeRelativeMotionEvent(x, step.x, step.y, CurrentTime);
                ++motions;
            }
        }
        XSync(x, False);
        // The device's motion comes before the cursor's.
        pump_until([&] { return window_events<W::CursorMoved>().size() >= motions; });
        const MotionSums sums = device_motion();
        EXPECT_EQ(sums.mouse_motion, c.motion);
        EXPECT_EQ(sums.axes, c.motion);
    }
}

TEST_F(SdlWindow, AfterRelativeModeTheDeviceMotionGoesOnFromWhereThePointerIs) {
    const ::Window other = create_other_window();
    struct Case {
        const char* what;
        bool focused;  // SDL puts the pointer back when relative mode ends only with the focus
        bool centred;  // as mouse-look does after each motion, in the frame that ends it too
    };
    for (const Case& c : {Case{"with the focus, after mouse-look's centring", true, true},
                          Case{"without the focus or a centring", false, false}}) {
        SCOPED_TRACE(c.what);
        XSetInputFocus(x, x_window(), RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        pump_until([&] { return focused; });
        put_pointer_at(150, 150);
        loop->set_relative_mouse_mode(true);
        pump_until_x_caught_up();
        XTestFakeRelativeMotionEvent(x, 30, 20, CurrentTime);
        XSync(x, False);
        pump_until([&] { return !device_events<D::MouseMotion>().empty(); });
        if (!c.focused) {
            XSetInputFocus(x, other, RevertToPointerRoot, CurrentTime);
            XSync(x, False);
            pump_until([&] { return !focused; });
        }
        if (c.centred) {
            SDL_WarpMouseInWindow(window, 160, 120);
        }
        loop->set_relative_mouse_mode(false);
        if (c.centred) {
            SDL_WarpMouseInWindow(window, 160, 120);
            pump_until([&] {
                const auto moved = window_events<W::CursorMoved>();
                return !moved.empty() && moved.back().x == 160 && moved.back().y == 120;
            });
        }
        events.clear();

        XTestFakeRelativeMotionEvent(x, 3, 4, CurrentTime);
        XSync(x, False);
        pump_until([&] { return !window_events<W::CursorMoved>().empty(); });
        const MotionSums sums = device_motion();
        EXPECT_EQ(sums.mouse_motion, (std::array<double, 2>{3, 4}));
        EXPECT_EQ(sums.axes, (std::array<double, 2>{3, 4}));
    }
    XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
    XDestroyWindow(x, other);
    XSync(x, False);
}

TEST_F(SdlWindow, AMotionMadeAsRelativeModeEndsCountsAndThePointerPutBackDoesNot) {
    // The device moves while relative mode is still on, but its events are read only after
    // relative mode has ended and SDL has put the pointer back where relative mode kept it (as
    // when the mouse moves in the very moment mouse-look ends). The device moved by (30, 20);
    // putting the pointer back moved it by (80, 50), from (180, 170) to the window's centre.
    put_pointer_at(150, 150);
    loop->set_relative_mouse_mode(true);
    pump_until_x_caught_up();
    SDL_WarpMouseInWindow(window, 160, 120);  // mouse-look's centring
    events.clear();
    XTestFakeRelativeMotionEvent(x, 30, 20, CurrentTime);
    XSync(x, False);
    loop->set_relative_mouse_mode(false);
    pump_until([&] {
        const auto moved = window_events<W::CursorMoved>();
        return !moved.empty() && moved.back().x == 160 && moved.back().y == 120;
    });
    XTestFakeRelativeMotionEvent(x, 3, 4, CurrentTime);
    XSync(x, False);
    pump_until([&] {
        const auto moved = window_events<W::CursorMoved>();
        return !moved.empty() && moved.back().x == 163 && moved.back().y == 124;
    });
    EXPECT_THAT(device_events<D::MouseMotion>(),
                ::testing::ElementsAre(D::MouseMotion{30, 20}, D::MouseMotion{3, 4}));
    const MotionSums sums = device_motion();
    EXPECT_EQ(sums.axes, (std::array<double, 2>{33, 24}));
}

TEST_F(SdlWindow, AKeyHeldWhileTheFocusMovesAwayIsReleasedSyntheticallyNotByTheDevice) {
    const ::Window other = create_other_window();
    struct Case {
        const char* what;
        std::vector<unsigned> held;      // Linux key codes, pressed in this order
        std::vector<unsigned> released;  // of those, released in the pump that loses the focus
    };
    const std::vector<Case> cases{
        {"a key held", {KEY_W}, {}},
        {"two keys held", {KEY_W, KEY_A}, {}},
        {"a key released just before", {KEY_W}, {KEY_W}},
        {"one key released just before, one held", {KEY_W, KEY_A}, {KEY_W}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XSetInputFocus(x, x_window(), RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        pump_until([&] { return focused; });
        events.clear();
        for (const unsigned key : c.held) {
            XTestFakeKeyEvent(x, key + 8, True, CurrentTime);
        }
        XSync(x, False);
        pump_until([&] { return window_events<W::KeyboardInput>().size() >= c.held.size(); });
        events.clear();

        for (const unsigned key : c.released) {
            XTestFakeKeyEvent(x, key + 8, False, CurrentTime);
        }
        XSetInputFocus(x, other, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        pump_until([&] { return !focused; });
        for (const unsigned key : c.held) {
            XTestFakeKeyEvent(x, key + 8, False, CurrentTime);
        }
        XSync(x, False);
        pump_until_x_caught_up();

        // Every held key is released before the focus is lost: by the device, or made up.
        std::map<unsigned, bool> window_releases;  // key code -> synthetic
        std::vector<unsigned> device_releases;
        bool focus_lost = false;
        for (const Event& event : events) {
            if (const auto* w = std::get_if<Event::Window>(&event.value)) {
                if (const auto* k = std::get_if<W::KeyboardInput>(&w->event.value)) {
                    EXPECT_FALSE(focus_lost) << "a release after the focus loss";
                    EXPECT_EQ(k->input.state, ElementState::Released);
                    window_releases[k->input.scancode] = k->is_synthetic;
                }
                focus_lost = focus_lost || w->event == WindowEvent{W::Focused{false}};
            } else if (const auto* d = std::get_if<Event::Device>(&event.value)) {
                if (const auto* k = std::get_if<D::Key>(&d->event.value)) {
                    device_releases.push_back(k->input.scancode);
                }
            }
        }
        std::map<unsigned, bool> expected;
        for (const unsigned key : c.held) {
            expected[key] =
                std::find(c.released.begin(), c.released.end(), key) == c.released.end();
        }
        EXPECT_EQ(window_releases, expected);
        EXPECT_EQ(device_releases, c.released);
        EXPECT_TRUE(focus_lost);
    }
    XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
    XDestroyWindow(x, other);
    XSync(x, False);
}

TEST_F(SdlWindow, ButtonsAndWheelComeAsWindowAndDeviceEvents) {
    ASSERT_EQ(run("xdotool click 3 click 4"), 0);
    pump_until([&] { return window_events<W::MouseWheel>().size() >= 1 &&
                            window_events<W::MouseInput>().size() >= 2; });
    EXPECT_THAT(window_events<W::MouseInput>(),
                ::testing::ElementsAre(
                    W::MouseInput{{DeviceId::Kind::Mouse, 0}, ElementState::Pressed, MouseButton{3}},
                    W::MouseInput{{DeviceId::Kind::Mouse, 0}, ElementState::Released, MouseButton{3}}));
    EXPECT_THAT(device_events<D::Button>(),
                ::testing::ElementsAre(D::Button{BTN_RIGHT, ElementState::Pressed},
                                       D::Button{BTN_RIGHT, ElementState::Released}));
    const auto wheel = window_events<W::MouseWheel>();
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].delta, (MouseScrollDelta{MouseScrollDelta::LineDelta{0, 1}}));
    EXPECT_EQ(wheel[0].phase, TouchPhase::Moved);
}

TEST_F(SdlWindow, DropsTheMouseEventsThatSdlMakesUpFromTouches) {
    const Uint32 id = SDL_GetWindowID(window);
    SDL_Event event{};
    event.motion = {SDL_MOUSEMOTION, 0, id, SDL_TOUCH_MOUSEID, 0, 10, 10, 1, 1};
    SDL_PushEvent(&event);
    event.button = {SDL_MOUSEBUTTONDOWN, 0, id, SDL_TOUCH_MOUSEID, SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0, 10, 10};
    SDL_PushEvent(&event);
    event.tfinger = {SDL_FINGERDOWN, 0, 7, 2, 0.5f, 0.25f, 0, 0, 0.75f, id};
    SDL_PushEvent(&event);
    pump_until([&] { return !window_events<W::Touch>().empty(); });
    pump_until([] { return false; }, 50ms);
    EXPECT_THAT(window_events<W::MouseInput>(), ::testing::IsEmpty());
    EXPECT_THAT(window_events<W::CursorMoved>(), ::testing::IsEmpty());
    EXPECT_THAT(window_events<W::Touch>(),
                ::testing::ElementsAre(W::Touch{{DeviceId::Kind::Touch, 7}, TouchPhase::Started,
                                                160, 60, Force{Force::Normalized{0.75}}, 2}));
}

TEST(EventLoop, LeavesTerminationSignalsAlone) {
    EXPECT_EXIT(
        {
            auto loop = EventLoop::create();
            ::raise(SIGTERM);
            // SDL's own handler would have turned the signal into an event and returned here.
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace tarnwick_lib::window
