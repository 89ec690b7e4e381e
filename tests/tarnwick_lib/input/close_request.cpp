// x11_close_request TITLE: asks the X11 window titled TITLE to close, as a window manager's close
// button does (a WM_DELETE_WINDOW client message). Unlike destroying the window, this lets the
// program handle the request. Exits 1 when no such window exists.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

Window find(Display* display, Window window, const char* title) {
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
            found = find(display, children[i], title);
        }
        XFree(children);
    }
    return found;
}

}  // namespace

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
    const Window window = find(display, DefaultRootWindow(display), argv[1]);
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
