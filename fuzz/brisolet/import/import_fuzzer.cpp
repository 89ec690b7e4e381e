// The CPU side of model import on arbitrary bytes: container, JSON, validation, parsing, attribute
// conversion, image headers and decoding, accessor reading, node matrices, normals and tangents.
// Whatever the bytes, the reader answers with a document or an error, and everything that import
// computes from a document it delivered stays inside its data.

#include <cstddef>
#include <cstdint>
#include <span>

#include "brisolet/model/model.hpp"
#include "model/import/geometry.hpp"
#include "model/import/import_model.hpp"
#include "model/import/reader.hpp"

using namespace brisolet::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small images keep each input quick; the bound on image sizes is tested on its own.
    constexpr std::uint32_t max_image_side = 256;
    auto read = import::read_gltf(std::span(data, size), max_image_side);
    if (!read) {
        return 0;
    }
    (void)read->images.wait();
    const Document& document = *read->document;
    (void)import::get_node_matrices(document);

    Model model;
    model.buffer_data = read->buffers;
    for (std::size_t m = 0; m < document.gltf.meshes.size(); ++m) {
        const auto& primitives = document.gltf.meshes[m].primitives;
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = primitives[p];
            // Import stops on such a primitive, in order; there is nothing more to compute.
            if (Document::attribute(primitive, "POSITION") < 0) {
                continue;
            }
            const AccessorDetails positions = AccessorDetails::from(
                document, read->buffers,
                static_cast<std::size_t>(Document::attribute(primitive, "POSITION")));
            const auto normals = import::compute_normals(
                positions,
                import::index_source(document, read->buffers, primitive, positions.count));
            (void)import::compute_tangents(document, read->buffers, primitive, &normals);
        }
    }
    model.document = std::move(read->document);
    for (std::size_t m = 0; m < model.document->gltf.meshes.size(); ++m) {
        for (std::size_t p = 0; p < model.document->gltf.meshes[m].primitives.size(); ++p) {
            if (Document::attribute(model.document->primitive(m, p), "POSITION") < 0) {
                continue;
            }
            auto faces = model.primitive_faces_iter(m, p);
            while (faces.next()) {
            }
        }
    }
    return 0;
}
