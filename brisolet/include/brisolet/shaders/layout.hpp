#pragma once

// Descriptor layouts as data: what each shader program declares per set and binding, and the
// pipeline-layout description that the vertex and fragment programs of a pipeline join into. The
// values are Vulkan's own enums so that a description turns directly into
// VkDescriptorSetLayoutBinding and VkPushConstantRange records. Descriptions compare and hash
// by value: the pipeline-set cache shares one pipeline layout among all equal descriptions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace brisolet::shaders {

/// What a sampled-image or input-attachment descriptor expects of the view bound to it.
struct DescriptorImageDesc {
    VkImageViewType view_type = VK_IMAGE_VIEW_TYPE_2D;
    bool multisampled = false;
    bool arrayed = false;
    /// Read as floating-point values rather than signed or unsigned integers. No format is
    /// required beyond that.
    bool float_sampled = true;

    friend bool operator==(const DescriptorImageDesc&, const DescriptorImageDesc&) = default;
};

/// One binding of a descriptor-set layout.
struct DescriptorDesc {
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    /// Present for SAMPLED_IMAGE and INPUT_ATTACHMENT bindings only.
    std::optional<DescriptorImageDesc> image;
    uint32_t descriptor_count = 1;
    VkShaderStageFlags stages = 0;

    friend bool operator==(const DescriptorDesc&, const DescriptorDesc&) = default;
};

struct PushConstantRange {
    uint32_t offset = 0;
    uint32_t size = 0;
    VkShaderStageFlags stages = 0;

    friend bool operator==(const PushConstantRange&, const PushConstantRange&) = default;
};

/// The descriptor-set layouts and push-constant ranges of one pipeline layout.
struct PipelineLayoutDesc {
    /// Indexed by set number, then by binding number; an empty entry is a binding nobody declares.
    using Set = std::vector<std::optional<DescriptorDesc>>;

    std::vector<Set> descriptor_sets;
    std::vector<PushConstantRange> push_constant_ranges;

    /// The binding's description, or none outside the description.
    std::optional<DescriptorDesc> descriptor(uint32_t set, uint32_t binding) const;

    /// Joins two descriptions binding by binding: a binding declared by both must agree in all
    /// but the stages, which are joined; push-constant ranges of equal offset and size join their
    /// stages, other ranges are kept side by side. None when a binding is declared differently.
    static std::optional<PipelineLayoutDesc> union_of(const PipelineLayoutDesc& a,
                                                      const PipelineLayoutDesc& b);

    std::size_t hash() const;

    friend bool operator==(const PipelineLayoutDesc&, const PipelineLayoutDesc&) = default;
};

/// The layout one of the renderer's programs declares: sets 0 to 3 (scene, instance, node and
/// material) in every program, set 4 (the two transparency input attachments) in the
/// blend-composite program only, and one push-constant range of 4 bytes for all stages.
class ProgramLayout {
  public:
    constexpr ProgramLayout(VkShaderStageFlagBits stage, bool reads_transparency_attachments)
        : stage_(stage), reads_transparency_attachments_(reads_transparency_attachments) {}

    /// The program's own stage, reported by each of its bindings.
    constexpr VkShaderStageFlagBits stage() const { return stage_; }
    constexpr uint32_t num_sets() const { return reads_transparency_attachments_ ? 5 : 4; }
    /// None for a set the program does not declare.
    std::optional<uint32_t> num_bindings_in_set(uint32_t set) const;
    /// None for a set or binding the program does not declare.
    std::optional<DescriptorDesc> descriptor(uint32_t set, uint32_t binding) const;
    PushConstantRange push_constant_range() const;
    /// Everything above as one description, ready to be joined with another program's.
    PipelineLayoutDesc description() const;

  private:
    VkShaderStageFlagBits stage_;
    bool reads_transparency_attachments_;
};

}  // namespace brisolet::shaders

template <>
struct std::hash<brisolet::shaders::PipelineLayoutDesc> {
    std::size_t operator()(const brisolet::shaders::PipelineLayoutDesc& desc) const {
        return desc.hash();
    }
};
