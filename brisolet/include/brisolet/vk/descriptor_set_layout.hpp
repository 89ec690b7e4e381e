#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

class DescriptorSetPool;

/// One binding of a descriptor-set layout.
struct DescriptorBindingDescription {
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    uint32_t count = 1;
    VkShaderStageFlags stages = 0;

    friend bool operator==(const DescriptorBindingDescription&,
                           const DescriptorBindingDescription&) = default;
};

/// A descriptor-set layout as data: entry k describes binding k, or is empty when the set has no
/// binding k. Compared and hashed by value.
struct DescriptorSetLayoutDescription {
    std::vector<std::optional<DescriptorBindingDescription>> bindings;

    friend bool operator==(const DescriptorSetLayoutDescription&,
                           const DescriptorSetLayoutDescription&) = default;
    std::size_t hash() const;
};

/// Owner of a VkDescriptorSetLayout, with the description it was made from.
class DescriptorSetLayout {
  public:
    static Result<std::shared_ptr<DescriptorSetLayout>> create(
        std::shared_ptr<Device> device, DescriptorSetLayoutDescription description);
    ~DescriptorSetLayout();
    DescriptorSetLayout(const DescriptorSetLayout&) = delete;
    DescriptorSetLayout& operator=(const DescriptorSetLayout&) = delete;

    VkDescriptorSetLayout handle() const { return handle_; }
    const DescriptorSetLayoutDescription& description() const { return description_; }
    const std::shared_ptr<Device>& device() const { return device_; }
    /// The pool that sets of this layout come from when nobody asks for a pool of their own. It
    /// lives as long as any set taken from it.
    std::shared_ptr<DescriptorSetPool> standard_pool(
        const std::shared_ptr<DescriptorSetLayout>& self) const;

  private:
    DescriptorSetLayout(std::shared_ptr<Device> device, VkDescriptorSetLayout handle,
                        DescriptorSetLayoutDescription description)
        : device_(std::move(device)), handle_(handle), description_(std::move(description)) {}
    std::shared_ptr<Device> device_;
    VkDescriptorSetLayout handle_;
    DescriptorSetLayoutDescription description_;
    mutable std::mutex pool_mutex_;
    mutable std::weak_ptr<DescriptorSetPool> standard_pool_;
};

}  // namespace brisolet::vk

template <>
struct std::hash<brisolet::vk::DescriptorSetLayoutDescription> {
    std::size_t operator()(const brisolet::vk::DescriptorSetLayoutDescription& d) const {
        return d.hash();
    }
};
