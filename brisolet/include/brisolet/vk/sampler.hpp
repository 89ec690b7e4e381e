/*
 * Holds one VkSampler together with a shared pointer to the device it came from and a copy of the
 * create info. Instances come only from create, because the constructor is private, and copying is
 * deleted, so each handle has a single owner.
 */
#pragma once

#include <vulkan/vulkan.h>

#include <memory>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

/// Owner of a VkSampler.
class Sampler {
  public:
    /// `info.sType` and `info.pNext` are filled in.
    static Result<std::shared_ptr<Sampler>> create(std::shared_ptr<Device> device,
                                                   VkSamplerCreateInfo info);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    VkSampler handle() const { return handle_; }
    const VkSamplerCreateInfo& info() const { return info_; }

  private:
    Sampler(std::shared_ptr<Device> device, VkSampler handle, const VkSamplerCreateInfo& info)
        : device_(std::move(device)), handle_(handle), info_(info) {}
    // The shared pointer keeps the Device object alive for as long as the sampler lives.
    std::shared_ptr<Device> device_;
    VkSampler handle_;
    VkSamplerCreateInfo info_;
};

}  // namespace brisolet::vk
