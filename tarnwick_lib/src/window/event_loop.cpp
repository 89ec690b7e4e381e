#include "tarnwick_lib/window/event_loop.hpp"

#include <SDL2/SDL.h>

#include <cstring>
#include <string>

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

std::optional<double> EventLoop::primary_monitor_scale_factor() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        return 1.0;
    }
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0)) {
        return std::nullopt;
    }
    return dpi / 96.0;
}

void EventLoop::set_relative_mouse_mode(bool on) {
    if (relative_mouse_mode_ != on) {
        relative_mouse_mode_ = on;
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
        translation_->relative_mouse_mode_switched(on);
    }
}

}  // namespace tarnwick_lib::window
