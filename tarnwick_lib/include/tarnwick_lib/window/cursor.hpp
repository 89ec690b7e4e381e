#pragma once

// The mouse cursor over the window library's windows.

namespace tarnwick_lib::window {

/// Makes the mouse cursor invisible while it is over a window of the window library. The cursor
/// is not grabbed: it still leaves the window.
void hide_cursor();

}  // namespace tarnwick_lib::window
