#include "brisolet/shaders/layout.hpp"

#include <algorithm>

namespace brisolet::shaders {

namespace {

// Bindings of the material set (3): the uniform block, then five texture and sampler pairs.
constexpr uint32_t MATERIAL_SET_BINDINGS = 11;
// Bindings of the transparency set (4): accumulation and revealage.
constexpr uint32_t TRANSPARENCY_SET_BINDINGS = 2;
constexpr uint32_t PUSH_CONSTANTS_SIZE = 4;

void hash_combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::optional<DescriptorDesc> PipelineLayoutDesc::descriptor(uint32_t set, uint32_t binding) const {
    if (set >= descriptor_sets.size() || binding >= descriptor_sets[set].size()) {
        return std::nullopt;
    }
    return descriptor_sets[set][binding];
}

std::optional<PipelineLayoutDesc> PipelineLayoutDesc::union_of(const PipelineLayoutDesc& a,
                                                               const PipelineLayoutDesc& b) {
    PipelineLayoutDesc joined;
    joined.descriptor_sets.resize(std::max(a.descriptor_sets.size(), b.descriptor_sets.size()));
    for (std::size_t set = 0; set < joined.descriptor_sets.size(); ++set) {
        const Set empty;
        const Set& from_a = set < a.descriptor_sets.size() ? a.descriptor_sets[set] : empty;
        const Set& from_b = set < b.descriptor_sets.size() ? b.descriptor_sets[set] : empty;
        Set& into = joined.descriptor_sets[set];
        into.resize(std::max(from_a.size(), from_b.size()));
        for (std::size_t binding = 0; binding < into.size(); ++binding) {
            const auto& x = binding < from_a.size() ? from_a[binding] : std::nullopt;
            const auto& y = binding < from_b.size() ? from_b[binding] : std::nullopt;
            if (x && y) {
                DescriptorDesc merged = *x;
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
    joined.push_constant_ranges = a.push_constant_ranges;
    for (const PushConstantRange& range : b.push_constant_ranges) {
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

std::size_t PipelineLayoutDesc::hash() const {
    std::size_t seed = descriptor_sets.size();
    for (const Set& set : descriptor_sets) {
        hash_combine(seed, set.size());
        for (const auto& binding : set) {
            if (!binding) {
                hash_combine(seed, 0xffff'ffffU);
                continue;
            }
            hash_combine(seed, binding->type);
            hash_combine(seed, binding->descriptor_count);
            hash_combine(seed, binding->stages);
            if (binding->image) {
                const DescriptorImageDesc& image = *binding->image;
                hash_combine(seed, image.view_type);
                hash_combine(seed, (image.multisampled ? 1U : 0U) | (image.arrayed ? 2U : 0U) |
                                       (image.float_sampled ? 4U : 0U));
            }
        }
    }
    for (const PushConstantRange& range : push_constant_ranges) {
        hash_combine(seed, range.offset);
        hash_combine(seed, range.size);
        hash_combine(seed, range.stages);
    }
    return seed;
}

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

std::optional<DescriptorDesc> ProgramLayout::descriptor(uint32_t set, uint32_t binding) const {
    const std::optional<uint32_t> bindings = num_bindings_in_set(set);
    if (!bindings || binding >= *bindings) {
        return std::nullopt;
    }
    DescriptorDesc desc;
    desc.descriptor_count = 1;
    desc.stages = stage_;
    if (set == 4) {
        desc.type = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
        desc.image = DescriptorImageDesc{};
    } else if (binding == 0) {
        desc.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    } else if (binding % 2 == 1) {
        desc.type = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        desc.image = DescriptorImageDesc{};
    } else {
        desc.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    }
    return desc;
}

PushConstantRange ProgramLayout::push_constant_range() const {
    return PushConstantRange{0, PUSH_CONSTANTS_SIZE, VK_SHADER_STAGE_ALL};
}

PipelineLayoutDesc ProgramLayout::description() const {
    PipelineLayoutDesc desc;
    desc.descriptor_sets.resize(num_sets());
    for (uint32_t set = 0; set < num_sets(); ++set) {
        const uint32_t bindings = *num_bindings_in_set(set);
        for (uint32_t binding = 0; binding < bindings; ++binding) {
            desc.descriptor_sets[set].push_back(descriptor(set, binding));
        }
    }
    desc.push_constant_ranges.push_back(push_constant_range());
    return desc;
}

}  // namespace brisolet::shaders
