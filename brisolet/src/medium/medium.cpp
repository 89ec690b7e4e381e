/*
 * The shared base for media: it owns the medium data and the view swapchains, and by default
 * recreating a swapchain marks it stale.
 */
#include "brisolet/medium.hpp"

#include <string>

#include "brisolet/swapchain.hpp"
#include "fatal/stop.hpp"

namespace brisolet {

Medium::Medium(std::unique_ptr<MediumData> data,
               std::vector<std::unique_ptr<ViewSwapchain>> swapchains)
    : data_(std::move(data)), swapchains_(std::move(swapchains)) {}

Medium::~Medium() = default;

void Medium::recreate_view_swapchain(std::size_t index) {
    // An out-of-range index stops the program.
    if (index >= swapchains_.size()) {
        fatal::stop("The medium has no view swapchain " + std::to_string(index) + ".");
    }
    swapchains_[index]->mark_stale();
}

}  // namespace brisolet
