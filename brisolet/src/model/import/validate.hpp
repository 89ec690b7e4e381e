#pragma once

// The second stage of reading untrusted glTF bytes: the JSON document checked against what glTF
// and the renderer allow, before the glTF library parses it. Together with the reader's checks of
// the data itself (index values, image headers) this establishes what model/document.hpp
// promises.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brisolet::model::import {

/// Checks the document `root` (from a GLB whose BIN chunk holds `bin_size` bytes, or from JSON
/// text when `bin_size` is absent). Returns the first reason found to refuse it, or nothing.
std::optional<std::string> validate_document(const nlohmann::json& root,
                                             std::optional<std::size_t> bin_size);

}  // namespace brisolet::model::import
