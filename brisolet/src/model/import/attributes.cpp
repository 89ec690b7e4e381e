/*
 * Rewrites the TEXCOORD_0 and COLOR_0 attributes of every mesh primitive into f32 accessors.
 * convert_vertex_attributes visits each primitive and leaves an attribute alone when it already
 * has float components of the wanted count. Otherwise convert reads each element through
 * component, pads missing components with 1, and appends the floats to the source accessor's own
 * buffer at a 4-byte-aligned offset. It then adds a buffer view and an accessor that point at the
 * new data. A map keyed by source accessor and component count lets primitives that share an
 * accessor share one conversion.
 */
#include "model/import/attributes.hpp"

#include <cstring>
#include <map>
#include <utility>

namespace brisolet::model::import {

namespace {

/// Component c of element i of `source` as a float in [0, 1] for normalised integers.
float component(const AccessorDetails& source, std::size_t i, std::size_t c) {
    // Element i begins i × stride bytes in. For example, stride 4 and i 3 give byte 12.
    const std::uint8_t* at = source.bytes.data() + i * source.stride;
    switch (source.component_type) {
        case ComponentType::UnsignedByte:
            // Normalised u8: 255 gives 1.0 and 128 gives about 0.502.
            return static_cast<float>(at[c]) / 255.0f;
        case ComponentType::UnsignedShort: {
            // Two bytes assembled little-endian. Bytes 0x00, 0x80 give 32768, which is about
            // 0.50001 after the division.
            const std::uint16_t value = static_cast<std::uint16_t>(at[2 * c] | at[2 * c + 1] << 8);
            return static_cast<float>(value) / 65535.0f;
        }
        // The remaining case reads a 32-bit float at 4 × c. memcpy avoids an unaligned float load.
        default: {
            float value;
            std::memcpy(&value, at + 4 * c, sizeof value);
            return value;
        }
    }
}

/// A new f32 accessor of `rows` components per element holding `source`'s values; components
/// that `source` lacks are 1 (a colour's alpha). Returns its index.
int convert(Document& document, BufferData& buffers, int source_index, int rows) {
    const AccessorDetails source =
        AccessorDetails::from(document, buffers, static_cast<std::size_t>(source_index));
    const tinygltf::Accessor& accessor = document.accessor(static_cast<std::size_t>(source_index));
    const std::size_t source_rows =
        static_cast<std::size_t>(tinygltf::GetNumComponentsInType(accessor.type));
    // The converted data goes into the same buffer that the source accessor's view refers to.
    const std::size_t buffer = static_cast<std::size_t>(
        document.gltf.bufferViews[static_cast<std::size_t>(accessor.bufferView)].buffer);

    std::vector<float> values(source.count * static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < source.count; ++i) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(rows); ++c) {
            // Example: a VEC3 colour converted with rows 4 has source_rows 3, so component 3
            // becomes 1.0, giving (r, g, b, 1).
            values[i * static_cast<std::size_t>(rows) + c] =
                c < source_rows ? component(source, i, c) : 1.0f;
        }
    }

    std::vector<std::uint8_t>& bytes = buffers[buffer];
    // Rounds the end of the buffer up to a multiple of 4 so that the floats are aligned: size 10
    // gives offset 12, and size 12 stays 12.
    const std::size_t offset = (bytes.size() + 3) / 4 * 4;
    const std::size_t length = values.size() * sizeof(float);
    // All values were gathered before this resize, which can reallocate the buffer's storage.
    bytes.resize(offset + length);
    std::memcpy(bytes.data() + offset, values.data(), length);

    tinygltf::BufferView view;
    view.buffer = static_cast<int>(buffer);
    view.byteOffset = offset;
    view.byteLength = length;
    document.gltf.bufferViews.push_back(std::move(view));

    tinygltf::Accessor converted;
    converted.name = accessor.name;
    // The index of the view pushed just above.
    converted.bufferView = static_cast<int>(document.gltf.bufferViews.size() - 1);
    converted.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    converted.type = rows;
    converted.count = accessor.count;
    document.gltf.accessors.push_back(std::move(converted));
    return static_cast<int>(document.gltf.accessors.size() - 1);
}

}  // namespace

void convert_vertex_attributes(Document& document, BufferData& buffers) {
    // (source accessor, rows) → converted accessor, so that each is converted once.
    std::map<std::pair<int, int>, int> converted;
    const auto replace = [&](tinygltf::Primitive& primitive, const char* name, int rows) {
        const auto found = primitive.attributes.find(name);
        if (found == primitive.attributes.end()) {
            return;
        }
        const tinygltf::Accessor& accessor =
            document.accessor(static_cast<std::size_t>(found->second));
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && accessor.type == rows) {
            return;
        }
        // The component count is part of the key, so one accessor used both as TEXCOORD_0 and as
        // COLOR_0 gets two separate conversions.
        const auto key = std::make_pair(found->second, rows);
        auto done = converted.find(key);
        if (done == converted.end()) {
            // convert grows the document's accessor and view vectors, so the accessor reference
            // above must not be used after this. found stays valid because this primitive's
            // attribute map is not touched.
            done = converted.emplace(key, convert(document, buffers, found->second, rows)).first;
        }
        found->second = done->second;
    };
    for (tinygltf::Mesh& mesh : document.gltf.meshes) {
        for (tinygltf::Primitive& primitive : mesh.primitives) {
            // COLOR_0 is widened to VEC4, so a three-component colour gains alpha 1.
            replace(primitive, "TEXCOORD_0", TINYGLTF_TYPE_VEC2);
            replace(primitive, "COLOR_0", TINYGLTF_TYPE_VEC4);
        }
    }
}

}  // namespace brisolet::model::import
