// The window medium's handling of the window library's events: commands, held keys and buttons,
// mouse-look and the protocol events it forwards; and its answer to the renderer's builder, while
// that waits outside the frame loop, whether the user asked to quit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick_lib/medium/medium_data.hpp"
#include "vornlib/codec.hpp"

namespace tarnwick_lib::medium {
namespace {

using brisolet::HandleEventsCommand;
using window::DeviceId;
using window::ElementState;
using W = window::WindowEvent;
using D = window::DeviceEvent;

// Both devices carry the number 0, so every keyboard event built here comes from one keyboard and
// every raw event from one mouse.
constexpr DeviceId keyboard{DeviceId::Kind::Keyboard, 0};
constexpr DeviceId mouse{DeviceId::Kind::Mouse, 0};

// Casts an SDL key code to the window library's key code, so the expectations compare equal with
// the entries that handling stores in `pressed_keys`.
window::KeyCode key(SDL_Keycode code) {
    return static_cast<window::KeyCode>(code);
}
template <class Kind>
window::Event on_window(Kind kind) {
    return {window::Event::Window{1, W{std::move(kind)}}};
}
// Builds a keyboard input on window 1 with scancode 0 and the given key; `synthetic` defaults to
// false, and the Escape cases show a synthetic press still quits.
window::Event key_event(SDL_Keycode code, ElementState state, bool synthetic = false) {
    return on_window(W::KeyboardInput{keyboard, {0, state, key(code)}, synthetic});
}
template <class Kind>
window::Event raw(Kind kind) {
    return {window::Event::Device{mouse, D{std::move(kind)}}};
}

// `state` refers to `window`, `devices`, the sender end of `channel` and `commands`, so it is
// declared after all four: members are built in declaration order, and moving it up would bind it
// to members not yet constructed.
class WindowEvents : public ::testing::Test {
  protected:
    /// Handles `events` as one pump would; returns the control flow it ends with.
    window::ControlFlow handle(const std::vector<window::Event>& events) {
        // Starts at Poll and hands the same variable to every event, so the result is whatever the
        // last event to change it left: Focused leaves Poll, and MainEventsCleared sets Exit.
        window::ControlFlow control = window::ControlFlow::Poll;
        for (const window::Event& event : events) {
            // The same `state` is used across events and across calls to `handle`, so held keys,
            // mouse-look and cursor sums carry over from one call to the next.
            handle_window_event(event, control, state);
        }
        return control;
    }
    std::vector<HandleEventsCommand> commands_list() const {
        return {commands.begin(), commands.end()};
    }
    std::vector<std::string> sent() {
        std::vector<std::string> texts;
        // Drains the receiver until `try_receive` finds nothing, so each call returns only the
        // texts sent since the previous call.
        while (auto event = channel.second.try_receive()) {
            texts.push_back(vornlib::codec::to_string(*event).value());
        }
        return texts;
    }

    // The sender end goes into `state`; `sent` reads from the receiver end.
    std::pair<vm::event::EventSender, vm::event::EventReceiver> channel = vm::event::event_channel();
    WindowMediumData window;
    vm::event::DeviceStore devices;
    brisolet::HandleEventsCommands commands;
    WindowEventState state{window, devices, channel.first, commands};
};

TEST_F(WindowEvents, EndTheirPumpWhenAllAreDelivered) {
    EXPECT_EQ(handle({on_window(W::Focused{true})}), window::ControlFlow::Poll);
    // Only the Focused event reaches the channel; the end-of-events marker ends the pump without
    // being forwarded.
    EXPECT_EQ(handle({{window::Event::MainEventsCleared{}}}), window::ControlFlow::Exit);
    EXPECT_THAT(sent(), ::testing::ElementsAre(R"({"Window":{"Focused":true}})"));
}

struct CommandCase {
    const char* what;
    std::vector<window::Event> events;
    std::vector<HandleEventsCommand> commands;
    friend void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.what; }
};

class Commands : public WindowEvents, public ::testing::WithParamInterface<CommandCase> {};

// Each case runs on a fresh fixture, so the expected list is the complete set of commands, in the
// order they were pushed.
TEST_P(Commands, ArePushedInOrder) {
    handle(GetParam().events);
    EXPECT_EQ(commands_list(), GetParam().commands);
}

// Escape quits whether pressed, released or synthetic. Two resizes push two separate commands, not
// one merged command. Of the three raw events, the two mouse motions each push a medium-specific
// command and the axis motion pushes none. A cursor movement and a key with no key code push
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, Commands,
    ::testing::Values(
        CommandCase{"a close request", {on_window(W::CloseRequested{})}, {HandleEventsCommand::quit()}},
        CommandCase{"Escape pressed", {key_event(SDLK_ESCAPE, ElementState::Pressed)},
                    {HandleEventsCommand::quit()}},
        CommandCase{"Escape released", {key_event(SDLK_ESCAPE, ElementState::Released)},
                    {HandleEventsCommand::quit()}},
        CommandCase{"a synthetic Escape", {key_event(SDLK_ESCAPE, ElementState::Pressed, true)},
                    {HandleEventsCommand::quit()}},
        CommandCase{"two resizes", {on_window(W::Resized{10, 10}), on_window(W::Resized{20, 20})},
                    {HandleEventsCommand::recreate_view_swapchain(0),
                     HandleEventsCommand::recreate_view_swapchain(0)}},
        CommandCase{"raw motion", {raw(D::Motion{0, 3}), raw(D::MouseMotion{3, 0}),
                                   raw(D::MouseMotion{1, 1})},
                    {HandleEventsCommand::medium_specific(), HandleEventsCommand::medium_specific()}},
        CommandCase{"a cursor movement", {on_window(W::CursorMoved{mouse, 5, 5})}, {}},
        CommandCase{"a key without a key code",
                    {on_window(W::KeyboardInput{keyboard, {1, ElementState::Pressed, std::nullopt}, false})},
                    {}}));

TEST_F(WindowEvents, TrackHeldKeysAndButtons) {
    // W pressed twice leaves one entry, so held keys act as a set. A pressed and then released is
    // removed. Buttons follow the same rule: 1 is released, and only 3 is left.
    handle({key_event(SDLK_w, ElementState::Pressed), key_event(SDLK_w, ElementState::Pressed),
            key_event(SDLK_a, ElementState::Pressed), key_event(SDLK_a, ElementState::Released),
            on_window(W::MouseInput{mouse, ElementState::Pressed, window::MouseButton{1}}),
            on_window(W::MouseInput{mouse, ElementState::Pressed, window::MouseButton{3}}),
            on_window(W::MouseInput{mouse, ElementState::Released, window::MouseButton{1}})});
    EXPECT_THAT(window.pressed_keys, ::testing::UnorderedElementsAre(key(SDLK_w)));
    EXPECT_THAT(window.pressed_buttons, ::testing::UnorderedElementsAre(window::MouseButton{3}));
    // Every one of them still reaches the Vorns, repeats included.
    EXPECT_EQ(sent().size(), 7u);
}

TEST_F(WindowEvents, LeftAltReleasedTogglesMouseLook) {
    // Mouse-look is on before any event arrives.
    ASSERT_TRUE(window.mouse_look);
    handle({key_event(SDLK_LALT, ElementState::Pressed)});
    // A press of left Alt does nothing; only its release flips the flag.
    EXPECT_TRUE(window.mouse_look);
    handle({key_event(SDLK_LALT, ElementState::Released)});
    EXPECT_FALSE(window.mouse_look);

    // Off: raw motion neither turns nor centres, yet reaches the Vorns.
    sent();
    // The earlier `sent()` discarded the Alt texts, so the count below covers only these two raw
    // events.
    handle({raw(D::Motion{0, 3}), raw(D::MouseMotion{3, 0})});
    // Neither the Alt keys nor the motions pushed a command; while mouse-look is off, mouse motion
    // pushes no command.
    EXPECT_TRUE(commands.empty());
    // The axis-0 motion of 3 was not added, because motion is summed only while mouse-look is on.
    EXPECT_EQ(state.cursor_x, 0.0);
    EXPECT_EQ(sent().size(), 2u);

    // Another release flips the flag back on.
    handle({key_event(SDLK_LALT, ElementState::Pressed), key_event(SDLK_LALT, ElementState::Released)});
    EXPECT_TRUE(window.mouse_look);
}

TEST_F(WindowEvents, GatherRawMotionOnAxesZeroAndOne) {
    // Axis 0 sums to 3.0 + 4.5 = 7.5 and axis 1 to -2.0; the motion of 100 on axis 2 is not
    // gathered at all.
    handle({raw(D::Motion{0, 3.0}), raw(D::Motion{1, -2.0}), raw(D::Motion{0, 4.5}),
            raw(D::Motion{2, 100.0})});
    EXPECT_EQ(state.cursor_x, 7.5);
    EXPECT_EQ(state.cursor_y, -2.0);
}

/// The window medium's data over a real event loop, fed through SDL's queue as the window system
/// feeds it. Its protocol events go to a channel and its devices to a store of its own.
struct LiveWindowData {
    // `data` is declared after `loop` and `channel`, and its initializer reads both, so `loop`
    // holds the event loop before the window data is built.
    explicit LiveWindowData(std::shared_ptr<window::EventLoop> event_loop)
        : loop(std::move(event_loop)) {
        // Mouse-look would have SDL grab a pointer that no window of this test holds.
        std::get<WindowMediumData>(data.specialized.value).mouse_look = false;
    }
    /// What the next frame's event handling does: its commands and the protocol texts it sends.
    std::pair<std::vector<HandleEventsCommand>, std::vector<std::string>> next_frame() {
        // Runs one frame's event handling with no extra input and returns the commands it
        // produced.
        const brisolet::HandleEventsCommands commands = data.handle_events({});
        std::vector<std::string> texts;
        while (auto event = channel.second.try_receive()) {
            texts.push_back(vornlib::codec::to_string(*event).value());
        }
        // Returned as a pair so that two frames compare with one `==`.
        return {{commands.begin(), commands.end()}, std::move(texts)};
    }

    std::shared_ptr<window::EventLoop> loop;
    std::pair<vm::event::EventSender, vm::event::EventReceiver> channel =
        vm::event::event_channel();
    MediumData data{
        UniformMediumData::new_(std::make_shared<brisolet::camera::PitchYawCamera3>(),
                                std::make_shared<vm::event::DeviceStore>(), channel.first),
        SpecializedMediumData::new_window(loop)};
};

SDL_Event sdl_window_event(Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    // Zero-initialised, so fields not set here, such as the window id and timestamp, are 0.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}
SDL_Event sdl_key(SDL_Keycode code, SDL_Scancode scancode, bool pressed) {
    SDL_Event event{};
    // Type and state are set together, so a key-up event also reports itself as released.
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = scancode;
    return event;
}
void push(std::vector<SDL_Event> events) {
    for (SDL_Event& event : events) {
        // `SDL_PushEvent` returns 1 when the event is queued. A failure records the error and
        // returns from `push` only; the test goes on.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
}

// For each case, the outcome of a frame that nothing waited before is the baseline. The same
// events are then queried by `quit_requested` first, and the next frame must still yield exactly
// the same commands and texts, in the same order.
TEST(QuitRequestedWhileWaiting, ByTheEventsThatQuitAFrameWhichStillGetAllOfThemFirst) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        bool quits;
    };
    const Case cases[] = {
        {"a key pressed and released",
         {sdl_key(SDLK_w, SDL_SCANCODE_W, true), sdl_key(SDLK_w, SDL_SCANCODE_W, false)},
         false},
        {"a resize", {sdl_window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200)}, false},
        {"a close request after a key",
         {sdl_key(SDLK_w, SDL_SCANCODE_W, true), sdl_window_event(SDL_WINDOWEVENT_CLOSE)},
         true},
        {"Escape pressed", {sdl_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true)}, true},
        {"Escape released", {sdl_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false)}, true},
    };
    // Pushed only after the wait, so the frame must deliver the events the wait inspected ahead of
    // this later key.
    const SDL_Event later = sdl_key(SDLK_a, SDL_SCANCODE_A, true);
    // One event loop serves every case, and both the baseline window and the queried window use
    // it.
    const std::shared_ptr<window::EventLoop> loop = window::EventLoop::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the first frame makes of the events when nothing waited before it...
        LiveWindowData unwaited(loop);
        push(c.events);
        push({later});
        const auto unheld = unwaited.next_frame();
        // A non-empty baseline makes sure the comparison below compares something.
        ASSERT_FALSE(unheld.second.empty());
        // ...is what it makes of them after a wait has asked about them.
        LiveWindowData window(loop);
        push(c.events);
        // True for a close request or for Escape in either state; false for a W press and release
        // or for a resize.
        EXPECT_EQ(quit_requested(window.data), c.quits);
        push({later});
        EXPECT_EQ(window.next_frame(), unheld);
    }
}

TEST(QuitRequestedWhileWaiting, HoldsNoMoreEventsThanSdlWouldYetSeesAQuitBeyondThem) {
    LiveWindowData window(window::EventLoop::create());
    // One more than are held, in two rounds: SDL's queue takes fewer at a time, and the wait
    // takes them out in between.
    const std::size_t rounds = 2;
    // With a `held_limit` of 7, for example, this gives 4 per round and 8 moves in all.
    const std::size_t per_round = window::EventLoop::held_limit / 2 + 1;
    for (std::size_t round = 0; round < rounds; ++round) {
        push(std::vector<SDL_Event>(per_round, sdl_window_event(SDL_WINDOWEVENT_MOVED, 1, 2)));
        // Moves alone never request a quit.
        EXPECT_FALSE(quit_requested(window.data));
    }
    push({sdl_window_event(SDL_WINDOWEVENT_CLOSE)});
    // The close request arrives after more events than are held, and it is still seen.
    EXPECT_TRUE(quit_requested(window.data));
    const std::vector<std::string> texts = window.next_frame().second;
    // The frame receives exactly `held_limit` texts: the extra moves and the close request are not
    // among them.
    EXPECT_EQ(texts.size(), window::EventLoop::held_limit);
    const std::string moved = R"({"Window":{"Moved":{"physical_position":[1,2]}}})";
    // Each text is the move's text, so none of them is the close request.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), moved), std::ssize(texts));
}

}  // namespace
}  // namespace tarnwick_lib::medium
