#pragma once

// The window's swapchain on its surface.

#include <memory>

#include "brisolet/swapchain.hpp"
#include "brisolet/window_surface.hpp"

namespace brisolet::swapchain {

/// Makes the window's swapchain on `surface` for presentation from `queue`, printing the
/// surface's formats. Every failure stops the program.
std::unique_ptr<Swapchain> create_window_swapchain(const std::shared_ptr<vk::Device>& device,
                                                   const std::shared_ptr<vk::Queue>& queue,
                                                   std::shared_ptr<WindowSurface> surface);

}  // namespace brisolet::swapchain
