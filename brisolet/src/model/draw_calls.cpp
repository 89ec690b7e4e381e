/*
 * Builds the draw calls of one (scene, subpass) pair. create_scene_draw_calls hands each root to
 * create_draw_calls_node, which walks the node tree and passes every node to
 * append_mesh_draw_calls. That function keeps the primitives of the requested alpha mode, takes
 * the subpass's entry from the pipeline cache and gathers the node and material descriptor sets
 * into DrawCallBindings. create_draw_call_primitive then fills the vertex and index buffer slices,
 * and get_semantic_buffer_view bounds each accessor's range inside its device buffer. If import
 * did not generate a resource, fatal::stop is called; data outside a device buffer drops only that
 * primitive.
 */
#include "model/draw_calls.hpp"

#include <limits>
#include <utility>

#include "brisolet/model/helper_resources.hpp"
#include "brisolet/vertex.hpp"
#include "fatal/stop.hpp"

namespace brisolet::model::draw_calls {

namespace {

// The tinygltf component types that the index branch below compares against.
constexpr int UNSIGNED_BYTE = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int UNSIGNED_SHORT = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int UNSIGNED_INT = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;

/// The accessor of `attribute` in `primitive`, if it has one.
std::optional<std::size_t> attribute_accessor(const tinygltf::Primitive& primitive,
                                              const char* attribute) {
    const auto found = primitive.attributes.find(attribute);
    // A negative accessor index counts as absent, like a missing key, so callers only ever see an
    // index that converts to size_t.
    if (found == primitive.attributes.end() || found->second < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found->second);
}

// Bounds-checked lookup: a negative or too large glTF index, such as -1 for "no mesh" or "no
// material", gives nullptr instead of reading outside the list.
template <typename T>
const T* element(const std::vector<T>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        return nullptr;
    }
    return &list[static_cast<std::size_t>(index)];
}

/// The entry of the pipeline set that draws a primitive of `alpha_mode` in `subpass`.
const pipeline::GraphicsPipelineEntry& subpass_entry(const pipeline::GraphicsPipelineSet& set,
                                                     AlphaMode alpha_mode, std::uint8_t subpass) {
    // Opaque and Mask primitives use entries 0 and 1 in whatever subpass asks. Blend primitives
    // use the entry of their own subpass, 2 or 3. For example, Blend in subpass 3 gives set[3],
    // but Blend in subpass 1 falls through to the stop.
    switch (alpha_mode) {
        case AlphaMode::Opaque:
            return set[0];
        case AlphaMode::Mask:
            return set[1];
        case AlphaMode::Blend:
            if (subpass == 2 || subpass == 3) {
                return set[subpass];
            }
            break;
    }
    // Reached only for Blend in a subpass other than 2 or 3, or for a value outside the three
    // alpha modes.
    fatal::stop("Invalid alpha_mode/subpass combination.");
}

/// The descriptor set made at import for the entry's layout, which import makes for every layout
/// the model's primitives use.
std::shared_ptr<vk::DescriptorSet> set_for(const std::vector<pipeline::DescriptorSetMap>& maps,
                                           int index,
                                           const pipeline::GraphicsPipelineEntry& entry) {
    // A node or material index beyond the maps made at import gives a null map. That case and a
    // map without a set for this layout both end in the stop below.
    const pipeline::DescriptorSetMap* map = element(maps, index);
    std::shared_ptr<vk::DescriptorSet> set =
        map ? map->shared(entry.resources.layout->description()) : nullptr;
    if (!set) {
        fatal::stop("A descriptor set has not been generated for one of the required pipelines.");
    }
    return set;
}

/// The draw calls of one node's mesh.
void append_mesh_draw_calls(const Model& model, std::size_t node_index, const DrawContext& context,
                            AlphaMode alpha_mode, std::uint8_t subpass,
                            std::vector<DrawCall>& calls) {
    const tinygltf::Model& gltf = model.document->gltf;
    const tinygltf::Node& node = gltf.nodes[node_index];
    // node.mesh is -1 for a node without a mesh. Such a node adds no calls, but
    // create_draw_calls_node still walks its children.
    const tinygltf::Mesh* mesh = element(gltf.meshes, node.mesh);
    if (mesh == nullptr) {
        return;
    }
    const Document& document = *model.document;
    const auto mesh_index = static_cast<std::size_t>(node.mesh);
    for (std::size_t p = 0; p < mesh->primitives.size(); ++p) {
        const tinygltf::Primitive& primitive = mesh->primitives[p];
        // Null for primitive.material -1. It decides below between the model's material set and
        // the entry's default material set.
        const tinygltf::Material* material = element(gltf.materials, primitive.material);
        // A primitive of another alpha mode gets its calls when the subpass of its own mode is
        // built.
        if (document.alpha_mode(primitive.material) != alpha_mode) {
            continue;
        }
        // The strides depend on which attributes the primitive has. Together with double-sidedness
        // they form the pipeline key, so primitives with the same layout and sidedness share one
        // pipeline set.
        const auto strides = vertex::VertexAttributePropertiesSet::from(document, mesh_index, p);
        if (!strides) {
            continue;  // no positions: nothing to draw
        }
        const pipeline::GraphicsPipelineProperties key{document.double_sided(primitive.material),
                                                       *strides};
        const pipeline::GraphicsPipelineSet set =
            context.pipeline_cache.get_or_create_pipeline(key);
        const pipeline::GraphicsPipelineEntry& entry = subpass_entry(set, alpha_mode, subpass);
        // The node set is looked up by node index and the material set by the primitive's
        // material. Only Blend in subpass 3 carries the key, which draw_scene uses to fetch set 4
        // with the view's composite attachments.
        DrawCallBindings bindings{
            entry, set_for(model.node_descriptor_sets, static_cast<int>(node_index), entry),
            material ? set_for(model.material_descriptor_sets, primitive.material, entry)
                     : entry.resources.default_material_descriptor_set,
            alpha_mode == AlphaMode::Blend && subpass == 3
                ? std::optional<pipeline::GraphicsPipelineProperties>(key)
                : std::nullopt};
        // A primitive whose accessors fall outside their device buffer gets no call; the mesh's
        // other primitives are still appended.
        if (auto call = create_draw_call_primitive(model, mesh_index, p,
                                                   context.helper_resources, std::move(bindings))) {
            calls.push_back(std::move(*call));
        }
    }
}

}  // namespace

std::vector<DrawCall> create_scene_draw_calls(const Model& model, const DrawContext& context,
                                              AlphaMode alpha_mode, std::uint8_t subpass,
                                              std::size_t scene) {
    std::vector<DrawCall> calls;
    // Roots are taken in scene order and negative entries are skipped, so the calls follow each
    // root's subtree in turn.
    for (const int root : model.document->gltf.scenes[scene].nodes) {
        if (root >= 0) {
            create_draw_calls_node(model, static_cast<std::size_t>(root), context, alpha_mode,
                                   subpass, calls);
        }
    }
    return calls;
}

void create_draw_calls_node(const Model& model, std::size_t node, const DrawContext& context,
                            AlphaMode alpha_mode, std::uint8_t subpass,
                            std::vector<DrawCall>& calls) {
    const std::vector<tinygltf::Node>& nodes = model.document->gltf.nodes;
    // Depth-first pre-order with an explicit stack, children pushed in reverse so that they come
    // off it in order. Validated documents have no cycles; a path longer than the node count could
    // only come from one, so the walk stops descending there.
    struct Step {
        std::size_t node;
        std::size_t depth;
    };
    std::vector<Step> stack{{node, 0}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        // A node index out of range is skipped. Without cycles a path is at most nodes.size() − 1
        // deep, so a larger depth means a loop. With 3 nodes and a cycle 0→1→0, the walk pushes
        // depths 1, 2, 3, 4 and drops the step at depth 4.
        if (step.node >= nodes.size() || step.depth > nodes.size()) {
            continue;
        }
        append_mesh_draw_calls(model, step.node, context, alpha_mode, subpass, calls);
        const std::vector<int>& children = nodes[step.node].children;
        // Reverse pushing: children [a, b, c] are pushed as c, b, a and popped as a, b, c.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (*child >= 0) {
                stack.push_back({static_cast<std::size_t>(*child), step.depth + 1});
            }
        }
    }
}

std::optional<DrawCall> create_draw_call_primitive(const Model& model, std::size_t mesh,
                                                   std::size_t primitive_index,
                                                   const HelperResources& helper_resources,
                                                   DrawCallBindings bindings) {
    const tinygltf::Model& gltf = model.document->gltf;
    const tinygltf::Primitive& primitive = gltf.meshes[mesh].primitives[primitive_index];

    // Looks up the buffer that import generated for (mesh, primitive), stops with `missing` when
    // there is none, and returns a slice of the whole buffer.
    const auto generated = [&](const std::vector<std::vector<std::shared_ptr<vk::Buffer>>>& buffers,
                               const char* missing) {
        const std::shared_ptr<vk::Buffer>* buffer =
            mesh < buffers.size() && primitive_index < buffers[mesh].size()
                ? &buffers[mesh][primitive_index]
                : nullptr;
        if (buffer == nullptr || !*buffer) {
            fatal::stop(missing);
        }
        return vk::BufferSlice::whole(*buffer);
    };

    // A present attribute is read where its accessor's data lies; an absent one from what import
    // generated, or from the zero buffer with stride 0.
    DrawCall call;
    // Position k in this list is binding k: vertex_buffers[k] is bound at binding k by record, so
    // this order must match the pipelines' vertex bindings.
    const std::array<const char*, vertex::ATTRIBUTE_COUNT> attributes{
        "POSITION", "NORMAL", "TANGENT", "TEXCOORD_0", "COLOR_0"};
    for (std::size_t k = 0; k < attributes.size(); ++k) {
        if (const auto accessor = attribute_accessor(primitive, attributes[k])) {
            auto view = get_semantic_buffer_view(model, *accessor);
            if (!view) {
                return std::nullopt;  // its data does not lie inside the device buffer
            }
            call.vertex_buffers[k] = std::move(*view);
        } else if (k == 0) {
            return std::nullopt;  // without positions there is nothing to draw
        } else if (k == 1) {
            call.vertex_buffers[k] =
                generated(model.normal_buffers,
                          "No normals provided by the model and no normals were precomputed.");
        } else if (k == 2) {
            call.vertex_buffers[k] =
                generated(model.tangent_buffers,
                          "No tangents provided by the model and no tangents were precomputed.");
        } else {
            // TEXCOORD_0 and COLOR_0 have nothing generated; every vertex reads the same zeros.
            call.vertex_buffers[k] = helper_resources.zero_buffer.slice();
        }
    }
    // Tells the shader through the push constant whether colour comes from the model or from the
    // zero buffer.
    call.vertex_color_provided = attribute_accessor(primitive, "COLOR_0") ? 1 : 0;

    // indices -1 leaves indices.value at its default alternative, so record draws without indices,
    // using non_indexed_vertex_count.
    if (primitive.indices >= 0) {
        const auto accessor = static_cast<std::size_t>(primitive.indices);
        const tinygltf::Accessor* indices = element(gltf.accessors, primitive.indices);
        const int type = indices ? indices->componentType : -1;
        // The index types bound here are only 16- and 32-bit. 8-bit indices are read from the
        // 16-bit copy that import made, looked up by accessor index.
        if (type == UNSIGNED_BYTE) {
            const std::shared_ptr<vk::Buffer>* widened =
                accessor < model.converted_index_buffers.size()
                    ? &model.converted_index_buffers[accessor]
                    : nullptr;
            if (widened == nullptr || !*widened) {
                fatal::stop(
                    "Could not access a pre-generated `u16` index buffer, maybe it was not "
                    "generated?");
            }
            call.indices.value =
                DrawCallIndices::Indexed{vk::BufferSlice::whole(*widened), VK_INDEX_TYPE_UINT16};
        } else if (type == UNSIGNED_SHORT || type == UNSIGNED_INT) {
            // 16- and 32-bit indices are bound straight from their accessor's range. Record
            // derives the index count from the slice: 300 UNSIGNED_SHORT indices give 600 bytes,
            // and 600 / 2 = 300.
            auto slice = get_semantic_buffer_view(model, accessor);
            if (!slice) {
                return std::nullopt;
            }
            call.indices.value = DrawCallIndices::Indexed{
                std::move(*slice),
                type == UNSIGNED_SHORT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32};
        } else {
            fatal::stop("Index type not supported.");
        }
    }

    // The pipeline, layout and scene set come from the entry that all primitives with this key
    // share. The node and material sets are moved out of the bindings.
    call.pipeline = bindings.entry.pipeline;
    call.pipeline_layout = bindings.entry.resources.layout;
    call.scene_descriptor_set = bindings.entry.resources.descriptor_set_scene;
    call.node_descriptor_set = std::move(bindings.node_set);
    call.material_descriptor_set = std::move(bindings.material_set);
    call.composite_key = bindings.composite_key;
    return call;
}

// Example: a buffer of 1000 bytes, a view offset of 200, an accessor offset of 40 and float VEC3
// elements of 12 bytes give an offset of 240. Then (1000 − 240) / 12 = 63 elements fit, so count
// 64 gives none. The size is element_size × count, not stride-based.
std::optional<vk::BufferSlice> get_semantic_buffer_view(const Model& model, std::size_t accessor) {
    const tinygltf::Model& gltf = model.document->gltf;
    if (accessor >= gltf.accessors.size()) {
        return std::nullopt;
    }
    const tinygltf::Accessor& a = gltf.accessors[accessor];
    // An accessor without a view (bufferView -1) gives none.
    const tinygltf::BufferView* view = element(gltf.bufferViews, a.bufferView);
    if (view == nullptr || view->buffer < 0 ||
        static_cast<std::size_t>(view->buffer) >= model.device_buffers.size()) {
        return std::nullopt;
    }
    const std::shared_ptr<vk::Buffer>& buffer =
        model.device_buffers[static_cast<std::size_t>(view->buffer)];
    const int component_size = tinygltf::GetComponentSizeInBytes(a.componentType);
    const int components = tinygltf::GetNumComponentsInType(a.type);
    // Unknown component or element types give non-positive sizes here and are rejected, which also
    // keeps the division below from being by zero.
    if (!buffer || component_size <= 0 || components <= 0) {
        return std::nullopt;
    }
    // Every term is checked against the buffer's size before it is added, so nothing wraps.
    const VkDeviceSize size = buffer->size();
    const VkDeviceSize element_size =
        static_cast<VkDeviceSize>(component_size) * static_cast<VkDeviceSize>(components);
    // The offsets are compared one at a time against what remains, instead of adding them first.
    if (view->byteOffset > size || a.byteOffset > size - view->byteOffset) {
        return std::nullopt;
    }
    const VkDeviceSize offset = view->byteOffset + a.byteOffset;
    // Dividing the remaining bytes avoids the overflow that count × element_size could cause.
    if (a.count > (size - offset) / element_size) {
        return std::nullopt;
    }
    return vk::BufferSlice{buffer, offset, element_size * a.count};
}

std::uint32_t non_indexed_vertex_count(const DrawCall& call) {
    // Binding k is taken as attribute k. A binding the pipeline does not describe counts as stride
    // 0. Example: positions of 1200 bytes at stride 12 and normals of 1200 bytes at stride 12 give
    // 100 vertices each; a zero buffer at stride 0 adds no limit, so the count is 100.
    const auto& bindings = call.pipeline->description().vertex_bindings;
    const auto stride = [&](std::size_t k) {
        return k < bindings.size() ? bindings[k].stride : 0u;
    };
    const vertex::VertexAttributePropertiesSet strides{stride(0), stride(1), stride(2), stride(3),
                                                       stride(4)};
    std::array<VkDeviceSize, vertex::ATTRIBUTE_COUNT> sizes{};
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        sizes[k] = call.vertex_buffers[k].size;
    }
    return vertex::GltfVertexBufferDefinition(strides).vertex_count(sizes);
}

}  // namespace brisolet::model::draw_calls
