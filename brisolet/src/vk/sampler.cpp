/*
 * Wraps a Vulkan sampler built from a caller-filled create info, keeping the device so the
 * destructor can destroy the sampler through it.
 */
#include "brisolet/vk/sampler.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<Sampler>> Sampler::create(std::shared_ptr<Device> device,
                                                 VkSamplerCreateInfo info) {
    // sType and pNext are always overwritten, so any extension chain the caller set is dropped.
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.pNext = nullptr;
    VkSampler handle = VK_NULL_HANDLE;
    if (auto r =
            check(vkCreateSampler(device->handle(), &info, nullptr, &handle), "vkCreateSampler");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<Sampler>(new Sampler(std::move(device), handle, info));
}

Sampler::~Sampler() {
    vkDestroySampler(device_->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
