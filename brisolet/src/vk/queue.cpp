/*
 * Serialises submissions to one VkQueue and holds submitted work until the queue is known to have
 * finished it. track appends submissions in submit order. cleanup_finished drops finished ones
 * from the front, and wait_idle drops all of them once the queue is idle.
 */
#include "brisolet/vk/queue.hpp"

#include "brisolet/vk/gpu_future.hpp"

namespace brisolet::vk {

// Waiting first means tracked submissions are released only after the queue has drained. A failure
// cannot be reported from a destructor, so it is discarded.
Queue::~Queue() {
    (void)wait_idle();
}

Result<void> Queue::submit(std::span<const VkSubmitInfo> batches, VkFence fence) {
    // vkQueueSubmit needs the queue externally synchronised, so submissions from different threads
    // are serialised by mutex_.
    std::lock_guard lock(mutex_);
    return check(
        vkQueueSubmit(handle_, static_cast<uint32_t>(batches.size()), batches.data(), fence),
        "vkQueueSubmit");
}

void Queue::track(std::shared_ptr<Submission> submission) {
    std::lock_guard lock(tracked_mutex_);
    in_flight_.push_back(std::move(submission));
}

void Queue::cleanup_finished() {
    std::deque<std::shared_ptr<Submission>> finished;
    {
        std::lock_guard lock(tracked_mutex_);
        // Submissions of one queue finish in order.
        while (!in_flight_.empty() && in_flight_.front()->is_finished()) {
            finished.push_back(std::move(in_flight_.front()));
            in_flight_.pop_front();
        }
    }
    // Released outside the lock: dropping resources may run arbitrary destructors.
}

Result<void> Queue::wait_idle() {
    Result<void> result =
        with_lock([](VkQueue q) { return check(vkQueueWaitIdle(q), "vkQueueWaitIdle"); });
    // Once the queue is idle every tracked submission has finished, so all of them are taken out
    // under the lock and released when all is destroyed at return.
    std::deque<std::shared_ptr<Submission>> all;
    {
        std::lock_guard lock(tracked_mutex_);
        all.swap(in_flight_);
    }
    return result;
}

}  // namespace brisolet::vk
