#pragma once

// The renderer's five shader programs. Each module carries its SPIR-V 1.0 words, compiled from
// the GLSL sources in brisolet/shaders/ when the project is built, and the descriptor layout the
// program declares. All five declare the same uniform interface (brisolet/uniforms.hpp).

#include <cstdint>
#include <span>

#include "brisolet/shaders/layout.hpp"

namespace brisolet::shaders {

/// World-space position, normal and tangent; clip position. Used by all four pipelines.
namespace gltf_vert {
std::span<const uint32_t> spirv();
inline constexpr ProgramLayout Layout{VK_SHADER_STAGE_VERTEX_BIT, false};
}  // namespace gltf_vert

/// Subpass 0: the shaded colour with alpha 1.
namespace gltf_opaque_frag {
std::span<const uint32_t> spirv();
inline constexpr ProgramLayout Layout{VK_SHADER_STAGE_FRAGMENT_BIT, false};
}  // namespace gltf_opaque_frag

/// Subpass 1: as opaque, discarding fragments below the material's alpha cutoff.
namespace gltf_mask_frag {
std::span<const uint32_t> spirv();
inline constexpr ProgramLayout Layout{VK_SHADER_STAGE_FRAGMENT_BIT, false};
}  // namespace gltf_mask_frag

/// Subpass 2: weighted colour into the accumulation attachment, alpha into the revealage one.
namespace gltf_blend_preprocess_frag {
std::span<const uint32_t> spirv();
inline constexpr ProgramLayout Layout{VK_SHADER_STAGE_FRAGMENT_BIT, false};
}  // namespace gltf_blend_preprocess_frag

/// Subpass 3: composites the accumulated transparency over the colour attachment; reads the two
/// transparency attachments through set 4.
namespace gltf_blend_finalize_frag {
std::span<const uint32_t> spirv();
inline constexpr ProgramLayout Layout{VK_SHADER_STAGE_FRAGMENT_BIT, true};
}  // namespace gltf_blend_finalize_frag

}  // namespace brisolet::shaders
