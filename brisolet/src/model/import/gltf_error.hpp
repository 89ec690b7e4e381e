#pragma once

// Why the glTF reader refuses the bytes it was given. Each stage of the reader says why in one
// sentence; import wraps it into the renderer's error value under the kind GLTF_ERROR.

#include <string>

#include "fatal/result.hpp"

namespace brisolet::model::import {

/// The error kind of everything the reader refuses.
inline constexpr const char* GLTF_ERROR = "brisolet::model::import::GltfError";

struct GltfError {
    std::string message;
};

/// The kind and the message: "brisolet::model::import::GltfError: <message>".
inline std::string stop_text(const GltfError& error) {
    return std::string(GLTF_ERROR) + ": " + error.message;
}

/// A value of a reader stage, or why the document is refused.
template <typename T>
using GltfResult = fatal::Result<T, GltfError>;

}  // namespace brisolet::model::import
