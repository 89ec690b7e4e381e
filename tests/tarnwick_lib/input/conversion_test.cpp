// The window library's events as the protocol carries them, and the numbering of devices.

#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <set>
#include <string>
#include <vector>

#include "tarnwick_lib/vm/event.hpp"
#include "vornlib/codec.hpp"
#include "vornlib/event.hpp"

namespace tarnwick_lib::vm::event {
namespace {

using window::DeviceId;
using W = window::WindowEvent;
using D = window::DeviceEvent;

// Device numbers in the text come from DeviceStore in order of first appearance, not from these
// ids, so a fresh store numbers the first device 0.
constexpr DeviceId keyboard{DeviceId::Kind::Keyboard, 0};
constexpr DeviceId mouse{DeviceId::Kind::Mouse, 0};

template <class Kind>
window::Event on_window(Kind kind) {
    // The window id 1 does not appear in any expected text.
    return {window::Event::Window{1, W{std::move(kind)}}};
}
template <class Kind>
window::Event on_device(DeviceId device, Kind kind) {
    return {window::Event::Device{device, D{std::move(kind)}}};
}
// Casts an SDL keycode into the window library's KeyCode, so SDL's constants can name keys.
window::KeyCode key(SDL_Keycode code) {
    return static_cast<window::KeyCode>(code);
}

/// The text a Vorn receives for `event`, or "none"; `devices` numbers the devices.
std::string text_of(const window::Event& event, DeviceStore& devices) {
    // An empty result means the event is not passed on and reads as "none". value() takes the
    // encoding to succeed.
    const auto converted = into_with_device_store(event, devices);
    return converted ? vornlib::codec::to_string(*converted).value() : "none";
}

struct Case {
    const char* what;
    window::Event event;
    std::string text;
    // Lets gtest name a failing case by `what` instead of dumping the event.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }
};

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, GivesTheProtocolText) {
    // A fresh store per case, so every device in the cases is numbered 0.
    DeviceStore devices;
    EXPECT_EQ(text_of(GetParam().event, devices), GetParam().text);
}

// Cases to note: Moved{-20, 35} sends x as 0, file drop and hover events and MainEventsCleared
// send nothing, MouseButton{4} is sent as Other 8, SDLK_KP_HEXADECIMAL gives a null
// virtual_keycode, and touch device 9 still appears as device 0.
INSTANTIATE_TEST_SUITE_P(
    Events, Conversion,
    ::testing::Values(
        Case{"resize", on_window(W::Resized{1280, 720}),
             R"({"Window":{"Resized":{"physical_size":[1280,720]}}})"},
        Case{"move left of the screen", on_window(W::Moved{-20, 35}),
             R"({"Window":{"Moved":{"physical_position":[0,35]}}})"},
        Case{"move", on_window(W::Moved{100, 200}),
             R"({"Window":{"Moved":{"physical_position":[100,200]}}})"},
        Case{"close", on_window(W::CloseRequested{}), R"({"Window":"CloseRequested"})"},
        Case{"destroyed", on_window(W::Destroyed{}), R"({"Window":"Destroyed"})"},
        Case{"dropped file", on_window(W::DroppedFile{"/tmp/x"}), "none"},
        Case{"hovered file", on_window(W::HoveredFile{"/tmp/x"}), "none"},
        Case{"hover cancelled", on_window(W::HoveredFileCancelled{}), "none"},
        Case{"end of the pump", {window::Event::MainEventsCleared{}}, "none"},
        Case{"carriage return", on_window(W::ReceivedCharacter{U'\r'}),
             R"({"Window":{"ReceivedCharacter":"\r"}})"},
        Case{"focus", on_window(W::Focused{true}), R"({"Window":{"Focused":true}})"},
        Case{"key W", on_window(W::KeyboardInput{keyboard, {17, window::ElementState::Pressed, key(SDLK_w)}, false}),
             R"({"Window":{"KeyboardInput":{"device_id":0,"input":{"scancode":17,"state":"Pressed","virtual_keycode":"W"},"is_synthetic":false}}})"},
        Case{"synthetic key release", on_window(W::KeyboardInput{keyboard, {1, window::ElementState::Released, key(SDLK_ESCAPE)}, true}),
             R"({"Window":{"KeyboardInput":{"device_id":0,"input":{"scancode":1,"state":"Released","virtual_keycode":"Escape"},"is_synthetic":true}}})"},
        Case{"key without a name", on_window(W::KeyboardInput{keyboard, {240, window::ElementState::Pressed, key(SDLK_KP_HEXADECIMAL)}, false}),
             R"({"Window":{"KeyboardInput":{"device_id":0,"input":{"scancode":240,"state":"Pressed","virtual_keycode":null},"is_synthetic":false}}})"},
        Case{"modifiers", on_window(W::ModifiersChanged{{true, false, false, false}}),
             R"({"Window":{"ModifiersChanged":{"shift":true,"ctrl":false,"alt":false,"logo":false}}})"},
        Case{"cursor", on_window(W::CursorMoved{mouse, 640.5, 360}),
             R"({"Window":{"CursorMoved":{"device_id":0,"physical_position":[640.5,360]}}})"},
        Case{"cursor entered", on_window(W::CursorEntered{mouse}),
             R"({"Window":{"CursorEntered":{"device_id":0}}})"},
        Case{"cursor left", on_window(W::CursorLeft{mouse}),
             R"({"Window":{"CursorLeft":{"device_id":0}}})"},
        Case{"wheel", on_window(W::MouseWheel{mouse, {window::MouseScrollDelta::LineDelta{0, 1}}, window::TouchPhase::Moved}),
             R"({"Window":{"MouseWheel":{"device_id":0,"delta":{"LineDelta":[0,1]},"phase":"Moved"}}})"},
        Case{"left button", on_window(W::MouseInput{mouse, window::ElementState::Pressed, window::MouseButton{1}}),
             R"({"Window":{"MouseInput":{"device_id":0,"state":"Pressed","button":"Left"}}})"},
        Case{"middle button", on_window(W::MouseInput{mouse, window::ElementState::Pressed, window::MouseButton{2}}),
             R"({"Window":{"MouseInput":{"device_id":0,"state":"Pressed","button":"Middle"}}})"},
        Case{"right button", on_window(W::MouseInput{mouse, window::ElementState::Pressed, window::MouseButton{3}}),
             R"({"Window":{"MouseInput":{"device_id":0,"state":"Pressed","button":"Right"}}})"},
        Case{"side button", on_window(W::MouseInput{mouse, window::ElementState::Released, window::MouseButton{4}}),
             R"({"Window":{"MouseInput":{"device_id":0,"state":"Released","button":{"Other":8}}}})"},
        Case{"touchpad pressure", on_window(W::TouchpadPressure{mouse, 0.5f, 1}),
             R"({"Window":{"TouchpadPressure":{"device_id":0,"pressure":0.5,"stage":1}}})"},
        Case{"axis motion", on_window(W::AxisMotion{mouse, 0, -0.25}),
             R"({"Window":{"AxisMotion":{"device_id":0,"axis":0,"value":-0.25}}})"},
        Case{"touch", on_window(W::Touch{{DeviceId::Kind::Touch, 9}, window::TouchPhase::Started, 10, 20, window::Force{window::Force::Calibrated{1, 4, std::nullopt}}, 0}),
             R"({"Window":{"Touch":{"device_id":0,"phase":"Started","physical_location":[10,20],"force":{"Calibrated":{"force":1,"max_possible_force":4,"altitude_angle":null}},"id":0}}})"},
        Case{"touch with a normalised force", on_window(W::Touch{{DeviceId::Kind::Touch, 9}, window::TouchPhase::Ended, 1.5, 2, window::Force{window::Force::Normalized{0.25}}, 3}),
             R"({"Window":{"Touch":{"device_id":0,"phase":"Ended","physical_location":[1.5,2],"force":{"Normalized":0.25},"id":3}}})"},
        Case{"scale factor", on_window(W::ScaleFactorChanged{2, 2560, 1440}),
             R"({"Window":{"ScaleFactorChanged":{"scale_factor":2,"new_inner_physical_size":[2560,1440]}}})"},
        Case{"theme", on_window(W::ThemeChanged{window::Theme::Dark}), R"({"Window":{"ThemeChanged":"Dark"}})"},
        Case{"device added", on_device(mouse, D::Added{}), R"({"Device":{"device_id":0,"event":"Added"}})"},
        Case{"device removed", on_device(mouse, D::Removed{}), R"({"Device":{"device_id":0,"event":"Removed"}})"},
        Case{"raw motion", on_device(mouse, D::MouseMotion{1.5, -2}),
             R"({"Device":{"device_id":0,"event":{"MouseMotion":{"delta":[1.5,-2]}}}})"},
        Case{"raw wheel", on_device(mouse, D::MouseWheel{{window::MouseScrollDelta::PixelDelta{0, -12.5}}}),
             R"({"Device":{"device_id":0,"event":{"MouseWheel":{"delta":{"PixelDelta":{"logical_position":[0,-12.5]}}}}}})"},
        Case{"raw axis", on_device(mouse, D::Motion{1, 3}),
             R"({"Device":{"device_id":0,"event":{"Motion":{"axis":1,"value":3}}}})"},
        Case{"raw button", on_device(mouse, D::Button{272, window::ElementState::Pressed}),
             R"({"Device":{"device_id":0,"event":{"Button":{"button":272,"state":"Pressed"}}}})"},
        Case{"raw key without a name", on_device(keyboard, D::Key{{1, window::ElementState::Released, std::nullopt}}),
             R"({"Device":{"device_id":0,"event":{"Key":{"scancode":1,"state":"Released","virtual_keycode":null}}}})"},
        Case{"raw text", on_device(keyboard, D::Text{U'é'}),
             R"({"Device":{"device_id":0,"event":{"Text":{"codepoint":"é"}}}})"}));

// A KeyCode alone converts to its quoted name. Two codes may share a name (AUDIOMUTE and MUTE are
// both "Mute"), and SDLK_PLUS has no name, so it converts to nothing.
TEST(KeyNames, FollowTheKeyCodes) {
    DeviceStore devices;
    const std::vector<std::pair<SDL_Keycode, std::string>> names = {
        {SDLK_w, "W"},          {SDLK_0, "Key0"},        {SDLK_ESCAPE, "Escape"},
        {SDLK_F24, "F24"},      {SDLK_BACKSPACE, "Back"}, {SDLK_KP_ENTER, "NumpadEnter"},
        {SDLK_LALT, "LAlt"},    {SDLK_RGUI, "RWin"},      {SDLK_QUOTE, "Apostrophe"},
        {SDLK_AUDIOMUTE, "Mute"}, {SDLK_MUTE, "Mute"},    {SDLK_LESS, "OEM102"},
        {SDLK_AC_STOP, "WebStop"}, {SDLK_CUT, "Cut"},     {0xA5, "Yen"},
        {SDLK_CAPSLOCK, "Capital"}, {SDLK_PRINTSCREEN, "Snapshot"}, {SDLK_RETURN, "Return"},
        {SDLK_KP_PERIOD, "Decimal"},
    };
    for (const auto& [code, name] : names) {
        const auto converted = into_with_device_store(key(code), devices);
        ASSERT_TRUE(converted) << name;
        EXPECT_EQ(vornlib::codec::to_string(*converted).value(), "\"" + name + "\"");
    }
    EXPECT_FALSE(into_with_device_store(key(SDLK_PLUS), devices));
}

// Every name sent while converting the whole code range must equal the set of VirtualKeyCode
// variants minus the nine below, so no name goes missing and no code makes a name outside the
// protocol.
TEST(KeyNames, NameEveryKeyTheWindowLibraryCanReportButNine) {
    // Key codes are the code points of the characters keys type, and the others are made from
    // the keys' positions.
    DeviceStore devices;
    std::set<std::string> sent;
    const auto convert = [&](SDL_Keycode code) {
        if (const auto converted = into_with_device_store(key(code), devices)) {
            sent.insert(vornlib::codec::to_string(*converted).value());
        }
    };
    // 0x10FFFF is the highest Unicode code point, so every character keycode is tried.
    for (SDL_Keycode code = 0; code <= 0x10FFFF; ++code) {
        convert(code);
    }
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        // SDL_SCANCODE_TO_KEYCODE yields the keycodes of keys that type no character.
        convert(SDL_SCANCODE_TO_KEYCODE(static_cast<SDL_Scancode>(scancode)));
    }
    const std::set<std::string> never_sent = {
        "Compose", "AbntC1", "AbntC2", "Ax", "Kanji", "NavigateForward", "NavigateBackward",
        "Unlabeled", "Wake"};
    std::set<std::string> expected;
    // The expected names come from the codec's description of VirtualKeyCode, so this test follows
    // the protocol's own list.
    const vornlib::codec::Shape& names = vornlib::codec::shape_of<vornlib::event::VirtualKeyCode>;
    for (std::size_t v = 0; v < names.variant_count; ++v) {
        if (!never_sent.contains(std::string(names.variants[v].name))) {
            expected.insert("\"" + std::string(names.variants[v].name) + "\"");
        }
    }
    EXPECT_EQ(sent, expected);
}

// Mouse is seen first and becomes 0, and stays 0 in the later window event; keyboard becomes 1.
// register_device returns a known device's number, or the next free one for a new device: touch 5
// gets 2.
TEST(DeviceStore, NumbersDevicesInTheOrderTheyAppearInWindowAndDeviceEvents) {
    DeviceStore devices;
    const DeviceId touch{DeviceId::Kind::Touch, 5};
    EXPECT_EQ(text_of(on_device(mouse, D::MouseMotion{1, 0}), devices),
              R"({"Device":{"device_id":0,"event":{"MouseMotion":{"delta":[1,0]}}}})");
    EXPECT_EQ(text_of(on_window(W::CursorLeft{mouse}), devices),
              R"({"Window":{"CursorLeft":{"device_id":0}}})");
    EXPECT_EQ(text_of(on_device(keyboard, D::Added{}), devices),
              R"({"Device":{"device_id":1,"event":"Added"}})");
    EXPECT_EQ(devices.register_device(touch), 2u);
    EXPECT_EQ(devices.register_device(keyboard), 1u);
    EXPECT_EQ(devices.register_device(mouse), 0u);
    // A mouse and a touch device with the same number are different devices.
    EXPECT_EQ(devices.register_device({DeviceId::Kind::Touch, 0}), 3u);
}

// Sample values: 2.5 rounds to 3 and 2.49 to 2; -0.5 rounds to -1, and it and -20 are held at 0.
// 4294967294.6 rounds to 4294967295, the uint32 maximum, and 1e300 is held there too.
TEST(PixelRule, RoundsHalvesAwayFromZeroAndHoldsToTheRange) {
    EXPECT_EQ(to_pixel(2.5), 3u);
    EXPECT_EQ(to_pixel(2.49), 2u);
    EXPECT_EQ(to_pixel(-0.5), 0u);
    EXPECT_EQ(to_pixel(-20), 0u);
    EXPECT_EQ(to_pixel(4294967294.6), 4294967295u);
    EXPECT_EQ(to_pixel(1e300), 4294967295u);
}

}  // namespace
}  // namespace tarnwick_lib::vm::event
