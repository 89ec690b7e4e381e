#pragma once

#include <memory>

#include "brisolet/medium.hpp"
#include "brisolet/swapchain.hpp"
#include "brisolet/window_surface.hpp"

namespace brisolet {

/// The desktop window: one view at the camera whose horizontal field of view follows the
/// window's aspect ratio.
class WindowMedium final : public Medium {
  public:
    WindowMedium(std::unique_ptr<MediumData> data, std::shared_ptr<WindowSurface> surface,
                 std::unique_ptr<ViewSwapchain> swapchain);

    std::optional<std::vector<View>> wait_for_frame() override;
    void finalize_frame() override {}
    /// The window's inner size in physical pixels as it is now, also when the window system
    /// resized the window after its events were last pumped; stops the program when a side is 0.
    std::array<std::uint32_t, 2> get_dimensions() const override;
    /// Centres the pointer in the window.
    bool handle_events_command() override;
    /// Leaves a swapchain that already has the window's size alone: the window library reports a
    /// resize only once its events are pumped, which can be a frame after the renderer followed
    /// the resize on its own (the acquire found the swapchain suboptimal).
    void recreate_view_swapchain(std::size_t index) override;

  private:
    std::shared_ptr<WindowSurface> surface_;
    /// The device the window's swapchain is made on, which is asked for the surface's size.
    VkPhysicalDevice physical_device_;
};

}  // namespace brisolet
