#pragma once

// GPU objects the glTF pipelines need besides the models' own: the scene uniform buffer, the
// default material, the per-view-swapchain attachments (shared by every pipeline), and per
// pipeline layout the descriptor sets that do not depend on the model drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "brisolet/buffer.hpp"
#include "brisolet/model/error.hpp"
#include "brisolet/model/helper_resources.hpp"
#include "brisolet/model/resource.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/view_slot.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/error.hpp"
#include "brisolet/vk/frame_arena.hpp"
#include "brisolet/vk/framebuffer.hpp"
#include "brisolet/vk/graphics_pipeline.hpp"
#include "brisolet/vk/image.hpp"
#include "brisolet/vk/pipeline_layout.hpp"
#include "brisolet/vk/render_pass.hpp"

namespace brisolet::pipeline {

using shaders::gltf_opaque_frag::ty::MaterialUBO;
using shaders::gltf_opaque_frag::ty::SceneUBO;

/// The attachments of one view swapchain that depend on its size.
struct SizeDependentImages {
    std::shared_ptr<vk::ImageView> depth;
    std::shared_ptr<vk::ImageView> accumulation;
    std::shared_ptr<vk::ImageView> revealage;
};

/// The renderer-wide pipeline resources. A slot (view_slot.hpp) is the index of a view swapchain in
/// the list the pipeline-set cache was created with (headset views first, then window views).
class SharedGltfGraphicsPipelineResources {
  public:
    std::shared_ptr<vk::Device> device;
    model::HelperResources helper_resources;
    /// Scene uniforms: written to the staging buffer, copied to the device buffer every view.
    buffer::StagedBuffer<SceneUBO> scene_ubo_buffer;
    /// One `MaterialUBO` (92 bytes) of the default material.
    std::shared_ptr<vk::Buffer> default_material_ubo_buffer;

    /// The resources and the upload of the default material. `queue_families` share the scene
    /// buffer; `slot_count` view swapchains get (absent) size-dependent images.
    static model::error::Result<model::resource::SimpleUninitializedResource<
        std::shared_ptr<SharedGltfGraphicsPipelineResources>>>
    new_(const std::shared_ptr<vk::Device>& device, model::HelperResources helper_resources,
         const std::vector<uint32_t>& queue_families, std::size_t slot_count);

    /// The default material's uniform values.
    static MaterialUBO default_material();

    /// New depth, accumulation and revealage attachments of `dimensions` for `slot`; on error the
    /// slot keeps its previous ones.
    vk::Result<void> reconstruct_dimensions_dependent_images(ViewSlot slot,
                                                             std::array<uint32_t, 2> dimensions);
    /// A new R32G32B32A32_SFLOAT image of that size and usage, with a view of the whole image.
    vk::Result<std::shared_ptr<vk::ImageView>> construct_attachment_image_view(
        uint32_t width, uint32_t height, VkImageUsageFlags usage) const;
    /// One framebuffer per swapchain image, in image order, with the attachments [image, depth,
    /// accumulation, revealage]. Stops the program when the slot has no size-dependent images
    /// or Vulkan refuses a framebuffer.
    std::vector<std::shared_ptr<vk::Framebuffer>> construct_swapchain_framebuffers(
        const std::shared_ptr<vk::RenderPass>& render_pass, ViewSlot slot,
        std::span<const std::shared_ptr<vk::ImageView>> swapchain_images) const;

    /// The slot's size-dependent images, if built.
    std::optional<SizeDependentImages> size_dependent_images(ViewSlot slot) const;
    std::size_t slot_count() const;

  private:
    mutable std::mutex images_mutex_;
    std::vector<std::optional<SizeDependentImages>> swapchain_dependent_images_;
};

/// The descriptor sets of one pipeline layout that do not depend on the model drawn. Copies share
/// the sets, the layout and the instance pool; the composite list itself is copied.
struct GltfPipelineLayoutDependentResources {
    std::shared_ptr<vk::PipelineLayout> layout;
    /// Set 0 over the scene uniform buffer.
    std::shared_ptr<vk::DescriptorSet> descriptor_set_scene;
    /// Sets of the layout's set 1, one per drawn instance and view.
    std::shared_ptr<vk::DescriptorSetPool> descriptor_pool_instance;
    /// Set 4 per slot (null where absent); only the blend-composite layout fills entries.
    std::optional<std::vector<std::shared_ptr<vk::DescriptorSet>>> descriptor_sets_blend_composite;
    /// Set 3 over the default material.
    std::shared_ptr<vk::DescriptorSet> default_material_descriptor_set;

    static GltfPipelineLayoutDependentResources from(
        const std::shared_ptr<vk::PipelineLayout>& layout,
        const SharedGltfGraphicsPipelineResources& shared);

    /// Rebuilds the scene set and, for a layout with set 4, the composite set of `slot` (after the
    /// slot's framebuffers were rebuilt).
    void reconstruct_descriptor_sets(const SharedGltfGraphicsPipelineResources& shared,
                                     std::size_t slot_count, ViewSlot slot);
    /// For a layout with set 4: builds the composite set of every slot whose size-dependent images
    /// exist (creating the list when needed). Serves records made after some slots' framebuffers
    /// already existed, which no rebuild would otherwise reach.
    void fill_composite_sets(const SharedGltfGraphicsPipelineResources& shared,
                             std::size_t slot_count);
    /// The composite set of `slot`, or null.
    std::shared_ptr<vk::DescriptorSet> composite_set(ViewSlot slot) const;
    bool has_composite_set_layout() const { return layout->set_count() > 4; }
};

/// One pipeline of a pipeline set with the resources of its layout; taken as the representative
/// of its layout description where per-layout sets are made.
struct GraphicsPipelineEntry {
    std::shared_ptr<vk::GraphicsPipeline> pipeline;
    GltfPipelineLayoutDependentResources resources;
};

/// Descriptor sets keyed by the description of the pipeline layout they were made for: pipelines
/// whose layouts are described alike share one set. A map names the layouts of the entries it was
/// made from; a `custom` map holds them and its sets, an instance map (`new_`) holds neither: its
/// sets belong to the arena of its uniform slot, its layouts to the pipeline-set cache.
class DescriptorSetMap {
  public:
    /// One instance set (set 1, binding 0 = `uniform_slot`) per distinct layout description among
    /// `entries`, taken from the first such entry's instance pool into the slot's arena. A set that
    /// cannot be built stops the program.
    static DescriptorSetMap new_(std::span<const GraphicsPipelineEntry> entries,
                                 const vk::UniformSlot& uniform_slot);
    /// One set per distinct layout description, made by `make(layout)`; the map holds them.
    template <typename Maker>
    static DescriptorSetMap custom(std::span<const GraphicsPipelineEntry> entries, Maker&& make) {
        DescriptorSetMap map;
        for (const auto& entry : entries) {
            const auto& layout = entry.resources.layout;
            if (!map.get(layout->description())) {
                std::shared_ptr<vk::DescriptorSet> set = make(layout);
                map.add(layout->description(), set->handle());
                map.extra().owned.emplace_back(std::move(set), layout);
            }
        }
        return map;
    }

    /// The set made for layouts described as `description`, or a null handle.
    VkDescriptorSet get(const vk::PipelineLayoutDescription& description) const;
    /// The same set as the shared object that a `custom` map holds; null in an instance map.
    std::shared_ptr<vk::DescriptorSet> shared(
        const vk::PipelineLayoutDescription& description) const;
    std::size_t size() const { return size_; }

  private:
    struct Entry {
        const vk::PipelineLayoutDescription* description = nullptr;
        VkDescriptorSet set = VK_NULL_HANDLE;
    };
    static constexpr std::size_t none = ~std::size_t{0};
    /// The position of the entry for `description`, or `none`.
    std::size_t find(const vk::PipelineLayoutDescription& description) const;
    void add(const vk::PipelineLayoutDescription& description, VkDescriptorSet set);

    /// What few maps have: entries beyond the inline ones, and a `custom` map's sets and the
    /// layouts their entries name, in entry order.
    struct Extra {
        std::vector<Entry> more_entries;
        std::vector<
            std::pair<std::shared_ptr<vk::DescriptorSet>, std::shared_ptr<vk::PipelineLayout>>>
            owned;
    };
    Extra& extra();

    /// A model uses one or two layout descriptions, and an instance map is made for every
    /// instance and view: its entries are plain values in the map itself, searched in order (the
    /// same layout is recognised by address before descriptions are compared), and moving or
    /// dropping it touches no heap.
    static constexpr std::size_t inline_entries = 2;
    std::array<Entry, inline_entries> entries_{};
    std::size_t size_ = 0;
    std::unique_ptr<Extra> extra_;
};

}  // namespace brisolet::pipeline
