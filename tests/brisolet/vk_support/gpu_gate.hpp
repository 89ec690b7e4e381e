#pragma once

// Holds GPU work back until a test lets it through: a submission whose command buffer waits for an
// event that only the host sets. The fence of a later submission to the same queue covers
// everything submitted before it, the gate included, so no such fence signals before `open`: a
// test can look at what the CPU side does while a submission is certainly still running, however
// fast the device is. (Chaining work after the gate with a semaphore would not do: a software
// device may wait for the semaphore inside vkQueueSubmit, on the test's own thread.)

#include <vulkan/vulkan.h>

#include <memory>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/queue.hpp"

namespace brisolet::testing {

class GpuGate {
  public:
    /// Submits the waiting command buffer to `queue` at once.
    GpuGate(std::shared_ptr<vk::Device> device, std::shared_ptr<vk::Queue> queue);
    /// Opens the gate if it is still closed and waits until the queue is idle.
    ~GpuGate();
    GpuGate(const GpuGate&) = delete;
    GpuGate& operator=(const GpuGate&) = delete;

    /// Lets the held-back work run.
    void open();

  private:
    std::shared_ptr<vk::Device> device_;
    std::shared_ptr<vk::Queue> queue_;
    VkEvent event_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    bool open_ = false;
};

}  // namespace brisolet::testing
