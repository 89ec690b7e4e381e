#pragma once

// The render pass shared by every view, and the pipeline-set cache: one set of four pipelines
// (one per subpass) per distinct pair of vertex strides and double-sidedness, with one pipeline
// layout and its resources per distinct layout description.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "brisolet/model/helper_resources.hpp"
#include "brisolet/model/resource.hpp"
#include "brisolet/pipeline/resources.hpp"
#include "brisolet/shaders/layout.hpp"
#include "brisolet/vertex.hpp"
#include "brisolet/view_slot.hpp"
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/format.hpp"
#include "brisolet/vk/graphics_pipeline.hpp"
#include "brisolet/vk/pipeline_layout.hpp"
#include "brisolet/vk/render_pass.hpp"
#include "brisolet/vk/shader_module.hpp"

namespace brisolet::pipeline {

/// The cache key.
struct GraphicsPipelineProperties {
    bool double_sided = false;
    vertex::VertexAttributePropertiesSet vertex_attribute_properties;

    friend bool operator==(const GraphicsPipelineProperties&,
                           const GraphicsPipelineProperties&) = default;
    std::size_t hash() const {
        return vertex_attribute_properties.hash() * 2 + (double_sided ? 1 : 0);
    }
};

}  // namespace brisolet::pipeline

template <>
struct std::hash<brisolet::pipeline::GraphicsPipelineProperties> {
    std::size_t operator()(const brisolet::pipeline::GraphicsPipelineProperties& p) const {
        return p.hash();
    }
};

namespace brisolet::pipeline {

/// Four pipelines, for subpasses 0 to 3 in order. Copying shares every GPU object and copies the
/// four resource records.
using GraphicsPipelineSet = std::array<GraphicsPipelineEntry, 4>;

class GraphicsPipelineSetCache {
  public:
    using Uninitialized = model::resource::MapUninitializedResource<
        model::resource::SimpleUninitializedResource<
            std::shared_ptr<SharedGltfGraphicsPipelineResources>>,
        std::function<std::shared_ptr<GraphicsPipelineSetCache>(
            std::shared_ptr<SharedGltfGraphicsPipelineResources>)>>;

    /// `swapchain_formats` are the formats of all view swapchains (headset views first, then
    /// window views); they must all be equal, else the program stops. Their number is the number of
    /// slots. The result, once initialised, is the cache (with its render pass and vertex module).
    static Uninitialized create(const std::shared_ptr<vk::Device>& device,
                                std::span<const VkFormat> swapchain_formats,
                                model::HelperResources helper_resources,
                                const std::vector<uint32_t>& queue_families);
    /// The render pass of four attachments and four subpasses. Stops when Vulkan refuses it.
    static std::shared_ptr<vk::RenderPass> create_render_pass(
        const std::shared_ptr<vk::Device>& device, VkFormat format);

    /// A copy of the cached set, or nothing.
    std::optional<GraphicsPipelineSet> get_pipeline(const GraphicsPipelineProperties& key) const;
    /// Builds four new pipelines for `key`, stores the set (replacing any stored one) and returns
    /// it.
    GraphicsPipelineSet create_pipeline(const GraphicsPipelineProperties& key);
    /// `get_pipeline`, else `create_pipeline`.
    GraphicsPipelineSet get_or_create_pipeline(const GraphicsPipelineProperties& key);

    /// After `slot`'s framebuffers were rebuilt: rebuilds the descriptor sets of every pipeline of
    /// every cached set, under the pipeline-set lock held for writing.
    void reconstruct_descriptor_sets(ViewSlot slot);
    /// The blend-composite set (set 4) of `slot` in the set cached under `key`, or null.
    std::shared_ptr<vk::DescriptorSet> composite_set(const GraphicsPipelineProperties& key,
                                                     ViewSlot slot) const;

    const std::shared_ptr<vk::Device>& device() const { return device_; }
    const std::shared_ptr<vk::RenderPass>& render_pass() const { return render_pass_; }
    const std::shared_ptr<SharedGltfGraphicsPipelineResources>& shared_resources() const {
        return shared_;
    }
    /// Number of distinct pipeline layouts made so far.
    std::size_t layout_count() const;

    GraphicsPipelineSetCache(std::shared_ptr<vk::Device> device,
                             std::shared_ptr<SharedGltfGraphicsPipelineResources> shared,
                             std::shared_ptr<vk::RenderPass> render_pass,
                             std::shared_ptr<vk::ShaderModule> vertex_program)
        : device_(std::move(device)),
          shared_(std::move(shared)),
          render_pass_(std::move(render_pass)),
          vertex_program_(std::move(vertex_program)) {}

  private:
    struct LayoutRecord {
        std::shared_ptr<vk::PipelineLayout> layout;
        GltfPipelineLayoutDependentResources resources;
    };

    mutable std::shared_mutex sets_mutex_;
    std::unordered_map<GraphicsPipelineProperties, GraphicsPipelineSet> sets_;
    mutable std::shared_mutex layouts_mutex_;
    std::unordered_map<vk::PipelineLayoutDescription, LayoutRecord> layouts_;
    std::shared_ptr<vk::Device> device_;
    std::shared_ptr<SharedGltfGraphicsPipelineResources> shared_;
    std::shared_ptr<vk::RenderPass> render_pass_;
    std::shared_ptr<vk::ShaderModule> vertex_program_;
};

}  // namespace brisolet::pipeline
