/*
 * Maps the window library's key codes to the protocol's virtual key names. It uses a constant
 * table of SDL key code and name pairs, which is copied and sorted by code at compile time so that
 * each lookup is a binary search. protocol_key casts the key code to SDL_Keycode, searches the
 * sorted copy, and returns the paired name or nothing. Compile-time checks make sure that the key
 * codes the host names for itself equal SDL's codes.
 */
#include "window/virtual_key_codes.hpp"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tarnwick_lib::window {

namespace {

using Key = vornlib::event::VirtualKeyCode;

// SDL's key codes follow the keyboard layout: a key that types a character has that character's
// code, every other key a code made from its position. The protocol's names follow the layout in
// the same way (the key that types "a" is A), so the codes map one to one. Keys the protocol has no
// name for in SDL's terms (Compose, AbntC1, AbntC2, Ax, Kanji, NavigateForward, NavigateBackward,
// Unlabeled, Wake) never come.
constexpr std::pair<SDL_Keycode, Key> keys[] = {
    {SDLK_1, Key::Key1}, {SDLK_2, Key::Key2}, {SDLK_3, Key::Key3}, {SDLK_4, Key::Key4},
    {SDLK_5, Key::Key5}, {SDLK_6, Key::Key6}, {SDLK_7, Key::Key7}, {SDLK_8, Key::Key8},
    {SDLK_9, Key::Key9}, {SDLK_0, Key::Key0},
    {SDLK_a, Key::A}, {SDLK_b, Key::B}, {SDLK_c, Key::C}, {SDLK_d, Key::D}, {SDLK_e, Key::E},
    {SDLK_f, Key::F}, {SDLK_g, Key::G}, {SDLK_h, Key::H}, {SDLK_i, Key::I}, {SDLK_j, Key::J},
    {SDLK_k, Key::K}, {SDLK_l, Key::L}, {SDLK_m, Key::M}, {SDLK_n, Key::N}, {SDLK_o, Key::O},
    {SDLK_p, Key::P}, {SDLK_q, Key::Q}, {SDLK_r, Key::R}, {SDLK_s, Key::S}, {SDLK_t, Key::T},
    {SDLK_u, Key::U}, {SDLK_v, Key::V}, {SDLK_w, Key::W}, {SDLK_x, Key::X}, {SDLK_y, Key::Y},
    {SDLK_z, Key::Z},
    {SDLK_ESCAPE, Key::Escape},
    {SDLK_F1, Key::F1}, {SDLK_F2, Key::F2}, {SDLK_F3, Key::F3}, {SDLK_F4, Key::F4},
    {SDLK_F5, Key::F5}, {SDLK_F6, Key::F6}, {SDLK_F7, Key::F7}, {SDLK_F8, Key::F8},
    {SDLK_F9, Key::F9}, {SDLK_F10, Key::F10}, {SDLK_F11, Key::F11}, {SDLK_F12, Key::F12},
    {SDLK_F13, Key::F13}, {SDLK_F14, Key::F14}, {SDLK_F15, Key::F15}, {SDLK_F16, Key::F16},
    {SDLK_F17, Key::F17}, {SDLK_F18, Key::F18}, {SDLK_F19, Key::F19}, {SDLK_F20, Key::F20},
    {SDLK_F21, Key::F21}, {SDLK_F22, Key::F22}, {SDLK_F23, Key::F23}, {SDLK_F24, Key::F24},
    {SDLK_PRINTSCREEN, Key::Snapshot}, {SDLK_SCROLLLOCK, Key::Scroll}, {SDLK_PAUSE, Key::Pause},
    {SDLK_INSERT, Key::Insert}, {SDLK_HOME, Key::Home}, {SDLK_DELETE, Key::Delete},
    {SDLK_END, Key::End}, {SDLK_PAGEDOWN, Key::PageDown}, {SDLK_PAGEUP, Key::PageUp},
    {SDLK_LEFT, Key::Left}, {SDLK_UP, Key::Up}, {SDLK_RIGHT, Key::Right}, {SDLK_DOWN, Key::Down},
    {SDLK_BACKSPACE, Key::Back}, {SDLK_RETURN, Key::Return}, {SDLK_SPACE, Key::Space},
    {SDLK_CARET, Key::Caret}, {SDLK_NUMLOCKCLEAR, Key::Numlock},
    {SDLK_KP_0, Key::Numpad0}, {SDLK_KP_1, Key::Numpad1}, {SDLK_KP_2, Key::Numpad2},
    {SDLK_KP_3, Key::Numpad3}, {SDLK_KP_4, Key::Numpad4}, {SDLK_KP_5, Key::Numpad5},
    {SDLK_KP_6, Key::Numpad6}, {SDLK_KP_7, Key::Numpad7}, {SDLK_KP_8, Key::Numpad8},
    {SDLK_KP_9, Key::Numpad9},
    {SDLK_KP_PLUS, Key::Add}, {SDLK_QUOTE, Key::Apostrophe}, {SDLK_APPLICATION, Key::Apps},
    {SDLK_AT, Key::At}, {SDLK_BACKSLASH, Key::Backslash}, {SDLK_CALCULATOR, Key::Calculator},
    {SDLK_CAPSLOCK, Key::Capital}, {SDLK_COLON, Key::Colon}, {SDLK_COMMA, Key::Comma},
    {SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_INTERNATIONAL4), Key::Convert},
    {SDLK_KP_PERIOD, Key::Decimal}, {SDLK_KP_DIVIDE, Key::Divide}, {SDLK_EQUALS, Key::Equals},
    {SDLK_BACKQUOTE, Key::Grave},
    {SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_INTERNATIONAL2), Key::Kana},
    {SDLK_LALT, Key::LAlt}, {SDLK_LEFTBRACKET, Key::LBracket}, {SDLK_LCTRL, Key::LControl},
    {SDLK_LSHIFT, Key::LShift}, {SDLK_LGUI, Key::LWin}, {SDLK_MAIL, Key::Mail},
    {SDLK_MEDIASELECT, Key::MediaSelect}, {SDLK_AUDIOSTOP, Key::MediaStop},
    {SDLK_MINUS, Key::Minus}, {SDLK_KP_MULTIPLY, Key::Multiply}, {SDLK_AUDIOMUTE, Key::Mute},
    {SDLK_MUTE, Key::Mute}, {SDLK_COMPUTER, Key::MyComputer}, {SDLK_AUDIONEXT, Key::NextTrack},
    {SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_INTERNATIONAL5), Key::NoConvert},
    {SDLK_KP_COMMA, Key::NumpadComma}, {SDLK_KP_ENTER, Key::NumpadEnter},
    {SDLK_KP_EQUALS, Key::NumpadEquals}, {SDLK_LESS, Key::OEM102}, {SDLK_PERIOD, Key::Period},
    {SDLK_AUDIOPLAY, Key::PlayPause}, {SDLK_POWER, Key::Power}, {SDLK_AUDIOPREV, Key::PrevTrack},
    {SDLK_RALT, Key::RAlt}, {SDLK_RIGHTBRACKET, Key::RBracket}, {SDLK_RCTRL, Key::RControl},
    {SDLK_RSHIFT, Key::RShift}, {SDLK_RGUI, Key::RWin}, {SDLK_SEMICOLON, Key::Semicolon},
    {SDLK_SLASH, Key::Slash}, {SDLK_SLEEP, Key::Sleep}, {SDLK_STOP, Key::Stop},
    {SDLK_KP_MINUS, Key::Subtract}, {SDLK_SYSREQ, Key::Sysrq}, {SDLK_TAB, Key::Tab},
    {SDLK_UNDERSCORE, Key::Underline}, {SDLK_VOLUMEDOWN, Key::VolumeDown},
    {SDLK_VOLUMEUP, Key::VolumeUp}, {SDLK_AC_BACK, Key::WebBack},
    {SDLK_AC_BOOKMARKS, Key::WebFavorites}, {SDLK_AC_FORWARD, Key::WebForward},
    {SDLK_AC_HOME, Key::WebHome}, {SDLK_AC_REFRESH, Key::WebRefresh},
    {SDLK_AC_SEARCH, Key::WebSearch}, {SDLK_AC_STOP, Key::WebStop},
    {0xA5 /* the yen sign */, Key::Yen}, {SDLK_COPY, Key::Copy}, {SDLK_PASTE, Key::Paste},
    {SDLK_CUT, Key::Cut},
};

// The table is written in reading order, not code order. Sorting a constexpr copy once at compile
// time lets protocol_key use lower_bound with no runtime sort and no map to build.
constexpr auto sorted_keys = [] {
    // The array is value-initialised so that it is a valid constant before std::copy fills it. Its
    // size follows the table, so adding a pair needs no other change.
    std::array<std::pair<SDL_Keycode, Key>, std::size(keys)> sorted{};
    std::copy(std::begin(keys), std::end(keys), sorted.begin());
    // Only the codes are compared and each name moves with its code. The comparator must agree
    // with the one protocol_key passes to lower_bound, or the search would miss entries.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return sorted;
}();

// The keys the host itself reacts to are named outside the window library by their key codes.
static_assert(escape_key == static_cast<KeyCode>(SDLK_ESCAPE));
// If SDL's code for Escape or left Alt ever differed from the constant the host uses, the build
// would fail here instead of the key going unrecognised at run time.
static_assert(left_alt_key == static_cast<KeyCode>(SDLK_LALT));

}  // namespace

// Returns nullopt for any code not in the table. Example: SDLK_a finds its entry and yields A. A
// code that falls between two listed codes makes lower_bound stop at the next larger entry, whose
// code differs, so nullopt is returned.
std::optional<Key> protocol_key(KeyCode key) {
    // KeyCode carries SDL's key codes unchanged, so this cast is the whole conversion.
    const auto code = static_cast<SDL_Keycode>(key);
    // lower_bound calls the comparator as (entry, value) and yields the first entry whose code is
    // not less than `code`.
    const auto found = std::lower_bound(
        sorted_keys.begin(), sorted_keys.end(), code,
        [](const std::pair<SDL_Keycode, Key>& entry, SDL_Keycode k) { return entry.first < k; });
    // Both tests are needed. Reaching end means `code` is above every listed code, and a different
    // code at `found` means `code` lies between entries.
    if (found == sorted_keys.end() || found->first != code) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace tarnwick_lib::window
