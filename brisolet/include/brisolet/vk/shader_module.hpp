/*
 * Holds one VkShaderModule made from a span of SPIR-V words, with a shared pointer to its device.
 * create is the only way to make one, because the constructor is private, and copying is deleted,
 * so each handle has a single owner.
 */
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <span>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

/// Owner of a VkShaderModule.
class ShaderModule {
  public:
    static Result<std::shared_ptr<ShaderModule>> create(std::shared_ptr<Device> device,
                                                        std::span<const uint32_t> spirv_words);
    ~ShaderModule();
    ShaderModule(const ShaderModule&) = delete;
    ShaderModule& operator=(const ShaderModule&) = delete;

    VkShaderModule handle() const { return handle_; }

  private:
    ShaderModule(std::shared_ptr<Device> device, VkShaderModule handle)
        : device_(std::move(device)), handle_(handle) {}
    std::shared_ptr<Device> device_;
    VkShaderModule handle_;
};

}  // namespace brisolet::vk
