/*
 * Builds Vulkan descriptor set layouts from a description whose bindings vector is indexed by
 * binding number, with empty entries for unused numbers. Also hashes such descriptions. The layout
 * owns its Vulkan handle and destroys it through the device it keeps.
 */
#include "brisolet/vk/descriptor_set_layout.hpp"
#include "brisolet/vk/structure.hpp"

#include <functional>

namespace brisolet::vk {

namespace {

// Folds value into seed with an added constant and shifts of the running seed, so the same values
// mixed in another order give a different result.
void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t DescriptorSetLayoutDescription::hash() const {
    // Starting from the entry count, and mixing a marker for each empty entry, keeps descriptions
    // with gaps in different positions apart.
    std::size_t seed = bindings.size();
    for (const auto& binding : bindings) {
        if (!binding) {
            mix(seed, 0xffff);
            continue;
        }
        mix(seed, static_cast<std::size_t>(binding->type));
        mix(seed, binding->count);
        mix(seed, binding->stages);
    }
    return seed;
}

Result<std::shared_ptr<DescriptorSetLayout>> DescriptorSetLayout::create(
    std::shared_ptr<Device> device, DescriptorSetLayoutDescription description) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t i = 0; i < description.bindings.size(); ++i) {
        const auto& binding = description.bindings[i];
        if (!binding)
            continue;
        // The vector index becomes the Vulkan binding number, so gaps stay gaps. No immutable
        // samplers are passed.
        bindings.push_back({i, binding->type, binding->count, binding->stages, nullptr});
    }
    auto info = structure<VkDescriptorSetLayoutCreateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreateDescriptorSetLayout(device->handle(), &info, nullptr, &handle),
                       "vkCreateDescriptorSetLayout");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<DescriptorSetLayout>(
        new DescriptorSetLayout(std::move(device), handle, std::move(description)));
}

// The device kept by the layout is still alive here, so its handle is valid for the destroy call.
DescriptorSetLayout::~DescriptorSetLayout() {
    vkDestroyDescriptorSetLayout(device_->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
