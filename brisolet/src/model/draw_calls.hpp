#pragma once

// Building a model's draw calls from its document: which primitives a subpass draws, with which
// pipeline, descriptor sets and buffers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "brisolet/draw_context.hpp"
#include "brisolet/model/draw_call.hpp"
#include "brisolet/model/model.hpp"
#include "model/document.hpp"

namespace brisolet::model::draw_calls {

/// The draw calls of `scene`'s primitives of `alpha_mode` for `subpass`: the nodes in depth-first
/// pre-order over the scene's roots, each node's primitives in order.
std::vector<DrawCall> create_scene_draw_calls(const Model& model, const DrawContext& context,
                                              AlphaMode alpha_mode, std::uint8_t subpass,
                                              std::size_t scene);

/// Appends the draw calls of `node` and its descendants to `calls`.
void create_draw_calls_node(const Model& model, std::size_t node, const DrawContext& context,
                            AlphaMode alpha_mode, std::uint8_t subpass,
                            std::vector<DrawCall>& calls);

/// The pipeline and descriptor sets chosen for a primitive.
struct DrawCallBindings {
    const pipeline::GraphicsPipelineEntry& entry;
    std::shared_ptr<vk::DescriptorSet> node_set;
    std::shared_ptr<vk::DescriptorSet> material_set;
    std::optional<pipeline::GraphicsPipelineProperties> composite_key;
};

/// One draw call of `primitive` of `mesh`, or none when one of its accessors does not lie inside
/// its device buffer.
std::optional<DrawCall> create_draw_call_primitive(const Model& model, std::size_t mesh,
                                                   std::size_t primitive,
                                                   const HelperResources& helper_resources,
                                                   DrawCallBindings bindings);

/// Where the accessor's data begins in the model's device buffer, with its element size × count
/// bytes; none when that range does not lie inside the buffer.
std::optional<vk::BufferSlice> get_semantic_buffer_view(const Model& model, std::size_t accessor);

/// The vertex count of a non-indexed draw: the smallest byte size ÷ packed size over the bindings
/// that the pipeline steps (a binding of stride 0 feeds any number of vertices).
std::uint32_t non_indexed_vertex_count(const DrawCall& call);

}  // namespace brisolet::model::draw_calls
