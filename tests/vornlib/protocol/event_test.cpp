/*
 * Tests that event::Event values are written to exact text and read back equal, and that each
 * enumerator of the event enums writes its own name in declared order. The window, device and xr
 * helpers wrap an inner event in the matching alternative of Event. The first test runs a table of
 * event and text pairs through to_string and from_str. The second writes each enumerator from 0 up
 * to its count and compares the names with a fixed list.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vornlib/event.hpp"

namespace {

using namespace vornlib::event;
using vornlib::codec::from_str;
using vornlib::codec::to_string;

// Each helper moves its inner event into the outer alternative, so a table row needs only the
// inner value.
Event window(WindowEvent event) {
    return Event{Event::Window{std::move(event)}};
}
Event device(std::uint64_t id, DeviceEvent event) {
    return Event{Event::Device{id, std::move(event)}};
}
Event xr(XrEvent event) {
    return Event{Event::Xr{std::move(event)}};
}

// Window and Xr events write as {"Window": inner} and {"Xr": inner}, while a Device event is an
// object holding device_id and event. Characters become one-character strings with the writer's
// escaping, so tab stays raw while \r, quote and backslash are escaped. Floats use their shortest
// digits, so 0.1f writes as 0.1. Unit alternatives such as CloseRequested, Added and Middle are
// bare names. Single-value alternatives such as Focused, Other and Normalized map their name to
// the value, and LineDelta maps to an array. An absent force or virtual_keycode is written as
// null.
TEST(Events, AreWrittenExactly) {
    using W = WindowEvent;
    using D = DeviceEvent;
    using X = XrEvent;
    const struct {
        Event event;
        std::string_view text;
    } cases[] = {
        {window({W::Resized{{1280, 720}}}),
         R"({"Window":{"Resized":{"physical_size":[1280,720]}}})"},
        {window({W::Moved{{0, 0}}}), R"({"Window":{"Moved":{"physical_position":[0,0]}}})"},
        {window({W::CloseRequested{}}), R"({"Window":"CloseRequested"})"},
        {window({W::Destroyed{}}), R"({"Window":"Destroyed"})"},
        {window({W::ReceivedCharacter{U'a'}}), R"({"Window":{"ReceivedCharacter":"a"}})"},
        {window({W::ReceivedCharacter{U'\r'}}), R"({"Window":{"ReceivedCharacter":"\r"}})"},
        {window({W::ReceivedCharacter{U'"'}}), R"({"Window":{"ReceivedCharacter":"\""}})"},
        {window({W::ReceivedCharacter{U'\\'}}), R"({"Window":{"ReceivedCharacter":"\\"}})"},
        {window({W::ReceivedCharacter{U'\t'}}), "{\"Window\":{\"ReceivedCharacter\":\"\t\"}}"},
        {window({W::Focused{true}}), R"({"Window":{"Focused":true}})"},
        {window({W::KeyboardInput{0, {17, ElementState::Pressed, VirtualKeyCode::W}, false}}),
         R"({"Window":{"KeyboardInput":{"device_id":0,"input":{"scancode":17,"state":"Pressed","virtual_keycode":"W"},"is_synthetic":false}}})"},
        {window({W::ModifiersChanged{{true, false, false, false}}}),
         R"({"Window":{"ModifiersChanged":{"shift":true,"ctrl":false,"alt":false,"logo":false}}})"},
        {window({W::CursorMoved{0, {640.5, 360}}}),
         R"({"Window":{"CursorMoved":{"device_id":0,"physical_position":[640.5,360]}}})"},
        {window({W::CursorEntered{0}}), R"({"Window":{"CursorEntered":{"device_id":0}}})"},
        {window({W::CursorLeft{4}}), R"({"Window":{"CursorLeft":{"device_id":4}}})"},
        {window({W::MouseWheel{0, {MouseScrollDelta::LineDelta{0, 1}}, TouchPhase::Moved}}),
         R"({"Window":{"MouseWheel":{"device_id":0,"delta":{"LineDelta":[0,1]},"phase":"Moved"}}})"},
        {window({W::MouseInput{0, ElementState::Released, {MouseButton::Other{8}}}}),
         R"({"Window":{"MouseInput":{"device_id":0,"state":"Released","button":{"Other":8}}}})"},
        {window({W::MouseInput{0, ElementState::Pressed, {MouseButton::Middle{}}}}),
         R"({"Window":{"MouseInput":{"device_id":0,"state":"Pressed","button":"Middle"}}})"},
        {window({W::TouchpadPressure{0, 0.5f, 1}}),
         R"({"Window":{"TouchpadPressure":{"device_id":0,"pressure":0.5,"stage":1}}})"},
        {window({W::TouchpadPressure{0, 0.1f, -1}}),
         R"({"Window":{"TouchpadPressure":{"device_id":0,"pressure":0.1,"stage":-1}}})"},
        {window({W::AxisMotion{2, 0, -0.25}}),
         R"({"Window":{"AxisMotion":{"device_id":2,"axis":0,"value":-0.25}}})"},
        {window({W::Touch{
             {1, TouchPhase::Started, {10, 20}, Force{Force::Calibrated{1, 4, std::nullopt}}, 0}}}),
         R"({"Window":{"Touch":{"device_id":1,"phase":"Started","physical_location":[10,20],"force":{"Calibrated":{"force":1,"max_possible_force":4,"altitude_angle":null}},"id":0}}})"},
        {window(
             {W::Touch{{1, TouchPhase::Cancelled, {0.5, 0}, Force{Force::Normalized{0.25}}, 7}}}),
         R"({"Window":{"Touch":{"device_id":1,"phase":"Cancelled","physical_location":[0.5,0],"force":{"Normalized":0.25},"id":7}}})"},
        {window({W::Touch{{1, TouchPhase::Ended, {0, 0}, std::nullopt, 2}}}),
         R"({"Window":{"Touch":{"device_id":1,"phase":"Ended","physical_location":[0,0],"force":null,"id":2}}})"},
        {window({W::ScaleFactorChanged{2, {2560, 1440}}}),
         R"({"Window":{"ScaleFactorChanged":{"scale_factor":2,"new_inner_physical_size":[2560,1440]}}})"},
        {window({W::ScaleFactorChanged{1, {1280, 720}}}),
         R"({"Window":{"ScaleFactorChanged":{"scale_factor":1,"new_inner_physical_size":[1280,720]}}})"},
        {window({W::ThemeChanged{Theme::Dark}}), R"({"Window":{"ThemeChanged":"Dark"}})"},
        {device(0, {D::Added{}}), R"({"Device":{"device_id":0,"event":"Added"}})"},
        {device(0, {D::Removed{}}), R"({"Device":{"device_id":0,"event":"Removed"}})"},
        {device(0, {D::MouseMotion{{1.5, -2}}}),
         R"({"Device":{"device_id":0,"event":{"MouseMotion":{"delta":[1.5,-2]}}}})"},
        {device(0, {D::MouseWheel{{MouseScrollDelta::PixelDelta{{0, -12.5}}}}}),
         R"({"Device":{"device_id":0,"event":{"MouseWheel":{"delta":{"PixelDelta":{"logical_position":[0,-12.5]}}}}}})"},
        {device(1, {D::Motion{3, 0.125}}),
         R"({"Device":{"device_id":1,"event":{"Motion":{"axis":3,"value":0.125}}}})"},
        {device(3, {D::Button{272, ElementState::Pressed}}),
         R"({"Device":{"device_id":3,"event":{"Button":{"button":272,"state":"Pressed"}}}})"},
        {device(0, {D::Key{{1, ElementState::Released, std::nullopt}}}),
         R"({"Device":{"device_id":0,"event":{"Key":{"scancode":1,"state":"Released","virtual_keycode":null}}}})"},
        {device(0, {D::Text{U'é'}}),
         R"({"Device":{"device_id":0,"event":{"Text":{"codepoint":"é"}}}})"},
        {xr({X::EventsLost{3}}), R"({"Xr":{"EventsLost":{"lost_event_count":3}}})"},
        {xr({X::InstanceLossPending{0}}),
         R"({"Xr":{"InstanceLossPending":{"loss_time_nanos":0}}})"},
        {xr({X::SessionStateChanged{XrSessionState::Ready, 1000}}),
         R"({"Xr":{"SessionStateChanged":{"state":"Ready","time_nanos":1000}}})"},
    };
    // Each row is checked in both directions, so an alternative whose written form reads back as a
    // different alternative fails the second comparison.
    for (const auto& [event, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(*to_string(event), text);
        // A Vorn reads them back with the same library.
        EXPECT_EQ(*from_str<Event>(text), event);
    }
}

// Casting 0..count-1 to an enum and writing each value pins both the name and the position of
// every enumerator. Inserting or reordering one enumerator shifts every later name and fails the
// comparison.
TEST(Events, NameEveryEnumeratorInItsOrder) {
    // count is compared with an int loop index. Each written name keeps its quotes and is followed
    // by one space, so the result of names_of is, for example, "\"Pressed\" \"Released\" ".
    auto names_of = [](auto count, auto enumerator) {
        std::string names;
        for (int i = 0; i < count; ++i) {
            names += *to_string(enumerator(i)) + " ";
        }
        return names;
    };
    std::istringstream expected_keys(
        "Key1 Key2 Key3 Key4 Key5 Key6 Key7 Key8 Key9 Key0 A B C D E F G H I J K L M N O "
        "P Q R S T U V W X Y Z Escape F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 F13 F14 F15 "
        "F16 F17 F18 F19 F20 F21 F22 F23 F24 Snapshot Scroll Pause Insert Home Delete "
        "End PageDown PageUp Left Up Right Down Back Return Space Compose Caret Numlock "
        "Numpad0 Numpad1 Numpad2 Numpad3 Numpad4 Numpad5 Numpad6 Numpad7 Numpad8 Numpad9 "
        "AbntC1 AbntC2 Add Apostrophe Apps At Ax Backslash Calculator Capital Colon "
        "Comma Convert Decimal Divide Equals Grave Kana Kanji LAlt LBracket LControl "
        "LShift LWin Mail MediaSelect MediaStop Minus Multiply Mute MyComputer "
        "NavigateForward NavigateBackward NextTrack NoConvert NumpadComma NumpadEnter "
        "NumpadEquals OEM102 Period PlayPause Power PrevTrack RAlt RBracket RControl "
        "RShift RWin Semicolon Slash Sleep Stop Subtract Sysrq Tab Underline Unlabeled "
        "VolumeDown VolumeUp Wake WebBack WebFavorites WebForward WebHome WebRefresh "
        "WebSearch WebStop Yen Copy Paste Cut");
    std::string expected;
    // Splitting the list on whitespace and wrapping each word as "\"name\" " gives the same layout
    // that names_of produces.
    for (std::string name; expected_keys >> name;) {
        expected += "\"" + name + "\" ";
    }
    EXPECT_EQ(names_of(161, [](int i) { return static_cast<VirtualKeyCode>(i); }), expected);
    // 161 is one past the last named key, so writing it must fail rather than produce a name.
    EXPECT_FALSE(to_string(static_cast<VirtualKeyCode>(161)).ok());
    EXPECT_EQ(
        names_of(9, [](int i) { return static_cast<XrSessionState>(i); }),
        R"("Unknown" "Idle" "Ready" "Synchronized" "Visible" "Focused" "Stopping" "LossPending" "Exiting" )");
    EXPECT_EQ(names_of(4, [](int i) { return static_cast<TouchPhase>(i); }),
              R"("Started" "Moved" "Ended" "Cancelled" )");
    EXPECT_EQ(names_of(2, [](int i) { return static_cast<ElementState>(i); }),
              R"("Pressed" "Released" )");
    EXPECT_EQ(names_of(2, [](int i) { return static_cast<Theme>(i); }), R"("Light" "Dark" )");
}

}  // namespace
