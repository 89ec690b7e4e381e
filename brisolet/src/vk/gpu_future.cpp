/*
 * Chains GPU work as futures. then_execute adds a batch that waits on the future's current waits
 * and signals a new semaphore, which becomes the future's only wait. then_signal_fence_and_flush
 * submits the batches grouped by consecutive queue, one fence per group. Each group becomes a
 * Submission that owns its command buffers and semaphores and is tracked by its queue. join merges
 * two futures, and take_finished_waits splits off waits whose semaphores are already signalled.
 */
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/structure.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brisolet::vk {

Submission::~Submission() {
    // A submission is released only once finished (its queue keeps it until then), or after a
    // failed vkQueueSubmit, when the fence was never used.
    device_->recycle_fence(fence_);
}

bool Submission::is_finished() const {
    // Once the fence has been seen signalled, finished_ stays true and the fence is not queried
    // again.
    if (finished_) {
        return true;
    }
    // Only VK_SUCCESS means signalled. Any other result leaves finished_ false.
    if (vkGetFenceStatus(device_->handle(), fence_) == VK_SUCCESS) {
        finished_ = true;
    }
    return finished_;
}

Result<void> Submission::wait(uint64_t timeout_ns) const {
    if (finished_) {
        return {};
    }
    if (auto r = check(vkWaitForFences(device_->handle(), 1, &fence_, VK_TRUE, timeout_ns),
                       "vkWaitForFences");
        !r) {
        return r;
    }
    // finished_ is set only when the wait returns without error.
    finished_ = true;
    return {};
}

GpuFuture GpuFuture::now(std::shared_ptr<Device> device) {
    // The new future has no waits, batches or submissions, so is_finished is true at once.
    return GpuFuture(std::move(device));
}

GpuFuture GpuFuture::from_semaphore(std::shared_ptr<Device> device,
                                    std::shared_ptr<Semaphore> semaphore,
                                    VkPipelineStageFlags wait_stages) {
    GpuFuture future(std::move(device));
    future.waits_.push_back({std::move(semaphore), wait_stages});
    return future;
}

Result<GpuFuture> GpuFuture::then_execute(std::shared_ptr<Queue> queue,
                                          CommandBuffer command_buffer) && {
    if (command_buffer.queue_family() != queue->family()) {
        return refuse("then_execute", "the command buffer was recorded for another queue family");
    }
    auto signal = Semaphore::create(device_);
    if (!signal)
        return signal.take_error();
    Batch batch;
    batch.queue = queue;
    // The batch waits on everything the future waited on. The new semaphore then replaces those
    // waits, at the all-commands stage, so the next batch waits for this whole batch.
    batch.waits = std::move(waits_);
    batch.command_buffer.emplace(std::move(command_buffer));
    batch.signal = *signal;
    // The vector is cleared after the move, so it is in a known empty state before the new wait is
    // pushed.
    waits_.clear();
    waits_.push_back({std::move(signal.value()), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT});
    batches_.push_back(std::move(batch));
    last_queue_ = std::move(queue);
    return std::move(*this);
}

GpuFuture GpuFuture::take_finished_waits() {
    GpuFuture finished(device_);
    const auto settled =
        std::stable_partition(waits_.begin(), waits_.end(),
                              [](const SemaphoreWait& w) { return !w.semaphore->is_signalled(); });
    std::move(settled, waits_.end(), std::back_inserter(finished.waits_));
    waits_.erase(settled, waits_.end());
    return finished;
}

GpuFuture GpuFuture::join(GpuFuture other) && {
    for (auto& wait : other.waits_)
        waits_.push_back(std::move(wait));
    for (auto& batch : other.batches_)
        batches_.push_back(std::move(batch));
    for (auto& submission : other.submissions_)
        submissions_.push_back(std::move(submission));
    for (auto& queue : other.queues_)
        add_queue(std::move(queue));
    // The other future's last queue is used only when this one has none.
    if (!last_queue_)
        last_queue_ = std::move(other.last_queue_);
    return std::move(*this);
}

Result<void> GpuFuture::flush_group(std::vector<Batch>& group) {
    const auto& queue = group.front().queue;
    // The per-batch vectors outlive the submit because the VkSubmitInfos point into them.
    // command_handles is sized up front, so &command_handles[i] stays valid.
    std::vector<std::vector<VkSemaphore>> wait_handles(group.size());
    std::vector<std::vector<VkPipelineStageFlags>> wait_stages(group.size());
    std::vector<std::vector<VkSemaphore>> signal_handles(group.size());
    std::vector<VkCommandBuffer> command_handles(group.size());
    std::vector<VkSubmitInfo> infos(group.size());
    // Every semaphore waited on or signalled is collected, so the Submission keeps them alive
    // until its fence signals.
    std::vector<std::shared_ptr<Semaphore>> semaphores;
    for (std::size_t i = 0; i < group.size(); ++i) {
        Batch& batch = group[i];
        for (auto& wait : batch.waits) {
            wait_handles[i].push_back(wait.semaphore->handle());
            wait_stages[i].push_back(wait.stages);
            semaphores.push_back(wait.semaphore);
        }
        semaphores.push_back(batch.signal);
        signal_handles[i].push_back(batch.signal->handle());
        for (auto& extra : batch.extra_signals) {
            signal_handles[i].push_back(extra->handle());
            semaphores.push_back(extra);
        }
        command_handles[i] = batch.command_buffer->handle();
        VkSubmitInfo& info = infos[i];
        info = structure<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        info.waitSemaphoreCount = static_cast<uint32_t>(wait_handles[i].size());
        info.pWaitSemaphores = wait_handles[i].data();
        info.pWaitDstStageMask = wait_stages[i].data();
        info.commandBufferCount = 1;
        info.pCommandBuffers = &command_handles[i];
        info.signalSemaphoreCount = static_cast<uint32_t>(signal_handles[i].size());
        info.pSignalSemaphores = signal_handles[i].data();
    }
    // One fence covers the whole group, since all its batches go out in one submit.
    auto fence = device_->take_fence();
    if (!fence)
        return fence.take_error();
    if (auto r = queue->submit(infos, *fence); !r) {
        // On a failed submit the unused fence goes back to the device, and the batches are not
        // marked.
        device_->recycle_fence(*fence);
        return r;
    }
    std::vector<CommandBuffer> command_buffers;
    for (auto& batch : group) {
        // Waits and image states are marked only after the submit succeeds.
        for (auto& wait : batch.waits)
            wait.semaphore->mark_waited();
        batch.command_buffer->mark_images_resting();
        command_buffers.push_back(std::move(*batch.command_buffer));
    }
    auto submission = std::make_shared<Submission>(device_, *fence, std::move(command_buffers),
                                                   std::move(semaphores));
    for (auto& batch : group)
        batch.signal->mark_signalled_by(submission);
    queue->track(submission);
    submissions_.push_back(std::move(submission));
    add_queue(queue);
    return {};
}

void GpuFuture::add_queue(std::shared_ptr<Queue> queue) {
    if (std::find(queues_.begin(), queues_.end(), queue) == queues_.end())
        queues_.push_back(std::move(queue));
}

Result<GpuFuture> GpuFuture::then_signal_fence_and_flush() && {
    // Consecutive batches on one queue go out in one vkQueueSubmit; a change of queue starts a
    // new one. The semaphores between batches order them either way.
    std::vector<Batch> group;
    for (auto& batch : batches_) {
        // Batches on queues A, A, B, A go out as three submits: [A, A], [B], [A].
        if (!group.empty() && group.front().queue != batch.queue) {
            if (auto r = flush_group(group); !r)
                return r.take_error();
            group.clear();
        }
        group.push_back(std::move(batch));
    }
    // The loop left moved-from entries behind, so the list is emptied here.
    batches_.clear();
    if (!group.empty()) {
        if (auto r = flush_group(group); !r)
            return r.take_error();
    }
    return std::move(*this);
}

Result<void> GpuFuture::also_signal(std::shared_ptr<Semaphore> semaphore) {
    if (batches_.empty()) {
        return refuse("also_signal", "no execution is waiting to be submitted");
    }
    // The extra semaphore is signalled by the last batch still to be submitted.
    batches_.back().extra_signals.push_back(std::move(semaphore));
    return {};
}

std::vector<SemaphoreWait> GpuFuture::take_waits() {
    return std::exchange(waits_, {});
}

bool GpuFuture::is_finished() const {
    // Unsubmitted batches keep a future unfinished even when all of its submissions are done.
    return batches_.empty() && std::all_of(submissions_.begin(), submissions_.end(),
                                           [](const auto& s) { return s->is_finished(); });
}

Result<void> GpuFuture::wait(uint64_t timeout_ns) const {
    for (const auto& submission : submissions_) {
        // The timeout applies to each submission in turn, and the loop stops at the first failure.
        if (auto r = submission->wait(timeout_ns); !r)
            return r;
    }
    return {};
}

void GpuFuture::cleanup_finished() {
    // Finished submissions are dropped here, and each queue the future used drops its own finished
    // ones.
    std::erase_if(submissions_, [](const auto& s) { return s->is_finished(); });
    for (const auto& queue : queues_)
        queue->cleanup_finished();
}

}  // namespace brisolet::vk
