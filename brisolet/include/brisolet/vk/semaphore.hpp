#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <memory>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

class Submission;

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
    /// Records the flushed submission whose batch signals the semaphore.
    void mark_signalled_by(const std::shared_ptr<Submission>& submission);
    /// Whether the submission that signals the semaphore has finished, so that waiting for it
    /// holds nothing up.
    bool is_signalled() const;

  private:
    Semaphore(std::shared_ptr<Device> device, VkSemaphore handle)
        : device_(std::move(device)), handle_(handle) {}
    std::shared_ptr<Device> device_;
    VkSemaphore handle_;
    std::atomic<bool> waited_{false};
    bool signal_submitted_ = false;
    std::weak_ptr<Submission> signal_;
};

}  // namespace brisolet::vk
