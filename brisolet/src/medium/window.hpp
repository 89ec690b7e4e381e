#pragma once

#include <memory>

#include "brisolet/medium.hpp"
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
    /// The window's inner size in physical pixels; stops the program when a side is 0.
    std::array<std::uint32_t, 2> get_dimensions() const override;
    /// Centres the pointer in the window.
    bool handle_events_command() override;

  private:
    std::shared_ptr<WindowSurface> surface_;
};

}  // namespace brisolet
