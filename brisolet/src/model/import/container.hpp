#pragma once

// The first stage of reading untrusted glTF bytes: the GLB container and the JSON text, checked
// before anything else looks at them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "model/import/gltf_error.hpp"

namespace brisolet::model::import {

/// Deepest nesting of JSON arrays and objects that a document may have. glTF itself needs fewer
/// than ten levels; the bound keeps every later reader of the text, recursive ones included,
/// within a small stack.
inline constexpr std::size_t MAX_JSON_NESTING = 128;

/// The parts of a glTF document: its JSON text and, for a GLB, the payload of its BIN chunk.
struct Container {
    std::span<const std::uint8_t> json;
    /// True for a GLB container.
    bool binary = false;
    /// The BIN chunk's payload, when the GLB has one.
    std::optional<std::span<const std::uint8_t>> bin;
};

/// Splits `bytes` into JSON text and BIN chunk: a GLB (magic "glTF") when they start with it,
/// otherwise JSON text as a whole. A GLB must be version 2, its length field must equal the byte
/// count, its first chunk must be JSON, a second chunk must be BIN, every chunk must lie inside
/// and have a length that is a multiple of 4.
GltfResult<Container> split_container(std::span<const std::uint8_t> bytes);

/// The JSON value of `text`, parsed without recursion and refused when it nests arrays and
/// objects deeper than MAX_JSON_NESTING.
GltfResult<nlohmann::json> parse_json(std::span<const std::uint8_t> text);

}  // namespace brisolet::model::import
