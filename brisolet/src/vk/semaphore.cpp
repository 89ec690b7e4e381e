#include "brisolet/vk/semaphore.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<Semaphore>> Semaphore::create(std::shared_ptr<Device> device) {
    auto handle = device->take_semaphore();
    if (!handle)
        return handle.take_error();
    return std::shared_ptr<Semaphore>(new Semaphore(std::move(device), *handle));
}

Semaphore::~Semaphore() {
    if (waited_) {
        device_->recycle_semaphore(handle_);
    } else {
        vkDestroySemaphore(device_->handle(), handle_, nullptr);
    }
}

}  // namespace brisolet::vk
