#pragma once

// Finds an X11 window by its title, for the test helpers that talk to a program's window as a
// window manager does, and shows a window of the test's own.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {

/// The first window at or below `window`, depth first, whose name is `title`; None when there is
/// none.
inline Window find_window(Display* display, Window window, const char* title) {
    XTextProperty name;
    if (XGetWMName(display, window, &name) != 0 && name.value != nullptr) {
        const bool match = std::strcmp(reinterpret_cast<const char*>(name.value), title) == 0;
        XFree(name.value);
        if (match) {
            return window;
        }
    }
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == None; ++i) {
            found = find_window(display, children[i], title);
        }
        XFree(children);
    }
    return found;
}

/// Shows a small window of its own at (x, y) on the screen, as another program would, and waits
/// until it is mapped (so that it can take the keyboard focus).
inline Window show_window(Display* display, int x, int y) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 50, 50, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent mapped{};
    do {
        XWindowEvent(display, window, StructureNotifyMask, &mapped);
    } while (mapped.type != MapNotify);
    return window;
}

/// What a helper program named `tool` talks to: the display, and the window titled by its one
/// argument. A wrong call, a missing display or a missing window ends the program with a message.
struct TitledWindow {
    Display* display;
    Window window;
};
inline TitledWindow open_titled_window(int argc, char** argv, const char* tool) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TITLE\n", tool);
        std::exit(2);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no X display\n", tool);
        std::exit(1);
    }
    const Window window = find_window(display, DefaultRootWindow(display), argv[1]);
    if (window == None) {
        std::fprintf(stderr, "%s: no window titled \"%s\"\n", tool, argv[1]);
        XCloseDisplay(display);
        std::exit(1);
    }
    return {display, window};
}

/// Sends `window` a WM_PROTOCOLS client message, as a window manager does: `protocol` and the
/// two data words that follow it.
inline void send_protocol_message(Display* display, Window window, Atom protocol, long first,
                                  long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(protocol);
    event.xclient.data.l[1] = first;
    event.xclient.data.l[2] = second;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

}  // namespace test_support
