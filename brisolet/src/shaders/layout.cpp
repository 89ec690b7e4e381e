/*
 * Describes the fixed descriptor layout shared by the renderer's shader programs and merges two
 * pipeline layout descriptions. ProgramLayout answers per set and binding: sets 0 to 2 each hold
 * one uniform buffer, set 3 holds a uniform block followed by alternating sampled-image and
 * sampler bindings, and set 4 holds input attachments only for programs that read the transparency
 * attachments. description() walks those answers into a complete layout with one push constant
 * range. union_of combines two descriptions, joining the stage masks of entries that otherwise
 * agree.
 */
#include "brisolet/shaders/layout.hpp"

#include <algorithm>

namespace brisolet::shaders {

namespace {

// Bindings of the material set (3): the uniform block, then five texture and sampler pairs.
constexpr uint32_t MATERIAL_SET_BINDINGS = 11;
// Bindings of the transparency set (4): accumulation and revealage.
constexpr uint32_t TRANSPARENCY_SET_BINDINGS = 2;
// Size in bytes of the single push constant range, which is visible to all stages.
constexpr uint32_t PUSH_CONSTANTS_SIZE = 4;

}  // namespace

// When one side has a set or binding the other lacks, it is taken as it is. A binding present on
// both sides must match in everything except stages, which are then ORed together; any other
// difference makes the whole union nullopt.
std::optional<vk::PipelineLayoutDescription> union_of(const vk::PipelineLayoutDescription& a,
                                                      const vk::PipelineLayoutDescription& b) {
    using Set = vk::DescriptorSetLayoutDescription;
    vk::PipelineLayoutDescription joined;
    joined.sets.resize(std::max(a.sets.size(), b.sets.size()));
    for (std::size_t set = 0; set < joined.sets.size(); ++set) {
        // A default set stands in for a set one description does not have, so it contributes no
        // bindings.
        const Set empty;
        const auto& from_a = (set < a.sets.size() ? a.sets[set] : empty).bindings;
        const auto& from_b = (set < b.sets.size() ? b.sets[set] : empty).bindings;
        auto& into = joined.sets[set].bindings;
        into.resize(std::max(from_a.size(), from_b.size()));
        for (std::size_t binding = 0; binding < into.size(); ++binding) {
            const auto& x = binding < from_a.size() ? from_a[binding] : std::nullopt;
            const auto& y = binding < from_b.size() ? from_b[binding] : std::nullopt;
            if (x && y) {
                // Copies x but takes y's stages, so the comparison ignores stages alone. For
                // example, a uniform buffer with count 1 on the vertex stage and the same on the
                // fragment stage merge into one binding with both stages.
                vk::DescriptorBindingDescription merged = *x;
                merged.stages = y->stages;
                if (merged != *y) {
                    return std::nullopt;
                }
                merged.stages = x->stages | y->stages;
                into[binding] = merged;
            } else {
                into[binding] = x ? x : y;
            }
        }
    }
    // Ranges with the same offset and size merge their stages. Any other range is appended, so
    // ranges that overlap without being equal sit side by side.
    joined.push_constant_ranges = a.push_constant_ranges;
    for (const vk::PushConstantRange& range : b.push_constant_ranges) {
        auto same = std::find_if(
            joined.push_constant_ranges.begin(), joined.push_constant_ranges.end(),
            [&](const auto& r) { return r.offset == range.offset && r.size == range.size; });
        if (same != joined.push_constant_ranges.end()) {
            same->stages |= range.stages;
        } else {
            joined.push_constant_ranges.push_back(range);
        }
    }
    return joined;
}

// An unknown set, or set 4 for a program that does not read the transparency attachments, has no
// bindings at all and gives nullopt.
std::optional<uint32_t> ProgramLayout::num_bindings_in_set(uint32_t set) const {
    switch (set) {
        case 0:
        case 1:
        case 2:
            return 1;
        case 3:
            return MATERIAL_SET_BINDINGS;
        case 4:
            if (reads_transparency_attachments_) {
                return TRANSPARENCY_SET_BINDINGS;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<vk::DescriptorBindingDescription> ProgramLayout::descriptor(uint32_t set,
                                                                          uint32_t binding) const {
    const std::optional<uint32_t> bindings = num_bindings_in_set(set);
    if (!bindings || binding >= *bindings) {
        return std::nullopt;
    }
    vk::DescriptorBindingDescription desc;
    desc.count = 1;
    desc.stages = stage_;
    // Set 4 is always input attachments. Elsewhere binding 0 is the uniform buffer, odd bindings
    // are sampled images and even bindings above 0 are samplers. In set 3 that makes bindings 1,
    // 3, 5, 7 and 9 images and 2, 4, 6, 8 and 10 samplers: five pairs after the uniform block, 11
    // bindings in all.
    if (set == 4) {
        desc.type = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
    } else if (binding == 0) {
        desc.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    } else if (binding % 2 == 1) {
        desc.type = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    } else {
        desc.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    }
    return desc;
}

// Only sampled images and input attachments get an image description; uniform buffers, samplers
// and absent bindings give nullopt.
std::optional<DescriptorImageDesc> ProgramLayout::image(uint32_t set, uint32_t binding) const {
    const auto desc = descriptor(set, binding);
    if (desc && (desc->type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE ||
                 desc->type == VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT)) {
        return DescriptorImageDesc{};
    }
    return std::nullopt;
}

vk::PushConstantRange ProgramLayout::push_constant_range() const {
    return vk::PushConstantRange{VK_SHADER_STAGE_ALL, 0, PUSH_CONSTANTS_SIZE};
}

vk::PipelineLayoutDescription ProgramLayout::description() const {
    vk::PipelineLayoutDescription desc;
    desc.sets.resize(num_sets());
    for (uint32_t set = 0; set < num_sets(); ++set) {
        // The count is dereferenced without a check, so every set below num_sets() must be one
        // that num_bindings_in_set answers for.
        const uint32_t bindings = *num_bindings_in_set(set);
        for (uint32_t binding = 0; binding < bindings; ++binding) {
            desc.sets[set].bindings.push_back(descriptor(set, binding));
        }
    }
    desc.push_constant_ranges.push_back(push_constant_range());
    return desc;
}

}  // namespace brisolet::shaders
