// x11_ping TITLE: pings the X11 window titled TITLE as a window manager does to find out whether a
// program still responds (a _NET_WM_PING client message), and waits up to ten seconds for the
// answer, which a program that reads its window's events sends back to the root window. Prints
// "sent S answered A", or "sent S unanswered", with the times on the monotonic clock in
// nanoseconds (S once the server has the ping). Exits 0 when answered, 1 otherwise.

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <ctime>

#include "x11_window.hpp"

namespace {

long long now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr long long patience = 10'000'000'000;

}  // namespace

int main(int argc, char** argv) {
    const auto [display, window] = test_support::open_titled_window(argc, argv, "x11_ping");
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer goes to the root window, to whoever listens there for its children's changes.
    XSelectInput(display, root, SubstructureNotifyMask);
    const long stamp = static_cast<long>((now() / 1'000'000) & 0x7FFFFFFF);
    test_support::send_protocol_message(display, window, ping, stamp, static_cast<long>(window));
    const long long sent = now();

    bool answered = false;
    long long answered_at = 0;
    while (!answered && now() - sent < patience) {
        if (XPending(display) == 0) {
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 50);
            continue;
        }
        XEvent received;
        XNextEvent(display, &received);
        answered = received.type == ClientMessage && received.xclient.message_type == protocols &&
                   received.xclient.data.l[0] == static_cast<long>(ping) &&
                   received.xclient.data.l[1] == stamp &&
                   received.xclient.data.l[2] == static_cast<long>(window);
        answered_at = now();
    }
    if (answered) {
        std::printf("sent %lld answered %lld\n", sent, answered_at);
    } else {
        std::printf("sent %lld unanswered\n", sent);
    }
    XCloseDisplay(display);
    return answered ? 0 : 1;
}
