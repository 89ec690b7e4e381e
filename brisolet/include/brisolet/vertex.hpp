#pragma once

// The vertex layout shared by every pipeline: five attributes, each read from a binding of its
// own (binding k = location k) as 32-bit floats, stepped by the primitive's byte strides.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <vulkan/vulkan_core.h>

namespace brisolet::model {
class Document;
}  // namespace brisolet::model

namespace brisolet::vertex {

/// Number of vertex attributes and bindings: position, normal, tangent, tex_coord, vertex_color.
inline constexpr std::size_t ATTRIBUTE_COUNT = 5;

/// Bytes of one element of each attribute as the programs read it, in binding order.
inline constexpr std::array<std::uint32_t, ATTRIBUTE_COUNT> PACKED_SIZES{12, 12, 16, 8, 16};

/// The format the vertex input reads each attribute in, in binding order.
inline constexpr std::array<VkFormat, ATTRIBUTE_COUNT> ATTRIBUTE_FORMATS{
    VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};

/// The byte strides of a primitive's five vertex buffers. Part of the pipeline-set cache key:
/// primitives whose strides agree can share pipelines.
struct VertexAttributePropertiesSet {
    std::uint32_t position_stride = 0;
    std::uint32_t normal_stride = 0;
    std::uint32_t tangent_stride = 0;
    std::uint32_t tex_coord_stride = 0;
    std::uint32_t vertex_color_stride = 0;

    /// A present attribute is stepped by its buffer view's byteStride, or by its packed size when
    /// the view sets none. Absent normals and tangents are generated tightly packed; an absent
    /// TEXCOORD_0 or COLOR_0 is read from the zero buffer with stride 0. Only set 0 of texture
    /// coordinates and colours is looked at. None for a primitive without POSITION (it cannot be
    /// drawn) and for one whose attributes refer to accessors or views that do not exist.
    static std::optional<VertexAttributePropertiesSet> from(const model::Document& document,
                                                            std::size_t mesh,
                                                            std::size_t primitive);

    /// The strides in binding order.
    constexpr std::array<std::uint32_t, ATTRIBUTE_COUNT> strides() const {
        return {position_stride, normal_stride, tangent_stride, tex_coord_stride,
                vertex_color_stride};
    }

    std::size_t hash() const;

    friend bool operator==(const VertexAttributePropertiesSet&,
                           const VertexAttributePropertiesSet&) = default;
};

/// The vertex input of a pipeline made for one stride set, and the vertex count of a
/// non-indexed draw through it.
class GltfVertexBufferDefinition {
  public:
    struct VertexInput {
        std::array<VkVertexInputBindingDescription, ATTRIBUTE_COUNT> bindings;
        std::array<VkVertexInputAttributeDescription, ATTRIBUTE_COUNT> attributes;
    };

    explicit constexpr GltfVertexBufferDefinition(const VertexAttributePropertiesSet& properties)
        : properties_(properties) {}

    constexpr const VertexAttributePropertiesSet& properties() const { return properties_; }

    /// Binding k steps per vertex by stride k; attribute k reads location k from binding k at
    /// offset 0 in the format of ATTRIBUTE_FORMATS.
    VertexInput vertex_input() const;

    /// Vertex count of a non-indexed draw, given the byte sizes of the buffers bound to bindings
    /// 0, 1, 2, …: the smallest byte size ÷ packed size over the first five bindings whose stride
    /// is not 0 (a buffer read with stride 0 feeds any number of vertices). 0 when no binding
    /// limits the count; saturates at the largest 32-bit count.
    std::uint32_t vertex_count(std::span<const VkDeviceSize> buffer_sizes) const;

  private:
    VertexAttributePropertiesSet properties_;
};

}  // namespace brisolet::vertex

template <>
struct std::hash<brisolet::vertex::VertexAttributePropertiesSet> {
    std::size_t operator()(const brisolet::vertex::VertexAttributePropertiesSet& set) const {
        return set.hash();
    }
};
