#pragma once

// A swapchain of one offscreen image, for drawing that is read back rather than shown: the draw
// context of the tests and benchmarks names it where the render routine names a view's swapchain.
// It always hands out its one image; it cannot be resized or presented, and says so.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "brisolet/swapchain.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/image.hpp"

namespace brisolet::testing {

class OffscreenSwapchain final : public swapchain::Swapchain {
  public:
    explicit OffscreenSwapchain(std::shared_ptr<vk::ImageView> image) : images_{std::move(image)} {}

    const std::vector<std::shared_ptr<vk::ImageView>>& images() const override { return images_; }
    vk::Result<swapchain::AcquiredIndex> acquire_next_image_index() override {
        return swapchain::AcquiredIndex{0, vk::GpuFuture::now(device()), false};
    }
    vk::Result<swapchain::Recreation> recreate_with_dimension(
        std::array<std::uint32_t, 2>) override {
        return vk::refuse("recreate_with_dimension", "an offscreen swapchain keeps its image");
    }
    std::array<std::uint32_t, 2> dimensions() const override {
        const VkExtent3D extent = images_.front()->extent();
        return {extent.width, extent.height};
    }
    VkFormat format() const override { return images_.front()->format(); }
    vk::Result<swapchain::Presented> present(vk::GpuFuture, const std::shared_ptr<vk::Queue>&,
                                             std::uint32_t) override {
        return vk::refuse("present", "an offscreen swapchain is read back, not presented");
    }
    const std::shared_ptr<vk::Device>& device() const override {
        return images_.front()->image()->device();
    }

  private:
    std::vector<std::shared_ptr<vk::ImageView>> images_;
};

}  // namespace brisolet::testing
