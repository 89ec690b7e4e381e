#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "brisolet/vertex.hpp"
#include "brisolet/vk/buffer.hpp"

namespace brisolet::vertex {

/// The vertex buffers of one primitive, each a byte range of a device buffer, in the order
/// position, normal, tangent, tex_coord, vertex_color.
struct GltfVertexBuffers {
    std::optional<vk::BufferSlice> position;
    std::optional<vk::BufferSlice> normal;
    std::optional<vk::BufferSlice> tangent;
    std::optional<vk::BufferSlice> tex_coord;
    std::optional<vk::BufferSlice> vertex_color;

    /// The present buffers in that order; absent ones are skipped.
    std::vector<vk::BufferSlice> get_individual_buffers() const;
};

/// What a non-indexed draw binds and draws.
struct DrawInput {
    /// Bound to bindings 0, 1, 2, … in order.
    std::vector<vk::BufferSlice> buffers;
    uint32_t vertex_count = 0;
    uint32_t instance_count = 1;
};

/// The draw-time decoding of `definition` over a primitive's buffer list: the buffers in list
/// order, the vertex count of the non-indexed rule (stride-0 bindings do not limit it) and one
/// instance.
DrawInput decode_draw(const GltfVertexBufferDefinition& definition,
                      std::vector<vk::BufferSlice> buffers);

}  // namespace brisolet::vertex
