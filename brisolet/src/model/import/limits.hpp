#pragma once

// Bounds on what one glTF document may make the renderer do. They keep a small document from
// costing gigabytes of memory or minutes of work; real models stay far below them.

#include <cstdint>

namespace brisolet::model::import {

/// Vertices plus indices over all primitives, each primitive counted on its own even when it
/// shares accessors with others: import computes normals and tangents per primitive.
inline constexpr std::uint64_t MAX_GEOMETRY_ELEMENTS = std::uint64_t{1} << 25;

/// Bytes of decoded pixels over all images of a document, as RGBA (4 bytes per pixel).
inline constexpr std::uint64_t MAX_DECODED_IMAGE_BYTES = std::uint64_t{1} << 30;

}  // namespace brisolet::model::import
