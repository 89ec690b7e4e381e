#include "window/sdl_translation.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "window/linux_key_codes.hpp"

// Which SDL event feeds which kind of window-library event:
//
//   SDL_WINDOWEVENT_SIZE_CHANGED   window Resized. SDL reports one resize twice, as SIZE_CHANGED
//                                  and (for a resize from outside) RESIZED: only SIZE_CHANGED,
//                                  which comes for every change of size, is used.
//   SDL_WINDOWEVENT_MOVED          window Moved
//   SDL_WINDOWEVENT_CLOSE          window CloseRequested
//   SDL_WINDOWEVENT_FOCUS_*        window Focused
//   SDL_WINDOWEVENT_ENTER, _LEAVE  window CursorEntered, CursorLeft (of the system mouse)
//   SDL_KEYDOWN, SDL_KEYUP         device Key (not for key repeats: the device repeats nothing;
//                                  not for the releases SDL makes up when the window loses the
//                                  focus: the device released nothing), window KeyboardInput
//                                  (repeats included, as further presses; those made-up releases
//                                  marked synthetic, see released_for_focus_loss),
//                                  window ModifiersChanged when the modifier keys held change
//                                  (SDL has no event of its own for that), and window
//                                  ReceivedCharacter for the keys whose character SDL's text
//                                  input leaves out: Return and keypad Enter "\r", Backspace
//                                  "\b", Tab "\t", Escape "\x1b", Delete "\x7f"
//   SDL_TEXTINPUT                  window ReceivedCharacter, one per character
//   SDL_MOUSEMOTION                device Motion on axis 0 and 1 and MouseMotion, when the device
//                                  moved (see device_motion), then window CursorMoved.
//   SDL_SYSWMEVENT                 under X11, for a pointer motion of X's input extension that SDL
//                                  made no SDL_MOUSEMOTION of: device Motion and MouseMotion, when
//                                  the device moved the pointer (see device_motion)
//   SDL_MOUSEBUTTONDOWN, _UP       device Button (by Linux button code: left 272, right 273,
//                                  middle 274, ...), window MouseInput
//   SDL_MOUSEWHEEL                 device MouseWheel, window MouseWheel: line deltas, positive y
//                                  away from the user, phase Moved (SDL has no phase, no pixels)
//   SDL_FINGERDOWN, _MOTION, _UP   window Touch with the pressure as a normalised force
//   SDL_DROPFILE                   window DroppedFile
//
// Mouse events that SDL makes up from touches (mouse id SDL_TOUCH_MOUSEID) and touches made up
// from the mouse (touch id SDL_MOUSE_TOUCHID) are dropped: the real event comes as well.
//
// SDL 2 cannot report, so these kinds never come: window Destroyed, HoveredFile,
// HoveredFileCancelled, TouchpadPressure, AxisMotion, ScaleFactorChanged and ThemeChanged; device
// Added, Removed and Text; synthetic key presses (a modifier key already held when the window
// gains the focus comes as an ordinary press); a touch Cancelled phase, a calibrated force, and
// mouse wheel pixel deltas.

namespace tarnwick_lib::window {

namespace {

constexpr DeviceId keyboard{DeviceId::Kind::Keyboard, 0};

DeviceId mouse(Uint32 which) {
    return {DeviceId::Kind::Mouse, static_cast<std::int64_t>(which)};
}

ElementState state_of(Uint8 state) {
    return state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released;
}

ModifiersState modifiers_of(Uint16 mod) {
    return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
            (mod & KMOD_GUI) != 0};
}

/// The character of a key that SDL's text input leaves out, or 0.
char32_t control_character(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return U'\r';
        case SDLK_BACKSPACE:
            return U'\b';
        case SDLK_TAB:
            return U'\t';
        case SDLK_ESCAPE:
            return U'\x1b';
        case SDLK_DELETE:
            return U'\x7f';
        default:
            return 0;
    }
}

/// The Linux input code of an SDL mouse button: left, middle and right, then the side buttons.
std::uint32_t linux_button_code(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0x110;  // BTN_LEFT
        case SDL_BUTTON_MIDDLE:
            return 0x112;  // BTN_MIDDLE
        case SDL_BUTTON_RIGHT:
            return 0x111;  // BTN_RIGHT
        default:
            return 0x10F + button;  // BTN_SIDE (4), BTN_EXTRA (5), ...
    }
}

/// Appends the characters of UTF-8 `text` (SDL hands over valid UTF-8; anything else is skipped).
void append_characters(std::string_view text, WindowId window, std::vector<Event>& out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3
                                                 : lead >> 3 == 0x1E                      ? 4
                                                                                          : 0;
        if (length == 0 || i + length > text.size()) {
            return;
        }
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            character = character << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back({Event::Window{window, {WindowEvent::ReceivedCharacter{character}}}});
        i += length;
    }
}

void append_device_motion(DeviceId device, const std::array<int, 2>& d, std::vector<Event>& out) {
    if (d[0] != 0) {
        out.push_back({Event::Device{device, {DeviceEvent::Motion{0, double(d[0])}}}});
    }
    if (d[1] != 0) {
        out.push_back({Event::Device{device, {DeviceEvent::Motion{1, double(d[1])}}}});
    }
    if (d[0] != 0 || d[1] != 0) {
        out.push_back(
            {Event::Device{device, {DeviceEvent::MouseMotion{double(d[0]), double(d[1])}}}});
    }
}

std::uint32_t scaled(Sint32 units, double ratio) {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(units * ratio)));
}

}  // namespace

double pixels_per_unit(WindowId id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) {
        return 1.0;
    }
    int units = 0;
    int pixels = 0;
    SDL_GetWindowSize(window, &units, nullptr);
    SDL_GetWindowSizeInPixels(window, &pixels, nullptr);
    return units > 0 && pixels > 0 ? static_cast<double>(pixels) / units : 1.0;
}

SdlTranslation::SdlTranslation() : ahead_(SDL_NUM_SCANCODES + 1) {
    const char* driver = SDL_GetCurrentVideoDriver();
    reads_global_pointer_ = driver != nullptr && std::strcmp(driver, "x11") == 0;
    relative_mouse_mode_switched(SDL_GetRelativeMouseMode() == SDL_TRUE);
    SDL_AddEventWatch(&SdlTranslation::watch, this);
}

SdlTranslation::~SdlTranslation() {
    SDL_DelEventWatch(&SdlTranslation::watch, this);
}

void SdlTranslation::relative_mouse_mode_switched(bool on) {
    if (input_extension_ > 0) {
        return;  // X's pointer motions tell where the pointer is in relative mode too
    }
    pointer_.reset();
    if (reads_global_pointer_ && !on) {
        std::array<int, 2> at{};
        SDL_GetGlobalMouseState(&at[0], &at[1]);
        pointer_ = at;
    }
}

// In relative mode SDL's delta is the device's raw motion. Outside it, the device's motion is how
// far the pointer moved on the screen since the previous motion, when the device moved it: a warp
// of the pointer (mouse-look's centring, SDL putting the pointer back when relative mode ends,
// another program's) moves the pointer, not the device, and a move of the window changes the
// pointer's position in the window, not on the screen.
//
// Under X11 both come with X's own pointer motions, which SDL makes its mouse motions of: where
// the pointer went on the screen when it moved, and whether the device moved it (the device's
// raw motion, with the same time, comes just before; a warp has none). SDL hands each X event on
// while it handles it (see watch) and queues a copy of it after what it made of it, so each of its
// mouse motions is followed by the copy of the X motion it was made of. Every X motion counts,
// also those of relative mode, which SDL makes nothing of, and those that SDL reads only after it
// has ended relative mode: the device may move while SDL ends it, and SDL reports the first
// motion after its warp without delta, whether it is the warp's or one the device made before.
//
// Without them (Wayland) the pointer's position on the screen is the window's position, as SDL
// knows it when the event is handled, plus the motion's position in the window; SDL reports the
// first motion after one of its warps without delta, at the warp's target, which then only
// becomes the new reference; and when relative mode ends, the reference is read from SDL's pointer
// on the screen where SDL tells it. Under Wayland SDL knows no position of the window, so a move
// of the window under the pointer counts as the device's motion; nor does it tell the pointer's
// position on the screen, so the first motion after relative mode ends only gives the reference.
// (SDL keeps a motion's position inside the window: how far a motion that leaves it went outside
// comes with the next one.)
std::array<int, 2> SdlTranslation::device_motion(const SDL_MouseMotionEvent& m) {
    if (SDL_GetRelativeMouseMode()) {
        return {m.xrel, m.yrel};
    }
    SDL_Window* window = SDL_GetWindowFromID(m.windowID);
    if (window == nullptr) {
        // No window to place the motion on: SDL's delta is all there is.
        pointer_.reset();
        return {m.xrel, m.yrel};
    }
    std::array<int, 2> at{};
    SDL_GetWindowPosition(window, &at[0], &at[1]);
    at[0] += m.x;
    at[1] += m.y;
    const std::optional<std::array<int, 2>> from = std::exchange(pointer_, at);
    if (!from || (m.xrel == 0 && m.yrel == 0)) {
        return {0, 0};
    }
    return {at[0] - (*from)[0], at[1] - (*from)[1]};
}

int SdlTranslation::watch(void* self, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT || event->syswm.msg == nullptr ||
        event->syswm.msg->subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    const XGenericEventCookie& cookie = event->syswm.msg->msg.x11.event.xcookie;
    if (cookie.type != GenericEvent || cookie.data == nullptr) {
        return 0;
    }
    SdlTranslation& translation = *static_cast<SdlTranslation*>(self);
    if (translation.input_extension_ == 0) {
        int opcode = 0;
        int first_event = 0;
        int first_error = 0;
        translation.input_extension_ =
            XQueryExtension(cookie.display, "XInputExtension", &opcode, &first_event, &first_error)
                ? opcode
                : -1;
    }
    if (cookie.extension != translation.input_extension_) {
        return 0;
    }
    if (cookie.evtype == XI_RawMotion) {
        translation.raw_motion_time_ = static_cast<const XIRawEvent*>(cookie.data)->time;
    } else if (cookie.evtype == XI_Motion) {
        const auto& motion = *static_cast<const XIDeviceEvent*>(cookie.data);
        // Touches move the pointer too; SDL reports them as touches.
        const bool by_device =
            translation.raw_motion_time_ == motion.time && (motion.flags & XIPointerEmulated) == 0;
        translation.raw_motion_time_.reset();
        translation.pointer_motions_.push_back({cookie.cookie,
                                                {static_cast<int>(std::floor(motion.root_x)),
                                                 static_cast<int>(std::floor(motion.root_y))},
                                                by_device});
    }
    return 0;
}

bool SdlTranslation::is_pointer_motion(const SDL_Event& event) const {
    if (input_extension_ <= 0 || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XGenericEventCookie& cookie = event.syswm.msg->msg.x11.event.xcookie;
    return cookie.type == GenericEvent && cookie.extension == input_extension_ &&
           cookie.evtype == XI_Motion;
}

void SdlTranslation::take_pointer_motion(const SDL_Event& event, std::vector<Event>& out) {
    // Those before it are of copies that never reached the queue.
    const unsigned int cookie = event.syswm.msg->msg.x11.event.xcookie.cookie;
    while (!pointer_motions_.empty() && pointer_motions_.front().cookie != cookie) {
        pointer_motions_.pop_front();
    }
    if (pointer_motions_.empty()) {
        return;
    }
    const PointerMotion motion = pointer_motions_.front();
    pointer_motions_.pop_front();
    const std::optional<std::array<int, 2>> from = std::exchange(pointer_, motion.at);
    if (motion.by_device && from && !SDL_GetRelativeMouseMode()) {
        append_device_motion(mouse(0), {motion.at[0] - (*from)[0], motion.at[1] - (*from)[1]}, out);
    }
}

// SDL releases every key it holds when the window loses the keyboard focus: ordinary key releases,
// pushed in one go just before FOCUS_LOST, with nothing in them to tell them from real ones. So a
// release counts as made up when nothing but further releases stands between it and FOCUS_LOST in
// SDL's queue (all of them are there once the first is taken). A real release that happens just
// before the focus moves is not followed by FOCUS_LOST directly under X11: the event loop has SDL
// queue the X events too (SDL_SYSWMEVENT), and the X FocusOut that makes SDL release the keys
// comes between. (Looking for the X KeyRelease before each release instead would misread the keys
// whose X events the input method filters: SDL passes those on without queueing their X event.)
// Under Wayland, SDL queues no such events, and a real release in the same pump as the focus loss
// counts as made up.
bool SdlTranslation::released_for_focus_loss() {
    const int queued = SDL_PeepEvents(ahead_.data(), static_cast<int>(ahead_.size()), SDL_PEEKEVENT,
                                      SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < queued; ++i) {
        if (ahead_[i].type != SDL_KEYUP) {
            return ahead_[i].type == SDL_WINDOWEVENT &&
                   ahead_[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST;
        }
    }
    return false;
}

void SdlTranslation::translate(SDL_Event& event, std::vector<Event>& out) {
    const auto window_event = [&](WindowId window, auto kind) {
        out.push_back({Event::Window{window, {std::move(kind)}}});
    };
    const auto device_event = [&](DeviceId device, auto kind) {
        out.push_back({Event::Device{device, {std::move(kind)}}});
    };
    switch (event.type) {
        case SDL_WINDOWEVENT: {
            const SDL_WindowEvent& w = event.window;
            switch (w.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    const double ratio = pixels_per_unit(w.windowID);
                    window_event(w.windowID, WindowEvent::Resized{scaled(w.data1, ratio),
                                                                  scaled(w.data2, ratio)});
                    break;
                }
                case SDL_WINDOWEVENT_MOVED:
                    window_event(w.windowID, WindowEvent::Moved{w.data1, w.data2});
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    window_event(w.windowID, WindowEvent::CloseRequested{});
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    window_event(w.windowID,
                                 WindowEvent::Focused{w.event == SDL_WINDOWEVENT_FOCUS_GAINED});
                    break;
                case SDL_WINDOWEVENT_ENTER:
                    window_event(w.windowID, WindowEvent::CursorEntered{mouse(0)});
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    window_event(w.windowID, WindowEvent::CursorLeft{mouse(0)});
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_KeyboardEvent& k = event.key;
            KeyboardInput input{linux_key_code(k.keysym.scancode), state_of(k.state),
                                std::nullopt};
            if (k.keysym.sym != SDLK_UNKNOWN) {
                input.virtual_keycode = static_cast<KeyCode>(k.keysym.sym);
            }
            const bool synthetic = event.type == SDL_KEYUP && released_for_focus_loss();
            if (k.repeat == 0 && !synthetic) {
                device_event(keyboard, DeviceEvent::Key{input});
            }
            window_event(k.windowID, WindowEvent::KeyboardInput{keyboard, input, synthetic});
            if (const ModifiersState now = modifiers_of(k.keysym.mod); now != modifiers_) {
                modifiers_ = now;
                window_event(k.windowID, WindowEvent::ModifiersChanged{now});
            }
            if (const char32_t c = control_character(k.keysym.sym);
                c != 0 && k.state == SDL_PRESSED) {
                window_event(k.windowID, WindowEvent::ReceivedCharacter{c});
            }
            break;
        }
        case SDL_TEXTINPUT:
            append_characters(
                {event.text.text, strnlen(event.text.text, sizeof event.text.text)},
                event.text.windowID, out);
            break;
        case SDL_MOUSEMOTION: {
            const SDL_MouseMotionEvent& m = event.motion;
            if (m.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            if (input_extension_ > 0 && !SDL_GetRelativeMouseMode()) {
                // The X motion SDL made this of follows it in the queue (SDL's own motions, at a
                // crossing of the window's border, have none): the device's motion comes first.
                SDL_Event next;
                if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
                    is_pointer_motion(next) &&
                    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) == 1) {
                    take_pointer_motion(next, out);
                }
            } else {
                append_device_motion(mouse(m.which), device_motion(m), out);
            }
            const double ratio = pixels_per_unit(m.windowID);
            window_event(m.windowID, WindowEvent::CursorMoved{mouse(m.which), m.x * ratio, m.y * ratio});
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const SDL_MouseButtonEvent& b = event.button;
            if (b.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            device_event(mouse(b.which), DeviceEvent::Button{linux_button_code(b.button),
                                                             state_of(b.state)});
            window_event(b.windowID, WindowEvent::MouseInput{mouse(b.which), state_of(b.state),
                                                             MouseButton{b.button}});
            break;
        }
        case SDL_MOUSEWHEEL: {
            const SDL_MouseWheelEvent& w = event.wheel;
            if (w.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            const float flip = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            const MouseScrollDelta delta{MouseScrollDelta::LineDelta{w.preciseX * flip,
                                                                     w.preciseY * flip}};
            device_event(mouse(w.which), DeviceEvent::MouseWheel{delta});
            window_event(w.windowID,
                         WindowEvent::MouseWheel{mouse(w.which), delta, TouchPhase::Moved});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const SDL_TouchFingerEvent& f = event.tfinger;
            if (f.touchId == SDL_MOUSE_TOUCHID) {
                break;
            }
            // Positions come normalised to the window.
            int width = 1;
            int height = 1;
            if (SDL_Window* window = SDL_GetWindowFromID(f.windowID)) {
                SDL_GetWindowSizeInPixels(window, &width, &height);
            }
            const TouchPhase phase = event.type == SDL_FINGERDOWN ? TouchPhase::Started
                                     : event.type == SDL_FINGERUP ? TouchPhase::Ended
                                                                  : TouchPhase::Moved;
            window_event(f.windowID,
                         WindowEvent::Touch{DeviceId{DeviceId::Kind::Touch, f.touchId}, phase,
                                            double(f.x) * width, double(f.y) * height,
                                            Force{Force::Normalized{f.pressure}},
                                            static_cast<std::uint64_t>(f.fingerId)});
            break;
        }
        case SDL_SYSWMEVENT:
            if (is_pointer_motion(event)) {
                take_pointer_motion(event, out);
            }
            break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            if (event.type == SDL_DROPFILE && event.drop.file != nullptr) {
                window_event(event.drop.windowID, WindowEvent::DroppedFile{event.drop.file});
            }
            SDL_free(event.drop.file);
            event.drop.file = nullptr;
            break;
        default:
            break;
    }
}

}  // namespace tarnwick_lib::window
