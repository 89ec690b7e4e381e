/*
 * Holds one swapchain for a view and prints the name of its format when built.
 */
#include <cstdio>

#include "brisolet/swapchain.hpp"
#include "brisolet/vk/format.hpp"

namespace brisolet {

ViewSwapchain::ViewSwapchain(std::unique_ptr<swapchain::Swapchain> swapchain_)
    : swapchain(std::move(swapchain_)) {
    std::printf("format: %s\n", vk::format_name(swapchain->format()).c_str());
}

}  // namespace brisolet
