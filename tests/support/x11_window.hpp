#pragma once

// Finds an X11 window by its title, for the test helpers that talk to a program's window as a
// window manager does.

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

}  // namespace test_support
