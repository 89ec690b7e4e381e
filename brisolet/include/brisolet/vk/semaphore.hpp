#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <memory>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

/// A binary semaphore from the device's recycler. Whoever submits a signal or a wait on it holds a
/// handle until that submission has completed, so it is never destroyed while in use. A semaphore
/// whose signal was waited for is unsignalled again and goes back to the recycler; one that was
/// only signalled is destroyed.
class Semaphore {
  public:
    static Result<std::shared_ptr<Semaphore>> create(std::shared_ptr<Device> device);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    VkSemaphore handle() const { return handle_; }
    const VkSemaphore& handle_ref() const { return handle_; }
    /// Records that a submitted batch waits on the semaphore.
    void mark_waited() { waited_ = true; }

  private:
    Semaphore(std::shared_ptr<Device> device, VkSemaphore handle)
        : device_(std::move(device)), handle_(handle) {}
    std::shared_ptr<Device> device_;
    VkSemaphore handle_;
    std::atomic<bool> waited_{false};
};

}  // namespace brisolet::vk
