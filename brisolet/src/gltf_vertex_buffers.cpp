/*
 * Gathers the vertex attribute buffers that are present and pairs them with a vertex count derived
 * from their byte sizes.
 */
#include "brisolet/gltf_vertex_buffers.hpp"

namespace brisolet::vertex {

std::vector<vk::BufferSlice> GltfVertexBuffers::get_individual_buffers() const {
    std::vector<vk::BufferSlice> buffers;
    // The order is fixed: position, normal, tangent, tex_coord, vertex_color. Absent slices are
    // skipped, so later buffers move up an index.
    for (const auto* slice : {&position, &normal, &tangent, &tex_coord, &vertex_color}) {
        if (*slice)
            buffers.push_back(**slice);
    }
    return buffers;
}

DrawInput decode_draw(const GltfVertexBufferDefinition& definition,
                      std::vector<vk::BufferSlice> buffers) {
    // Sizes are read before the buffers are moved into the result, in the same order.
    std::vector<VkDeviceSize> sizes;
    for (const auto& buffer : buffers)
        sizes.push_back(buffer.size);
    DrawInput input;
    input.vertex_count = definition.vertex_count(sizes);
    input.buffers = std::move(buffers);
    return input;
}

}  // namespace brisolet::vertex
