#pragma once

// Finds an X11 window by its title, for the test helpers that talk to a program's window as a
// window manager does, and shows a window of the test's own.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

}  // namespace test_support
