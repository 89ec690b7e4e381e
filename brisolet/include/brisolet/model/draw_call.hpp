#pragma once

// Everything needed to record one draw of one glTF primitive. A draw call holds shared handles
// only; replaying it copies handles, never the data behind them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "brisolet/pipeline/cache.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/graphics_pipeline.hpp"
#include "brisolet/vk/pipeline_layout.hpp"

namespace brisolet::model {

/// How a primitive is drawn: without indices, or through 16- or 32-bit indices.
struct DrawCallIndices {
    struct NonIndexed {};
    struct Indexed {
        vk::BufferSlice buffer;
        VkIndexType type = VK_INDEX_TYPE_UINT16;
    };
    std::variant<NonIndexed, Indexed> value;
};

struct DrawCall {
    std::shared_ptr<vk::GraphicsPipeline> pipeline;
    /// Its description selects the instance set at draw time.
    std::shared_ptr<vk::PipelineLayout> pipeline_layout;
    /// Bindings 0 to 4: position, normal, tangent, tex_coord, vertex_color.
    std::array<vk::BufferSlice, 5> vertex_buffers;
    DrawCallIndices indices;
    std::shared_ptr<vk::DescriptorSet> scene_descriptor_set;
    std::shared_ptr<vk::DescriptorSet> node_descriptor_set;
    std::shared_ptr<vk::DescriptorSet> material_descriptor_set;
    /// For subpass 3 only: the pipeline set whose composite entry provides set 4 of the view drawn.
    std::optional<pipeline::GraphicsPipelineProperties> composite_key;
    std::uint32_t vertex_color_provided = 0;
};

}  // namespace brisolet::model
