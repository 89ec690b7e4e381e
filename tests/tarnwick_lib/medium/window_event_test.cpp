// The window medium's handling of the window library's events: commands, held keys and buttons,
// mouse-look and the protocol events it forwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <string>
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

constexpr DeviceId keyboard{DeviceId::Kind::Keyboard, 0};
constexpr DeviceId mouse{DeviceId::Kind::Mouse, 0};

window::KeyCode key(SDL_Keycode code) {
    return static_cast<window::KeyCode>(code);
}
template <class Kind>
window::Event on_window(Kind kind) {
    return {window::Event::Window{1, W{std::move(kind)}}};
}
window::Event key_event(SDL_Keycode code, ElementState state, bool synthetic = false) {
    return on_window(W::KeyboardInput{keyboard, {0, state, key(code)}, synthetic});
}
template <class Kind>
window::Event raw(Kind kind) {
    return {window::Event::Device{mouse, D{std::move(kind)}}};
}

class WindowEvents : public ::testing::Test {
  protected:
    /// Handles `events` as one pump would; returns the control flow it ends with.
    window::ControlFlow handle(const std::vector<window::Event>& events) {
        window::ControlFlow control = window::ControlFlow::Poll;
        for (const window::Event& event : events) {
            handle_window_event(event, control, state);
        }
        return control;
    }
    std::vector<HandleEventsCommand> commands_list() const {
        return {commands.begin(), commands.end()};
    }
    std::vector<std::string> sent() {
        std::vector<std::string> texts;
        while (auto event = channel.second.try_receive()) {
            texts.push_back(vornlib::codec::to_string(*event).value());
        }
        return texts;
    }

    std::pair<vm::event::EventSender, vm::event::EventReceiver> channel = vm::event::event_channel();
    WindowMediumData window;
    vm::event::DeviceStore devices;
    brisolet::HandleEventsCommands commands;
    WindowEventState state{window, devices, channel.first, commands};
};

TEST_F(WindowEvents, EndTheirPumpWhenAllAreDelivered) {
    EXPECT_EQ(handle({on_window(W::Focused{true})}), window::ControlFlow::Poll);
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

TEST_P(Commands, ArePushedInOrder) {
    handle(GetParam().events);
    EXPECT_EQ(commands_list(), GetParam().commands);
}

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
    ASSERT_TRUE(window.mouse_look);
    handle({key_event(SDLK_LALT, ElementState::Pressed)});
    EXPECT_TRUE(window.mouse_look);
    handle({key_event(SDLK_LALT, ElementState::Released)});
    EXPECT_FALSE(window.mouse_look);

    // Off: raw motion neither turns nor centres, yet reaches the Vorns.
    sent();
    handle({raw(D::Motion{0, 3}), raw(D::MouseMotion{3, 0})});
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(state.cursor_x, 0.0);
    EXPECT_EQ(sent().size(), 2u);

    handle({key_event(SDLK_LALT, ElementState::Pressed), key_event(SDLK_LALT, ElementState::Released)});
    EXPECT_TRUE(window.mouse_look);
}

TEST_F(WindowEvents, GatherRawMotionOnAxesZeroAndOne) {
    handle({raw(D::Motion{0, 3.0}), raw(D::Motion{1, -2.0}), raw(D::Motion{0, 4.5}),
            raw(D::Motion{2, 100.0})});
    EXPECT_EQ(state.cursor_x, 7.5);
    EXPECT_EQ(state.cursor_y, -2.0);
}

}  // namespace
}  // namespace tarnwick_lib::medium
