/*
 * Collects, from a parsed glTF document, the distinct graphics pipeline entries that a model's
 * primitives need, and builds iterators over one primitive's positions and faces.
 * get_pipelines_layouts walks every mesh and primitive, asks the cache for the pipeline set that
 * matches the material's sidedness and the vertex strides, and keeps the entries of the subpasses
 * whose alpha mode equals the material's. It removes duplicates by pipeline layout description.
 * primitive_positions_iter turns the POSITION accessor and the optional index accessor into
 * AccessorDetails over buffer_data, and the face iterator wraps that position iterator.
 */
#include "brisolet/model/model.hpp"

#include <unordered_map>

#include "brisolet/vertex.hpp"
#include "fatal/stop.hpp"
#include "model/document.hpp"

namespace brisolet::model {

Model::Model() = default;
Model::~Model() = default;

std::vector<pipeline::GraphicsPipelineEntry> Model::get_pipelines_layouts(
    const Document& document, pipeline::GraphicsPipelineSetCache& cache) {
    // The position in this array is the subpass index into a pipeline set, and one mode can fill
    // several positions. With the modes {Opaque, Mask, Blend, Blend}, a Blend material adds the
    // entries of subpasses 2 and 3.
    const std::array<AlphaMode, 4> subpass_modes = get_subpass_alpha_modes();
    // Keyed by layout description, so primitives whose pipelines share a layout yield one entry;
    // try_emplace keeps the first entry seen for each description.
    std::unordered_map<vk::PipelineLayoutDescription, pipeline::GraphicsPipelineEntry> layouts;
    for (std::size_t m = 0; m < document.gltf.meshes.size(); ++m) {
        const auto& primitives = document.gltf.meshes[m].primitives;
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            const int material = primitives[p].material;
            const auto strides = vertex::VertexAttributePropertiesSet::from(document, m, p);
            // A primitive without a usable positions accessor stops the process here instead of
            // returning an error.
            if (!strides) {
                fatal::stop("No positions accessor found.");
            }
            const pipeline::GraphicsPipelineSet set = cache.get_or_create_pipeline(
                pipeline::GraphicsPipelineProperties{document.double_sided(material), *strides});
            const AlphaMode mode = document.alpha_mode(material);
            for (std::size_t subpass = 0; subpass < subpass_modes.size(); ++subpass) {
                if (subpass_modes[subpass] == mode) {
                    const pipeline::GraphicsPipelineEntry& entry = set[subpass];
                    layouts.try_emplace(entry.resources.layout->description(), entry);
                }
            }
        }
    }
    std::vector<pipeline::GraphicsPipelineEntry> entries;
    entries.reserve(layouts.size());
    // The result follows the map's iteration order, not the order in which primitives were
    // visited; moving out is harmless because the map is discarded.
    for (auto& [description, entry] : layouts) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<pipeline::GraphicsPipelineEntry> Model::get_used_pipelines_layouts(
    pipeline::GraphicsPipelineSetCache& cache) const {
    return get_pipelines_layouts(*document, cache);
}

PositionsIterator Model::primitive_positions_iter(std::size_t mesh, std::size_t primitive) const {
    const tinygltf::Primitive& gltf_primitive = document->primitive(mesh, primitive);
    const int positions = Document::attribute(gltf_primitive, "POSITION");
    // A negative accessor index means the primitive has no POSITION attribute.
    if (positions < 0) {
        fatal::stop("No positions accessor found.");
    }
    std::optional<AccessorDetails> indices;
    // A negative indices value marks a non-indexed primitive, which leaves the optional empty for
    // the iterator.
    if (gltf_primitive.indices >= 0) {
        indices = AccessorDetails::from(*document, buffer_data,
                                        static_cast<std::size_t>(gltf_primitive.indices));
    }
    return PositionsIterator(indices, AccessorDetails::from(*document, buffer_data,
                                                            static_cast<std::size_t>(positions)));
}

FacesIterator Model::primitive_faces_iter(std::size_t mesh, std::size_t primitive) const {
    return FacesIterator(primitive_positions_iter(mesh, primitive));
}

}  // namespace brisolet::model
