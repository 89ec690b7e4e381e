#pragma once

// Test fixture for renderer tests on the real software device (lavapipe) with the Khronos
// validation layer on, synchronization validation included. Every validation warning or error
// reported while a test runs, until its last Vulkan object is gone, fails that test; each is also
// written to standard error as it comes, which a death test's expected output then does not match.

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/instance.hpp"
#include "brisolet/vk/queue.hpp"

namespace brisolet::testing {

/// An instance with validation and a lavapipe device with one graphics queue.
class VulkanEnvironment {
  public:
    /// Stops the test binary with a message when no lavapipe device or validation layer exists.
    VulkanEnvironment();
    ~VulkanEnvironment();
    VulkanEnvironment(const VulkanEnvironment&) = delete;
    VulkanEnvironment& operator=(const VulkanEnvironment&) = delete;

    std::shared_ptr<vk::Instance> instance;
    std::shared_ptr<vk::Device> device;
    std::shared_ptr<vk::Queue> queue;

    /// Validation messages collected so far.
    std::vector<std::string> messages() const;
    /// Releases the queue, device and instance (in that order) and returns every message.
    std::vector<std::string> shut_down();

  private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(
        VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
        const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
};

/// Base fixture: `env` is ready in every test; messages fail the test when it ends.
class VulkanTest : public ::testing::Test {
  protected:
    VulkanTest();
    ~VulkanTest() override;

    const std::shared_ptr<vk::Device>& device() const { return env_->device; }
    const std::shared_ptr<vk::Queue>& queue() const { return env_->queue; }
    uint32_t family() const { return env_->queue->family(); }

    /// A fresh one-time-submit builder for the queue's family; fails the test on error.
    vk::CommandBufferBuilder builder() const;
    /// Builds, submits and waits for `builder`'s commands.
    void submit_and_wait(vk::CommandBufferBuilder builder) const;
    /// A new buffer; a failure stops the test binary with the device's error.
    std::shared_ptr<vk::Buffer> make_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                            vk::MemoryUse memory,
                                            std::vector<uint32_t> queue_families = {}) const;
    /// A new 2D image of one layer, viewed whole; a failure stops the test binary with the device's
    /// error.
    std::shared_ptr<vk::ImageView> make_image_view(VkFormat format, uint32_t width, uint32_t height,
                                                   uint32_t levels, VkImageUsageFlags usage) const;
    /// Reads back a host-visible buffer's bytes.
    static std::vector<std::byte> read_all(const vk::Buffer& buffer);
    /// The bytes of any buffer (TRANSFER_SRC), copied out through a readback buffer.
    std::vector<uint8_t> download(const std::shared_ptr<vk::Buffer>& buffer) const;
    /// The texels of one mip level of a 2D colour image (TRANSFER_SRC) of 4-byte texels.
    std::vector<uint8_t> download_level(const std::shared_ptr<vk::ImageView>& texture,
                                        uint32_t level) const;

    std::unique_ptr<VulkanEnvironment> env_;
};

}  // namespace brisolet::testing
