#pragma once

// A structural check of a binary glTF 2.0 file as the example models are made: the container, the
// JSON document, every byte range inside the BIN chunk and the geometry the ranges hold.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace guest_examples {

struct GlbCheck {
    /// One line for each fault found; empty for a sound file.
    std::vector<std::string> problems;
    /// The JSON chunk, when it parses.
    nlohmann::json document;
    /// The signed volume swept from the point (0, -1, 0) to every triangle: for a closed mesh the
    /// volume it encloses, positive when its triangles face outwards; for an open one such as a
    /// floor through the origin, positive when it faces up.
    double volume = 0;
};

/// Checks the GLB container (magic, version, length, a JSON chunk and a BIN chunk, each of a
/// length that is a multiple of 4), the document's references and the ranges of its buffer views
/// and accessors within the BIN chunk, and then the data: the bounds of POSITION, unit normals
/// that agree with each triangle's winding, indices below the vertex count, embedded PNG images.
GlbCheck check_glb(std::span<const std::uint8_t> bytes);

}  // namespace guest_examples
