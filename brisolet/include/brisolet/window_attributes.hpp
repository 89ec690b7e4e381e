#pragma once

// What the desktop window is created with.

#include <string>

namespace brisolet {

struct WindowAttributes {
    std::string title;
    /// The inner size in the window system's coordinates (physical pixels unless the system
    /// scales windows).
    int width = 1280;
    int height = 720;
    bool resizable = true;
};

}  // namespace brisolet
