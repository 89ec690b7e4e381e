/*
 * Brings up SDL's video subsystem and Vulkan loader as one shared WindowSystem, and builds SDL
 * windows with Vulkan surfaces on it. acquire returns the live system while any holder remains and
 * otherwise initialises afresh. The last holder's destructor unloads Vulkan and quits video. A
 * WindowSurface destroys its surface through the Vulkan instance it was made with, then its
 * window. Any SDL failure stops the program with SDL's error text.
 */
#include "brisolet/window_surface.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "brisolet/swapchain.hpp"
#include "brisolet/vk/instance.hpp"
#include "fatal/stop.hpp"

namespace brisolet {

namespace {

[[noreturn]] void stop_with_sdl_error(const std::string& what) {
    fatal::stop(what + ": " + SDL_GetError());
}

}  // namespace

std::shared_ptr<WindowSystem> WindowSystem::acquire() {
    static std::mutex mutex;
    // Only a weak pointer is kept, so video shuts down when the last holder lets go and a later
    // acquire initialises it again.
    static std::weak_ptr<WindowSystem> current;
    std::lock_guard lock(mutex);
    if (auto system = current.lock()) {
        return system;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        stop_with_sdl_error("Could not initialise the window system");
    }
    // The window library names the surface extensions only once it has loaded Vulkan.
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0) {
        // Undoes the video init before stopping, so the failed acquire leaves the subsystem
        // closed.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        stop_with_sdl_error("Could not load Vulkan for the window system");
    }
    std::shared_ptr<WindowSystem> system(new WindowSystem());
    current = system;
    return system;
}

WindowSystem::~WindowSystem() {
    SDL_Vulkan_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::vector<std::string> WindowSystem::instance_extensions() const {
    unsigned count = 0;
    // With null names this call only fills count; the second call fills an array of that size.
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) {
        stop_with_sdl_error("Could not list the window system's Vulkan extensions");
    }
    std::vector<const char*> names(count);
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, names.data())) {
        stop_with_sdl_error("Could not list the window system's Vulkan extensions");
    }
    // count is written again by the second call, so only that many names are copied.
    return std::vector<std::string>(names.begin(), names.begin() + count);
}

void WindowSystem::pump_events() const {
    SDL_PumpEvents();
}

std::shared_ptr<WindowSurface> WindowSurface::create(std::shared_ptr<WindowSystem> system,
                                                     std::shared_ptr<vk::Instance> instance,
                                                     const WindowAttributes& attributes) {
    // With high-DPI allowed the drawable size can differ from the window size, which is why
    // drawable_size and center_pointer query different sizes.
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (attributes.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    SDL_Window* window =
        SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         attributes.width, attributes.height, flags);
    if (window == nullptr) {
        stop_with_sdl_error("Could not create the window");
    }
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    // The window is destroyed before stopping, so a surface failure leaves no window behind.
    if (!SDL_Vulkan_CreateSurface(window, instance->handle(), &surface)) {
        SDL_DestroyWindow(window);
        stop_with_sdl_error("Could not create the window's surface");
    }
    return std::shared_ptr<WindowSurface>(
        new WindowSurface(std::move(system), std::move(instance), window, surface));
}

WindowSurface::~WindowSurface() {
    vkDestroySurfaceKHR(instance_->handle(), surface_, nullptr);
    SDL_DestroyWindow(window_);
}

std::array<std::uint32_t, 2> WindowSurface::inner_size(VkPhysicalDevice physical_device) const {
    VkSurfaceCapabilitiesKHR capabilities{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface_, &capabilities) !=
        VK_SUCCESS) {
        // If the capability query fails, the drawable size is returned unchanged.
        return drawable_size();
    }
    // The drawable size is passed to swapchain::choose_extent together with the surface's
    // capabilities.
    const VkExtent2D extent = swapchain::choose_extent(capabilities, drawable_size());
    return {extent.width, extent.height};
}

std::array<std::uint32_t, 2> WindowSurface::drawable_size() const {
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(window_, &width, &height);
    // Negative sizes clamp to 0 before the unsigned cast, so -1 becomes 0 rather than 4294967295.
    return {static_cast<std::uint32_t>(std::max(width, 0)),
            static_cast<std::uint32_t>(std::max(height, 0))};
}

void WindowSurface::center_pointer() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    // Half of the window size, rounded half away from zero: an 801-wide window gives 401.
    SDL_WarpMouseInWindow(window_, static_cast<int>(std::lround(width * 0.5)),
                          static_cast<int>(std::lround(height * 0.5)));
}

}  // namespace brisolet
