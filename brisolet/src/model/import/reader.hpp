#pragma once

// The glTF reader: untrusted bytes in, a document that keeps every promise of
// model/document.hpp out, with its buffer data and decoded images. Stages, each relying on the
// ones before:
//  1. container and JSON (container.hpp): GLB framing, nesting bound, well-formed JSON;
//  2. validation (validate.hpp): every index, byte range, type and URI rule, the node graph;
//  3. parsing by the glTF library, which opens no file and decodes no image; its result is
//     checked to agree with what stage 2 saw;
//  4. the data: index values against vertex counts, non-float texture coordinates and colours
//     converted to f32 (attributes.hpp);
//  5. the images, decoded by the renderer (images.hpp) while import goes on.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "brisolet/model/accessor.hpp"
#include "brisolet/model/error.hpp"
#include "model/document.hpp"
#include "model/import/gltf_error.hpp"
#include "model/import/images.hpp"

namespace brisolet::model::import {

/// What the reader delivers: the document, one byte array per glTF buffer and one decoded image
/// per glTF image, each in its glTF order. The images may still be decoding.
struct ReadDocument {
    std::unique_ptr<Document> document;
    BufferData buffers;
    /// Declared last, so destroyed first: it waits for decoders that still read `buffers`.
    PendingImages images;
};

/// Reads a glTF (JSON) or GLB document. `max_image_side` is the largest image side the device can
/// make. The images' headers are checked here; their pixels are decoded in the background, and
/// their errors come from `images.wait()`. Nothing outside `bytes` is opened.
error::Result<ReadDocument> read_gltf(std::span<const std::uint8_t> bytes,
                                      std::uint32_t max_image_side);

/// The same, but the images of a GLB whose images all lie in its BIN chunk start decoding from
/// `bytes` themselves as soon as validation has passed, while the rest is parsed: `bytes` must
/// stay alive until `images.wait()` has returned or the result is dropped.
error::Result<ReadDocument> read_gltf_borrowing(std::span<const std::uint8_t> bytes,
                                                std::uint32_t max_image_side);

/// Stages 1 to 4 only: the document and its buffer data, with no images to decode.
error::Result<ReadDocument> read_gltf_document(std::span<const std::uint8_t> bytes);

}  // namespace brisolet::model::import
