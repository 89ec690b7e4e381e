#pragma once

// GPU futures: the chain of work handed to the GPU. A future is built by chaining command buffers
// after it; nothing reaches the GPU before it is flushed. Consecutive executions are ordered by
// semaphores that wait in all stages, so each starts only after everything before it has
// finished, and the CPU never waits. Every flushed submission keeps its command buffers, and with
// them every resource they use, until its fence has signalled.

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/queue.hpp"
#include "brisolet/vk/semaphore.hpp"

namespace brisolet::vk {

/// One flushed vkQueueSubmit: its fence and what must live until the fence has signalled.
class Submission {
  public:
    Submission(std::shared_ptr<Device> device, VkFence fence,
               std::vector<CommandBuffer> command_buffers,
               std::vector<std::shared_ptr<Semaphore>> semaphores)
        : device_(std::move(device)),
          fence_(fence),
          command_buffers_(std::move(command_buffers)),
          semaphores_(std::move(semaphores)) {}
    ~Submission();
    Submission(const Submission&) = delete;
    Submission& operator=(const Submission&) = delete;

    bool is_finished() const;
    Result<void> wait(uint64_t timeout_ns = UINT64_MAX) const;

  private:
    std::shared_ptr<Device> device_;
    VkFence fence_;
    std::vector<CommandBuffer> command_buffers_;
    std::vector<std::shared_ptr<Semaphore>> semaphores_;
    mutable std::atomic<bool> finished_{false};
};

/// A semaphore that the next submission must wait for, and the stages that wait.
struct SemaphoreWait {
    std::shared_ptr<Semaphore> semaphore;
    VkPipelineStageFlags stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
};

class GpuFuture {
  public:
    /// Work that has already finished: nothing to wait for.
    static GpuFuture now(std::shared_ptr<Device> device);
    /// Work that becomes ready when `semaphore` is signalled (an image acquisition).
    static GpuFuture from_semaphore(
        std::shared_ptr<Device> device, std::shared_ptr<Semaphore> semaphore,
        VkPipelineStageFlags wait_stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);

    GpuFuture(GpuFuture&&) noexcept = default;
    GpuFuture& operator=(GpuFuture&&) noexcept = default;
    GpuFuture(const GpuFuture&) = delete;
    GpuFuture& operator=(const GpuFuture&) = delete;

    /// Runs `command_buffer` on `queue` after this future's work. Not yet submitted.
    Result<GpuFuture> then_execute(std::shared_ptr<Queue> queue, CommandBuffer command_buffer) &&;
    /// Work that is done when both this and `other` are done. Each queue is cleaned up once,
    /// however many futures that used it were joined.
    GpuFuture join(GpuFuture other) &&;
    /// Moves the semaphores whose signalling work has finished into a future of their own, this
    /// one keeping the rest. Work chained after that future holds nothing up, even on a device
    /// that waits for semaphores inside vkQueueSubmit, and what it signals stands for theirs.
    GpuFuture take_finished_waits();
    /// Submits everything not yet submitted, with a fence at the end; the CPU does not wait.
    Result<GpuFuture> then_signal_fence_and_flush() &&;
    /// The semaphores that the next use (another submission, a presentation) must wait for; the
    /// future then has none. Only meaningful after a flush.
    std::vector<SemaphoreWait> take_waits();
    /// How many semaphores the next submission will wait for.
    std::size_t wait_count() const { return waits_.size(); }
    /// How many flushed submissions the future still holds.
    std::size_t submission_count() const { return submissions_.size(); }
    /// How many distinct queues its submissions went to.
    std::size_t queue_count() const { return queues_.size(); }
    /// Makes the newest execution not yet submitted also signal `semaphore`, for a use outside
    /// the chain (a presentation) that must not take the chain's own semaphore away from the next
    /// submission. Refused when everything has been submitted already.
    Result<void> also_signal(std::shared_ptr<Semaphore> semaphore);
    /// The newest flushed submission, or null when nothing was flushed.
    std::shared_ptr<Submission> last_submission() const {
        return submissions_.empty() ? nullptr : submissions_.back();
    }

    /// Whether all submitted work has finished and nothing is left unsubmitted.
    bool is_finished() const;
    /// Blocks until all submitted work has finished (tests, shutdown).
    Result<void> wait(uint64_t timeout_ns = UINT64_MAX) const;
    /// Forgets submissions that have finished and lets their queues release what they kept.
    void cleanup_finished();
    const std::shared_ptr<Device>& device() const { return device_; }

  private:
    struct Batch {
        std::shared_ptr<Queue> queue;
        std::vector<SemaphoreWait> waits;
        std::optional<CommandBuffer> command_buffer;
        std::shared_ptr<Semaphore> signal;
        std::vector<std::shared_ptr<Semaphore>> extra_signals;
    };
    explicit GpuFuture(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    Result<void> flush_group(std::vector<Batch>& group);
    /// Adds `queue` to the queues to clean up, unless it is there already.
    void add_queue(std::shared_ptr<Queue> queue);

    std::shared_ptr<Device> device_;
    std::vector<SemaphoreWait> waits_;
    std::vector<Batch> batches_;
    std::shared_ptr<Queue> last_queue_;
    std::vector<std::shared_ptr<Submission>> submissions_;
    std::vector<std::shared_ptr<Queue>> queues_;
};

}  // namespace brisolet::vk
