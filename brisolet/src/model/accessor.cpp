/*
 * Resolves a glTF accessor into a byte span within its buffer and stops the program if that span
 * would fall outside the buffer. IndexSource then reads those bytes as 8-, 16- or 32-bit indices,
 * according to the component type.
 */
#include "brisolet/model/accessor.hpp"

#include "model/document.hpp"
#include "model/gltf_sizes.hpp"

namespace brisolet::model {

AccessorDetails AccessorDetails::from(const Document& document, const BufferData& buffers,
                                      std::size_t index) {
    const tinygltf::Accessor& accessor = document.accessor(index);
    const tinygltf::BufferView& view =
        document.gltf.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    const std::vector<std::uint8_t>& buffer = buffers[static_cast<std::size_t>(view.buffer)];
    AccessorDetails details;
    details.accessor = index;
    details.count = accessor.count;
    details.component_type = static_cast<ComponentType>(accessor.componentType);
    details.element_size =
        model::element_size(component_size(accessor.componentType), shape_of(accessor.type));
    // A byteStride of 0 means the elements are tightly packed, so the stride equals the element
    // size.
    details.stride = view.byteStride != 0 ? view.byteStride : details.element_size;
    // A validated document always passes; the checks keep any other from reading outside.
    const std::size_t start = view.byteOffset + accessor.byteOffset;
    // start < view.byteOffset catches a size_t wrap in the addition.
    if (start < view.byteOffset || start > buffer.size()) {
        fatal::stop("An accessor's byte range lies outside its buffer.");
    }
    const std::size_t room = buffer.size() - start;
    // The last element starts at (count-1)*stride and must fit in room. Division keeps this from
    // overflowing: with room 80, element 12 and stride 16, (80-12)/16 = 4, so at most 5 elements
    // fit, and the last one ends at byte 76.
    if (accessor.count > 0 &&
        (details.element_size > room ||
         accessor.count - 1 > (room - details.element_size) / details.stride)) {
        fatal::stop("An accessor's byte range lies outside its buffer.");
    }
    const std::size_t length =
        accessor.count == 0 ? 0 : (accessor.count - 1) * details.stride + details.element_size;
    details.bytes = std::span<const std::uint8_t>(buffer).subspan(start, length);
    return details;
}

IndexSource IndexSource::of(const AccessorDetails& indices) {
    switch (indices.component_type) {
        case ComponentType::UnsignedByte:
            return IndexSource(indices.elements<std::uint8_t>());
        case ComponentType::UnsignedShort:
            return IndexSource(indices.elements<std::uint16_t>());
        case ComponentType::UnsignedInt:
            return IndexSource(indices.elements<std::uint32_t>());
        default:
            // Any other component type stops the program.
            fatal::stop("Index type not supported.");
    }
}

}  // namespace brisolet::model
