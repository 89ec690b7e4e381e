#pragma once

// A medium is one place the scene is shown: the desktop window or the stereo headset. It owns its
// view swapchains, the views of the current frame and the host's medium data, and knows how to
// wait for, begin and end a frame on its device.
//
// This is what the host sees of a medium. The view swapchains the renderer draws with are defined
// in brisolet/swapchain.hpp, which brings Vulkan and OpenXR along; the host only asks for one to
// be re-created.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brisolet/medium_data.hpp"
#include "brisolet/view.hpp"

namespace brisolet {

struct ViewSwapchain;

class Medium {
  public:
    virtual ~Medium();
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    /// The medium's view swapchains, in view order.
    std::span<const std::unique_ptr<ViewSwapchain>> swapchains() const { return swapchains_; }
    const MediumData& data() const { return *data_; }
    MediumData& data_mut() { return *data_; }
    /// The views of the last frame the medium rendered; absent before its first.
    const std::optional<std::vector<View>>& views() const { return views_; }
    std::optional<std::vector<View>>& views_mut() { return views_; }

    /// The host's `RecreateViewSwapchain`: drops the framebuffers of view swapchain `index` and
    /// marks it stale. Stops the program when the medium has no such swapchain.
    virtual void recreate_view_swapchain(std::size_t index);

    /// Waits for the medium's next frame; its views, one per view swapchain, or none when the
    /// medium draws nothing this frame.
    virtual std::optional<std::vector<View>> wait_for_frame() = 0;
    /// Ends the frame; called after every `wait_for_frame`, also when it gave no views.
    virtual void finalize_frame() = 0;
    /// The size that the medium's view swapchains should have, in pixels, each side non-zero.
    virtual std::array<std::uint32_t, 2> get_dimensions() const = 0;
    /// The medium's own action (the window centres the pointer); whether it did anything.
    virtual bool handle_events_command() = 0;

  protected:
    Medium(std::unique_ptr<MediumData> data,
           std::vector<std::unique_ptr<ViewSwapchain>> swapchains);

  private:
    std::unique_ptr<MediumData> data_;
    std::optional<std::vector<View>> views_;
    std::vector<std::unique_ptr<ViewSwapchain>> swapchains_;
};

}  // namespace brisolet
