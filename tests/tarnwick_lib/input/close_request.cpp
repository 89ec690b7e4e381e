// x11_close_request TITLE: asks the X11 window titled TITLE to close, as a window manager's close
// button does (a WM_DELETE_WINDOW client message). Unlike destroying the window, this lets the
// program handle the request. Exits 1 when no such window exists.

#include <X11/Xlib.h>

#include <cstdio>

#include "x11_window.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: x11_close_request TITLE\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("x11_close_request: no X display\n", stderr);
        return 1;
    }
    const Window window = test_support::find_window(display, DefaultRootWindow(display), argv[1]);
    if (window == None) {
        std::fprintf(stderr, "x11_close_request: no window titled \"%s\"\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
