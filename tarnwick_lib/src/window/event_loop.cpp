#include "tarnwick_lib/window/event_loop.hpp"

#include <SDL2/SDL.h>

#include <string>
#include <utility>

#include "fatal/stop.hpp"
#include "window/sdl_translation.hpp"

namespace tarnwick_lib::window {

namespace {

constexpr Uint32 subsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

}  // namespace

std::shared_ptr<EventLoop> EventLoop::create() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(subsystems) != 0) {
        fatal::stop(std::string("Could not start SDL: ") + SDL_GetError());
    }
    // Under X11 SDL then queues each X event before what it makes of it: the translation tells
    // the key releases that SDL makes up at a focus loss by them (and ignores them otherwise).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::shared_ptr<EventLoop>(new EventLoop());
}

EventLoop::EventLoop() : translation_(std::make_unique<SdlTranslation>()) {}

EventLoop::~EventLoop() {
    SDL_QuitSubSystem(subsystems);
}

void EventLoop::pump(const Handler& handler) {
    ControlFlow control = ControlFlow::Poll;
    for (const Event& held : std::exchange(held_, {})) {
        handler(held, control);
    }
    do {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            translated_.clear();
            translation_->translate(event, translated_);
            for (const Event& translated : translated_) {
                handler(translated, control);
            }
        }
        handler(Event{Event::MainEventsCleared{}}, control);
    } while (control != ControlFlow::Exit);
}

bool EventLoop::hold_pending(const std::function<bool(const Event&)>& wanted) {
    bool found = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        translated_.clear();
        translation_->translate(event, translated_);
        for (Event& translated : translated_) {
            found = found || wanted(translated);
            if (held_.size() < held_limit) {
                held_.push_back(std::move(translated));
            }
        }
    }
    return found;
}

std::optional<double> EventLoop::primary_monitor_scale_factor() const {
    // SDL 2 names no scale of its own: it shows in a window that allows high density as the ratio
    // of the window's size in pixels to its size in the window system's units. A window has it as
    // soon as it is created, so a hidden one, never shown, serves. (The monitor's dots per inch
    // are no guide: the desktop's scale is the user's choice, and SDL rarely knows them.) It is a
    // Vulkan window like the renderer's: under Wayland SDL sets up OpenGL for any other.
    SDL_Window* probe =
        SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                         SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_VULKAN);
    if (probe == nullptr) {
        return std::nullopt;
    }
    int width = 0;
    int pixel_width = 0;
    SDL_GetWindowSize(probe, &width, nullptr);
    SDL_GetWindowSizeInPixels(probe, &pixel_width, nullptr);
    SDL_DestroyWindow(probe);
    if (width <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(pixel_width) / width;
}

void EventLoop::set_relative_mouse_mode(bool on) {
    if (relative_mouse_mode_ != on) {
        relative_mouse_mode_ = on;
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
        translation_->relative_mouse_mode_switched(on);
    }
}

}  // namespace tarnwick_lib::window
