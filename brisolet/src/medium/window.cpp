/*
 * A desktop window with one swapchain. Each frame yields a single view whose field of view follows
 * the window's current size, which is read from the surface through the swapchain's physical
 * device.
 */
#include "medium/window.hpp"

#include <cmath>
#include <numbers>

#include "fatal/stop.hpp"

namespace brisolet {

namespace {

// Wraps the single swapchain in a list for the base constructor.
std::vector<std::unique_ptr<ViewSwapchain>> one(std::unique_ptr<ViewSwapchain> swapchain) {
    std::vector<std::unique_ptr<ViewSwapchain>> list;
    list.push_back(std::move(swapchain));
    return list;
}

}  // namespace

WindowMedium::WindowMedium(std::unique_ptr<MediumData> data, std::shared_ptr<WindowSurface> surface,
                           std::unique_ptr<ViewSwapchain> swapchain)
    : Medium(std::move(data), one(std::move(swapchain))),
      surface_(std::move(surface)),
      physical_device_(swapchains()[0]->swapchain->device()->physical_device()) {}

std::optional<std::vector<View>> WindowMedium::wait_for_frame() {
    const auto [width, height] = get_dimensions();
    const float vertical = std::numbers::pi_v<float> / 2.0f;
    // The vertical field of view is fixed at pi/2, and the horizontal one is 2*atan(width/height);
    // for 1600x800, that is 2*atan(2), about 2.214 rad.
    const float horizontal =
        2.0f * std::atan(static_cast<float>(width) / static_cast<float>(height));
    return std::vector<View>{View::with_symmetric_fov(horizontal, vertical)};
}

std::array<std::uint32_t, 2> WindowMedium::get_dimensions() const {
    const auto size = surface_->inner_size(physical_device_);
    if (size[0] == 0) {
        fatal::stop("The width of the window must not be 0.");
    }
    if (size[1] == 0) {
        fatal::stop("The height of the window must not be 0.");
    }
    return size;
}

void WindowMedium::recreate_view_swapchain(std::size_t index) {
    // The index is checked first, so an out-of-range index falls through to the base class, which
    // stops the program.
    if (index < swapchains().size() &&
        swapchains()[index]->swapchain->dimensions() == get_dimensions()) {
        return;
    }
    Medium::recreate_view_swapchain(index);
}

bool WindowMedium::handle_events_command() {
    surface_->center_pointer();
    // Returns true after centring the pointer.
    return true;
}

}  // namespace brisolet
