#pragma once

// The second stage of reading untrusted glTF bytes: the JSON document checked against what glTF
// and the renderer allow, before the glTF library parses it. Together with the reader's checks of
// the data itself (index values, image headers) this establishes what model/document.hpp
// promises.

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "model/import/gltf_error.hpp"

namespace brisolet::model::import {

/// Checks the document `root` (from a GLB whose BIN chunk holds `bin_size` bytes, or from JSON
/// text when `bin_size` is absent). Fails with the first reason found to refuse it.
GltfResult<void> validate_document(const nlohmann::json& root, std::optional<std::size_t> bin_size);

}  // namespace brisolet::model::import
