#pragma once

// An eye's swapchain, made by the OpenXR runtime on the renderer's device.

#include <atomic>
#include <memory>

#include "brisolet/swapchain.hpp"
#include "xr/handles.hpp"

namespace brisolet::swapchain {

class XrSwapchain final : public Swapchain {
  public:
    /// The swapchain's images are B8G8R8A8_SRGB, of `dimensions`, with `array_layers` layers and
    /// `usage`. It keeps `session` until it has been destroyed itself. A failed OpenXR call stops
    /// the program.
    XrSwapchain(std::shared_ptr<vk::Device> device, std::shared_ptr<xr::Session> session,
                std::array<std::uint32_t, 2> dimensions, std::uint32_t array_layers,
                VkImageUsageFlags usage, std::uint32_t sample_count);
    ~XrSwapchain() override;
    XrSwapchain(const XrSwapchain&) = delete;
    XrSwapchain& operator=(const XrSwapchain&) = delete;

    static constexpr VkFormat image_format = VK_FORMAT_B8G8R8A8_SRGB;

    ::XrSwapchain inner() const { return handle_; }

    const std::vector<std::shared_ptr<vk::ImageView>>& images() const override { return images_; }
    /// Acquires and waits for the runtime's next image; nothing is left for the GPU to wait for.
    /// Stops the program while an image is still acquired.
    vk::Result<AcquiredIndex> acquire_next_image_index() override;
    /// Headset swapchains keep their size: nothing to do.
    vk::Result<Recreation> recreate_with_dimension(std::array<std::uint32_t, 2>) override {
        return Recreation::Done;
    }
    std::array<std::uint32_t, 2> dimensions() const override { return dimensions_; }
    VkFormat format() const override { return image_format; }
    /// The runtime shows the image through the frame's layer: nothing to present here.
    vk::Result<Presented> present(vk::GpuFuture future, const std::shared_ptr<vk::Queue>&,
                                  std::uint32_t) override {
        return Presented{std::move(future), PresentStatus::Presented};
    }
    XrSwapchain* downcast_xr() override { return this; }
    /// Releases the acquired image; stops the program when none is acquired.
    void finish_rendering() override;
    const std::shared_ptr<vk::Device>& device() const override { return device_; }

  private:
    std::shared_ptr<vk::Device> device_;
    std::shared_ptr<xr::Session> session_;
    ::XrSwapchain handle_ = XR_NULL_HANDLE;
    std::vector<std::shared_ptr<vk::ImageView>> images_;
    std::array<std::uint32_t, 2> dimensions_;
    std::atomic<bool> acquired_{false};
};

}  // namespace brisolet::swapchain
