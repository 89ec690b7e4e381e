/*
 * Builds the fixed sample data that the protocol benchmarks time. It makes random events and
 * entity commands from fixed seeds, keeping each value beside the codec's text of it, and it makes
 * base64 text from random bits, bare or wrapped in a ModelCreate command. small_texts draws an
 * event and then a command from one generator in turn, so adding or removing any draw in any_event
 * or any_command shifts every later value. Arguments drawn inside braced initialisers are
 * evaluated left to right, which keeps the sequence the same on every compiler.
 */
#pragma once

// The texts that the protocol benchmarks measure: many small events and entity commands, as the
// host and a Vorn exchange them every frame, and one model command with a large payload.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "brisolet_math/matrix.hpp"
#include "vornlib/codec.hpp"
#include "vornlib/command.hpp"
#include "vornlib/event.hpp"

namespace bench_texts {

// Index i of event_texts is the codec text of events[i], and the same holds for the commands;
// bytes is the sum of the sizes of all texts in both text vectors.
struct Small {
    std::vector<vornlib::event::Event> events;
    std::vector<vornlib::Command> commands;
    std::vector<std::string> event_texts;
    std::vector<std::string> command_texts;
    std::size_t bytes = 0;
};

// Picks one of eight variants with random() % 8, which is exactly uniform on a 64-bit draw; the
// default branch takes remainder 7.
inline vornlib::event::Event any_event(std::mt19937_64& random) {
    using namespace vornlib::event;
    using W = WindowEvent;
    // Used for window coordinates in [0, 1920) and, once scaled down, for device motion.
    std::uniform_real_distribution<double> position(0, 1920);
    auto window = [](WindowEvent event) { return Event{Event::Window{std::move(event)}}; };
    switch (random() % 8) {
        case 0:
            return window({W::CursorMoved{0, {position(random), position(random)}}});
        case 1:
            // The scancode is below 128, and the key code is drawn from 0 to 160.
            return window({W::KeyboardInput{
                0,
                {static_cast<std::uint32_t>(random() % 128), ElementState::Pressed,
                 static_cast<VirtualKeyCode>(random() % 161)},
                false}});
        case 2:
            return window(
                {W::MouseWheel{0, {MouseScrollDelta::LineDelta{0, -1}}, TouchPhase::Moved}});
        case 3:
            return window({W::MouseInput{0, ElementState::Released, {MouseButton::Left{}}}});
        case 4:
            // Device 1 with motion in [0, 19.2) on x and its negation on y, from the 1920 range
            // divided by 100.
            return Event{Event::Device{
                1, {DeviceEvent::MouseMotion{{position(random) / 100, -position(random) / 100}}}}};
        case 5:
            return window({W::Touch{{2,
                                     TouchPhase::Moved,
                                     {position(random), position(random)},
                                     Force{Force::Normalized{0.5}},
                                     random() % 10}}});
        case 6:
            return Event{Event::Xr{{XrEvent::SessionStateChanged{
                XrSessionState::Focused, static_cast<std::int64_t>(random() >> 20)}}}};
        default:
            // One of 'a' through 'z'.
            return window({W::ReceivedCharacter{U'a' + static_cast<char32_t>(random() % 26)}});
    }
}

// Both id (below 100000) and entity (below 1000) are drawn before the variant, even for variants
// that ignore them, so each call uses at least three draws whichever case is taken.
inline vornlib::Command any_command(std::mt19937_64& random) {
    using K = vornlib::CommandKind;
    std::uniform_real_distribution<float> coordinate(-10, 10);
    const std::uint64_t id = random() % 100000;
    const std::uint64_t entity = random() % 1000;
    switch (random() % 6) {
        case 0:
            return {id, {K::EntityCreate{}}};
        case 1:
            return {id, {K::EntityParentSet{entity, random() % 1000}}};
        case 2:
            return {id, {K::EntityModelSet{entity, random() % 4}}};
        case 3: {
            // Yaw in [-10, 10) radians, with a translation on each axis in the same range.
            brisolet_math::Mat4 transform = brisolet_math::Mat4::rotation_yaw(coordinate(random));
            transform.columns[3] = {coordinate(random), coordinate(random), coordinate(random), 1};
            return {id, {K::EntityTransformSet{entity, transform}}};
        }
        case 4:
            // A ray starting 1.6 units up at a random x and z, pointing along negative z.
            return {id, {K::RayTrace{{coordinate(random), 1.6f, coordinate(random)}, {0, 0, -1}}}};
        default:
            return {id, {K::GetViewOrientation{}}};
    }
}

/// `count` texts, half events and half commands.
inline Small small_texts(std::size_t count) {
    Small small;
    std::mt19937_64 random(42);
    // Only count / 2 pairs are made, so an odd count loses one text: count 5 gives 2 events and 2
    // commands.
    for (std::size_t i = 0; i < count / 2; ++i) {
        small.events.push_back(any_event(random));
        small.event_texts.push_back(*vornlib::codec::to_string(small.events.back()));
        small.commands.push_back(any_command(random));
        small.command_texts.push_back(*vornlib::codec::to_string(small.commands.back()));
        small.bytes += small.event_texts.back().size() + small.command_texts.back().size();
    }
    return small;
}

/// Base64 text of `size` random bytes.
inline std::string base64_payload(std::size_t size) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937_64 random(1);
    std::string text;
    // Reserves the exact output length: 4 characters for every started group of 3 bytes, so size 4
    // gives 8.
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        // Each group of three bytes is taken as 24 random bits, turned straight into characters;
        // the bytes themselves are never stored.
        const std::uint32_t bits = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
        // The bytes left in this group: 3 except possibly in the last group.
        const std::size_t n = std::min<std::size_t>(3, size - i);
        for (std::size_t k = 0; k < 4; ++k) {
            // A group of n bytes gives n + 1 characters and pads the rest with '='. For size 4
            // that is "xxxx" and then "xx==".
            text += k <= n ? alphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return text;
}

/// A ModelCreate command whose payload text is `text_size` bytes of base64.
inline std::string model_create_text(std::size_t text_size) {
    // text_size / 4 * 3 bytes encode to text_size characters when text_size is a multiple of 4 (8
    // MiB gives 6,291,456 bytes). Otherwise the size is rounded down, so 10 gives 6 bytes and 8
    // characters.
    const vornlib::Command command{
        1, {vornlib::CommandKind::ModelCreate{{base64_payload(text_size / 4 * 3)}}}};
    // The whole command text is returned, so it is longer than text_size by the command's own
    // framing around the payload.
    return *vornlib::codec::to_string(command);
}

}  // namespace bench_texts
