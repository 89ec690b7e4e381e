#pragma once

#include <vulkan/vulkan.h>

#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

class Submission;

/// A device queue. Submissions go through it under its lock (Vulkan wants queues externally
/// synchronised), and it keeps every submission it ran until that submission's fence has
/// signalled, so the resources of a submission live at least as long as the GPU uses them.
class Queue {
  public:
    Queue(std::shared_ptr<Device> device, VkQueue handle, uint32_t family, uint32_t index)
        : device_(std::move(device)), handle_(handle), family_(family), index_(index) {}
    /// Waits for the queue's work, then releases everything it kept.
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    VkQueue handle() const { return handle_; }
    uint32_t family() const { return family_; }
    uint32_t index() const { return index_; }
    const std::shared_ptr<Device>& device() const { return device_; }

    /// vkQueueSubmit under the queue's lock.
    Result<void> submit(std::span<const VkSubmitInfo> batches, VkFence fence);
    /// Runs `call(handle)` under the queue's lock (presentation uses the queue too).
    template <typename Call>
    auto with_lock(Call&& call) {
        std::lock_guard lock(mutex_);
        return call(handle_);
    }
    /// Keeps `submission` until it has finished.
    void track(std::shared_ptr<Submission> submission);
    /// Releases the resources of the submissions that have finished.
    void cleanup_finished();
    /// Waits for all work of the queue and releases every submission.
    Result<void> wait_idle();

  private:
    std::shared_ptr<Device> device_;
    VkQueue handle_;
    uint32_t family_;
    uint32_t index_;
    std::mutex mutex_;
    std::mutex tracked_mutex_;
    std::deque<std::shared_ptr<Submission>> in_flight_;
};

}  // namespace brisolet::vk
