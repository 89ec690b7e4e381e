/*
 * Builds Vulkan pipeline layouts from descriptions of descriptor sets and push-constant ranges,
 * and hashes those descriptions. PipelineLayout::create makes one descriptor set layout per set,
 * in order, and stores those layouts and the description in the resulting object so they live as
 * long as it does.
 */
#include "brisolet/vk/pipeline_layout.hpp"
#include "brisolet/vk/structure.hpp"

namespace brisolet::vk {

// The seed starts from both counts and mixes in each set's hash, then each push-constant range, in
// order. Two descriptions listing the same sets in a different order therefore usually hash
// differently.
std::size_t PipelineLayoutDescription::hash() const {
    std::size_t seed = sets.size() * 31 + push_constant_ranges.size();
    for (const auto& set : sets) {
        seed ^= set.hash() + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    for (const auto& range : push_constant_ranges) {
        // Stages, offset and size are packed at different bit shifts (40, 20 and 0) so the three
        // fields rarely cancel each other out before mixing.
        seed ^= (std::size_t{range.stages} << 40 ^ std::size_t{range.offset} << 20 ^ range.size) +
                (seed << 6);
    }
    return seed;
}

Result<std::shared_ptr<PipelineLayout>> PipelineLayout::create(
    std::shared_ptr<Device> device, PipelineLayoutDescription description) {
    std::vector<std::shared_ptr<DescriptorSetLayout>> set_layouts;
    std::vector<VkDescriptorSetLayout> handles;
    // If one set layout fails, the layouts already made are released as set_layouts goes out of
    // scope.
    for (const auto& set : description.sets) {
        auto layout = DescriptorSetLayout::create(device, set);
        if (!layout)
            return layout.take_error();
        handles.push_back((*layout)->handle());
        set_layouts.push_back(std::move(layout.value()));
    }
    std::vector<VkPushConstantRange> ranges;
    for (const auto& range : description.push_constant_ranges) {
        ranges.push_back({range.stages, range.offset, range.size});
    }
    auto info =
        structure<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    // handles and ranges must outlive vkCreatePipelineLayout because the create info points into
    // them.
    info.setLayoutCount = static_cast<uint32_t>(handles.size());
    info.pSetLayouts = handles.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(ranges.size());
    info.pPushConstantRanges = ranges.data();
    VkPipelineLayout handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreatePipelineLayout(device->handle(), &info, nullptr, &handle),
                       "vkCreatePipelineLayout");
        !r) {
        return r.take_error();
    }
    return std::shared_ptr<PipelineLayout>(new PipelineLayout(
        std::move(device), handle, std::move(description), std::move(set_layouts)));
}

PipelineLayout::~PipelineLayout() {
    vkDestroyPipelineLayout(device_->handle(), handle_, nullptr);
}

}  // namespace brisolet::vk
