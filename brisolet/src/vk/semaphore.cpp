/*
 * Wraps a Vulkan semaphore taken from the device and tracks the submission that signals it through
 * a weak pointer. On destruction the handle goes back to the device for reuse if waited_ is set,
 * and is destroyed otherwise.
 */
#include "brisolet/vk/semaphore.hpp"

#include "brisolet/vk/gpu_future.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<Semaphore>> Semaphore::create(std::shared_ptr<Device> device) {
    auto handle = device->take_semaphore();
    if (!handle)
        return handle.take_error();
    return std::shared_ptr<Semaphore>(new Semaphore(std::move(device), *handle));
}

void Semaphore::mark_signalled_by(const std::shared_ptr<Submission>& submission) {
    signal_ = submission;
    signal_submitted_ = true;
}

bool Semaphore::is_signalled() const {
    // Before mark_signalled_by has been called, the semaphore always reports unsignalled.
    if (!signal_submitted_) {
        return false;
    }
    // A submission is let go of only once it has finished.
    const std::shared_ptr<Submission> submission = signal_.lock();
    // An expired pointer therefore counts as signalled.
    return !submission || submission->is_finished();
}

Semaphore::~Semaphore() {
    if (waited_) {
        device_->recycle_semaphore(handle_);
    } else {
        vkDestroySemaphore(device_->handle(), handle_, nullptr);
    }
}

}  // namespace brisolet::vk
