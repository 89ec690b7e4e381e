#pragma once

// Descriptor layouts as data: what each shader program declares per set and binding, as the
// Vulkan layer describes pipeline layouts, and how the vertex and fragment programs of a pipeline
// join theirs. Descriptions compare and hash by value: the pipeline-set cache shares one pipeline
// layout among all equal descriptions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "brisolet/vk/pipeline_layout.hpp"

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

/// Joins the layouts of two programs binding by binding: a binding declared by both must agree in
/// all but the stages, which are joined; push-constant ranges of equal offset and size join their
/// stages, other ranges are kept side by side. None when a binding is declared differently.
std::optional<vk::PipelineLayoutDescription> union_of(const vk::PipelineLayoutDescription& a,
                                                      const vk::PipelineLayoutDescription& b);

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
    std::optional<vk::DescriptorBindingDescription> descriptor(uint32_t set,
                                                               uint32_t binding) const;
    /// What the program expects of the view bound to a sampled-image or input-attachment binding;
    /// none for other bindings.
    std::optional<DescriptorImageDesc> image(uint32_t set, uint32_t binding) const;
    vk::PushConstantRange push_constant_range() const;
    /// Everything above as one pipeline-layout description, ready to be joined with another
    /// program's.
    vk::PipelineLayoutDescription description() const;

  private:
    VkShaderStageFlagBits stage_;
    bool reads_transparency_attachments_;
};

}  // namespace brisolet::shaders
