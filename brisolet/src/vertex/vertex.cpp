/*
 * Derives the stride of each vertex attribute of one glTF primitive, hashes that set of strides,
 * and turns it into Vulkan vertex input descriptions and a vertex count. `from` looks up each
 * attribute by name in ATTRIBUTE_RULES order. A present attribute takes its stride from its buffer
 * view, and an absent one takes the stride its rule gives. Those strides feed `hash`,
 * `vertex_input` and `vertex_count` alike, so attribute k always becomes binding k and location k.
 */
#include "brisolet/vertex.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "model/document.hpp"

namespace brisolet::vertex {

namespace {

// How one attribute is found and sized: the glTF attribute name looked up in the primitive, and
// the size of one tightly packed element of it.
struct AttributeRule {
    const char* name;
    std::uint32_t packed_size;
    /// Stride when the primitive lacks the attribute: generated normals and tangents are tightly
    /// packed, absent texture coordinates and colours are read from the zero buffer in place.
    std::uint32_t absent_stride;
};

// Entry k becomes binding k and location k in vertex_input. POSITION's absent stride is never
// used, because `from` gives up on a primitive without positions.
constexpr std::array<AttributeRule, ATTRIBUTE_COUNT> ATTRIBUTE_RULES{{
    {"POSITION", PACKED_SIZES[0], 0},
    {"NORMAL", PACKED_SIZES[1], PACKED_SIZES[1]},
    {"TANGENT", PACKED_SIZES[2], PACKED_SIZES[2]},
    {"TEXCOORD_0", PACKED_SIZES[3], 0},
    {"COLOR_0", PACKED_SIZES[4], 0},
}};

/// The stride of an attribute that the primitive has, or none when its accessor or buffer view
/// does not exist.
std::optional<std::uint32_t> present_stride(const tinygltf::Model& model, int accessor_index,
                                            std::uint32_t packed_size) {
    // An accessor index outside the list fails the primitive rather than falling back to the
    // packed size.
    if (accessor_index < 0 || static_cast<std::size_t>(accessor_index) >= model.accessors.size()) {
        return std::nullopt;
    }
    const int view_index = model.accessors[static_cast<std::size_t>(accessor_index)].bufferView;
    // An accessor without a view has no byteStride to honour.
    if (view_index < 0) {
        return packed_size;
    }
    // A view index past the list is treated like a bad accessor index.
    if (static_cast<std::size_t>(view_index) >= model.bufferViews.size()) {
        return std::nullopt;
    }
    const std::size_t byte_stride =
        model.bufferViews[static_cast<std::size_t>(view_index)].byteStride;
    // A byteStride of zero means the elements are tightly packed, so the attribute's packed size
    // is its stride.
    if (byte_stride == 0) {
        return packed_size;
    }
    // Vulkan strides are 32-bit, so a larger byteStride cannot be expressed and fails the
    // primitive.
    if (byte_stride > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(byte_stride);
}

// Mixes value into seed in an order-dependent way, so the same strides in another order usually
// give another hash.
void hash_combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::optional<VertexAttributePropertiesSet> VertexAttributePropertiesSet::from(
    const model::Document& document, std::size_t mesh, std::size_t primitive_index) {
    const tinygltf::Model& model = document.gltf;
    const tinygltf::Primitive& primitive = document.primitive(mesh, primitive_index);
    std::array<std::uint32_t, ATTRIBUTE_COUNT> strides{};
    for (std::size_t k = 0; k < ATTRIBUTE_COUNT; ++k) {
        const AttributeRule& rule = ATTRIBUTE_RULES[k];
        const auto attribute = primitive.attributes.find(rule.name);
        if (attribute == primitive.attributes.end()) {
            // k == 0 is POSITION: a primitive without positions yields no properties at all.
            if (k == 0) {
                return std::nullopt;
            }
            // A missing NORMAL or TANGENT gets its packed size, matching the tightly packed
            // generated data. A missing TEXCOORD_0 or COLOR_0 gets 0, so every vertex reads the
            // same zero element.
            strides[k] = rule.absent_stride;
            continue;
        }
        const std::optional<std::uint32_t> stride =
            present_stride(model, attribute->second, rule.packed_size);
        // One bad accessor or view fails the whole primitive, not just this attribute.
        if (!stride) {
            return std::nullopt;
        }
        strides[k] = *stride;
    }
    return VertexAttributePropertiesSet{strides[0], strides[1], strides[2], strides[3], strides[4]};
}

std::size_t VertexAttributePropertiesSet::hash() const {
    // Only the strides take part, so two primitives with equal strides hash alike.
    std::size_t seed = 0;
    for (const std::uint32_t stride : strides()) {
        hash_combine(seed, stride);
    }
    return seed;
}

// Each binding is per vertex with its attribute at offset 0 of its own buffer. A stride of 0 makes
// every vertex read that buffer's first element.
GltfVertexBufferDefinition::VertexInput GltfVertexBufferDefinition::vertex_input() const {
    VertexInput input{};
    const auto strides = properties_.strides();
    for (std::uint32_t k = 0; k < ATTRIBUTE_COUNT; ++k) {
        input.bindings[k] =
            VkVertexInputBindingDescription{k, strides[k], VK_VERTEX_INPUT_RATE_VERTEX};
        input.attributes[k] = VkVertexInputAttributeDescription{k, k, ATTRIBUTE_FORMATS[k], 0};
    }
    return input;
}

std::uint32_t GltfVertexBufferDefinition::vertex_count(
    std::span<const VkDeviceSize> buffer_sizes) const {
    const auto strides = properties_.strides();
    // Buffer sizes past ATTRIBUTE_COUNT are ignored, and attributes beyond the given sizes do not
    // limit the count.
    const std::size_t bound = std::min(buffer_sizes.size(), ATTRIBUTE_COUNT);
    std::optional<VkDeviceSize> count;
    for (std::size_t k = 0; k < bound; ++k) {
        // A zero-stride attribute is read in place from one element, so its buffer size says
        // nothing about how many vertices there are.
        if (strides[k] == 0) {
            continue;
        }
        // Divides by the packed size, not the stride: with packed sizes of 12, a 120-byte position
        // buffer and a 96-byte normal buffer give min(10, 8) = 8 vertices.
        const VkDeviceSize quotient = buffer_sizes[k] / PACKED_SIZES[k];
        count = count ? std::min(*count, quotient) : quotient;
    }
    // No sized attribute with a nonzero stride was found, so there are no vertices.
    if (!count) {
        return 0;
    }
    // Clamped so a huge buffer does not wrap when narrowed to 32 bits.
    return static_cast<std::uint32_t>(
        std::min<VkDeviceSize>(*count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace brisolet::vertex
