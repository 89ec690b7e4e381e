// x11_close_request TITLE: asks the X11 window titled TITLE to close, as a window manager's close
// button does (a WM_DELETE_WINDOW client message). Unlike destroying the window, this lets the
// program handle the request. Exits 1 when no such window exists.

#include <X11/Xlib.h>

#include "x11_window.hpp"

int main(int argc, char** argv) {
    const auto [display, window] =
        test_support::open_titled_window(argc, argv, "x11_close_request");
    test_support::send_protocol_message(
        display, window, XInternAtom(display, "WM_DELETE_WINDOW", False), CurrentTime, 0);
    XCloseDisplay(display);
    return 0;
}
