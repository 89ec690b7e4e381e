#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "brisolet/medium.hpp"
#include "brisolet/swapchain.hpp"
#include "xr/handles.hpp"

namespace brisolet {

/// The stereo headset: one view swapchain per eye, frames paced by the runtime and shown through
/// one projection layer in the STAGE space.
class XrMedium final : public Medium {
  public:
    /// The reference spaces: VIEW, LOCAL, STAGE. The spaces and swapchains hold the session, which
    /// goes once they are gone.
    XrMedium(std::unique_ptr<MediumData> data, std::shared_ptr<xr::Session> session,
             std::array<std::unique_ptr<xr::Space>, 3> spaces,
             std::vector<std::unique_ptr<ViewSwapchain>> swapchains);

    /// Waits for the runtime's frame and begins it. Views only when the runtime says to render
    /// and has located both eyes with valid poses.
    std::optional<std::vector<View>> wait_for_frame() override;
    /// Ends the frame: one projection layer over the located views, or no layer.
    void finalize_frame() override;
    /// The headset has no size of its own and its swapchains never go stale: stops the program.
    std::array<std::uint32_t, 2> get_dimensions() const override;
    bool handle_events_command() override { return false; }

  private:
    std::shared_ptr<xr::Session> session_;
    std::array<std::unique_ptr<xr::Space>, 3> spaces_;
    std::optional<XrFrameState> frame_state_;
    std::optional<std::vector<XrView>> located_views_;
};

}  // namespace brisolet
