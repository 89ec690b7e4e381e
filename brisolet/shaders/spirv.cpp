// The SPIR-V words of the five programs, as glslc emitted them at build time.

#include <cstdint>
#include <span>

#include "brisolet/shaders.hpp"

namespace brisolet::shaders {

namespace {

// Each array takes its whole initializer from a generated include that must expand to a braced
// list of words; the closing semicolon stays outside the include. The element count comes from
// that list.
constexpr uint32_t gltf_vert_words[] =
#include "gltf_vert.spv.inc"
    ;
constexpr uint32_t gltf_opaque_frag_words[] =
#include "gltf_opaque_frag.spv.inc"
    ;
constexpr uint32_t gltf_mask_frag_words[] =
#include "gltf_mask_frag.spv.inc"
    ;
constexpr uint32_t gltf_blend_preprocess_frag_words[] =
#include "gltf_blend_preprocess_frag.spv.inc"
    ;
constexpr uint32_t gltf_blend_finalize_frag_words[] =
#include "gltf_blend_finalize_frag.spv.inc"
    ;

}  // namespace

// Each span views an array with static storage duration, so it stays valid for the whole run and
// nothing is copied.
std::span<const uint32_t> gltf_vert::spirv() {
    return gltf_vert_words;
}
std::span<const uint32_t> gltf_opaque_frag::spirv() {
    return gltf_opaque_frag_words;
}
std::span<const uint32_t> gltf_mask_frag::spirv() {
    return gltf_mask_frag_words;
}
std::span<const uint32_t> gltf_blend_preprocess_frag::spirv() {
    return gltf_blend_preprocess_frag_words;
}
std::span<const uint32_t> gltf_blend_finalize_frag::spirv() {
    return gltf_blend_finalize_frag_words;
}

}  // namespace brisolet::shaders
