#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "brisolet/vk/descriptor_set_layout.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

struct PushConstantRange {
    VkShaderStageFlags stages = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    friend bool operator==(const PushConstantRange&, const PushConstantRange&) = default;
};

/// A pipeline layout as data: its descriptor-set layouts (set k at position k) and push-constant
/// ranges. Pipelines whose descriptions are equal have compatible layouts; compared and hashed by
/// value, it keys every map of per-layout resources.
struct PipelineLayoutDescription {
    std::vector<DescriptorSetLayoutDescription> sets;
    std::vector<PushConstantRange> push_constant_ranges;

    friend bool operator==(const PipelineLayoutDescription&,
                           const PipelineLayoutDescription&) = default;
    std::size_t hash() const;
};

/// Owner of a VkPipelineLayout and its descriptor-set layouts.
class PipelineLayout {
  public:
    static Result<std::shared_ptr<PipelineLayout>> create(std::shared_ptr<Device> device,
                                                          PipelineLayoutDescription description);
    ~PipelineLayout();
    PipelineLayout(const PipelineLayout&) = delete;
    PipelineLayout& operator=(const PipelineLayout&) = delete;

    VkPipelineLayout handle() const { return handle_; }
    const PipelineLayoutDescription& description() const { return description_; }
    /// The layout of descriptor set `set`, or null when the layout has fewer sets.
    std::shared_ptr<DescriptorSetLayout> set_layout(std::size_t set) const {
        return set < set_layouts_.size() ? set_layouts_[set] : nullptr;
    }
    std::size_t set_count() const { return set_layouts_.size(); }
    const std::shared_ptr<Device>& device() const { return device_; }

  private:
    PipelineLayout(std::shared_ptr<Device> device, VkPipelineLayout handle,
                   PipelineLayoutDescription description,
                   std::vector<std::shared_ptr<DescriptorSetLayout>> set_layouts)
        : device_(std::move(device)),
          handle_(handle),
          description_(std::move(description)),
          set_layouts_(std::move(set_layouts)) {}
    std::shared_ptr<Device> device_;
    VkPipelineLayout handle_;
    PipelineLayoutDescription description_;
    std::vector<std::shared_ptr<DescriptorSetLayout>> set_layouts_;
};

}  // namespace brisolet::vk

template <>
struct std::hash<brisolet::vk::PipelineLayoutDescription> {
    std::size_t operator()(const brisolet::vk::PipelineLayoutDescription& d) const {
        return d.hash();
    }
};
