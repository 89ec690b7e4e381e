#pragma once

// The desktop window with the Vulkan surface made for it. The window library (SDL2) stays inside
// the renderer: whoever needs the window itself (a test reading its pixels, say) gets its
// SDL_Window* from here and includes SDL on its own side.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brisolet/window_attributes.hpp"

struct SDL_Window;

namespace brisolet {

namespace vk {
class Instance;
}  // namespace vk

/// The window library's video and Vulkan support, initialised while any holder lives.
class WindowSystem {
  public:
    /// The one window system, initialised on first use. Stops the program with the window
    /// library's message when there is no display or no Vulkan loader.
    static std::shared_ptr<WindowSystem> acquire();
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    /// The instance extensions that surfaces need on this system.
    std::vector<std::string> instance_extensions() const;

    /// Reads what the display has sent the windows, answering the window manager's pings, and
    /// keeps the events for the host's next poll: for waits outside the frame loop, during which
    /// the desktop would otherwise take the windows for hung.
    void pump_events() const;

  private:
    WindowSystem() = default;
};

/// A window and its surface. The surface goes before the window, the window before the window
/// system; the instance lives until the surface is gone.
class WindowSurface {
  public:
    /// Stops the program with the window library's message when the window or its surface cannot
    /// be made.
    static std::shared_ptr<WindowSurface> create(std::shared_ptr<WindowSystem> system,
                                                 std::shared_ptr<vk::Instance> instance,
                                                 const WindowAttributes& attributes);
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    SDL_Window* window() const { return window_; }
    VkSurfaceKHR surface() const { return surface_; }
    /// The inner size in physical pixels as it is now: the surface's current extent where the
    /// window system reports one (X11, where it follows a resize at once), else the window
    /// library's drawable size (Wayland, where the swapchain gives the surface its size).
    std::array<std::uint32_t, 2> inner_size(VkPhysicalDevice physical_device) const;
    /// The window library's drawable size in physical pixels, as the last pumped events left it:
    /// a resize that the window system has made since then is not in it yet.
    std::array<std::uint32_t, 2> drawable_size() const;
    /// Places the pointer at the centre of the inner area. The window library takes window
    /// coordinates and reports no failure.
    void center_pointer() const;

  private:
    WindowSurface(std::shared_ptr<WindowSystem> system, std::shared_ptr<vk::Instance> instance,
                  SDL_Window* window, VkSurfaceKHR surface)
        : system_(std::move(system)),
          instance_(std::move(instance)),
          window_(window),
          surface_(surface) {}
    std::shared_ptr<WindowSystem> system_;
    std::shared_ptr<vk::Instance> instance_;
    SDL_Window* window_;
    VkSurfaceKHR surface_;
};

}  // namespace brisolet
