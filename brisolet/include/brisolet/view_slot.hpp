#pragma once

// A view swapchain's number among the view swapchains of all media, its own type so that it is
// never mixed up with the other small number a view carries, its index within its medium.

#include <cstddef>
#include <type_traits>

namespace brisolet {

/// The view swapchains of all media, headset media first (each medium's swapchains in their
/// order), then the window, numbered from 0: with a headset and a window the eyes are slots 0 and 1
/// and the window is slot 2. The per-view-swapchain tables of the pipeline resources (the
/// size-dependent attachments, the blend-composite sets) have one entry per slot. A medium's view
/// is chosen by the swapchain's index within the medium instead. One machine word, passed in a
/// register like the bare number it wraps.
struct ViewSlot {
    std::size_t index = 0;

    friend constexpr bool operator==(ViewSlot, ViewSlot) = default;
};
static_assert(sizeof(ViewSlot) == sizeof(std::size_t) && std::is_trivially_copyable_v<ViewSlot>);

}  // namespace brisolet
