#pragma once

// The shading and transparency results that pixel tests compare with, in the renderer's own
// uniform records and 32-bit vectors. The formulas themselves are evaluated by
// shading_evaluation.hpp, in double precision and independently of the programs; this header only
// converts its inputs and results.

#include <optional>

#include "brisolet/uniforms.hpp"
#include "brisolet_math/vector.hpp"
#include "support/shading_evaluation.hpp"

namespace brisolet::test_support::shading {

using brisolet::shaders::gltf_opaque_frag::ty::MaterialUBO;
using brisolet::shaders::gltf_opaque_frag::ty::PushConstants;
using brisolet::shaders::gltf_opaque_frag::ty::SceneUBO;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

/// The interpolated inputs of one fragment and the built-ins the programs read.
struct FragmentInputs {
    Vec3 world_position;
    Vec3 world_normal{0.0f, 0.0f, 1.0f};
    Vec4 world_tangent{1.0f, 0.0f, 0.0f, 1.0f};
    Vec4 vertex_color;
    bool front_facing = true;
    /// gl_FragCoord.z: the window-space depth, 0 at the near plane and 1 at the far plane.
    float frag_depth = 0.0f;
};

/// A material without textures, as its uniform record gives it.
inline evaluation::Material untextured(const MaterialUBO& m) {
    evaluation::Material material;
    material.alpha_cutoff = m.alpha_cutoff;
    material.base_color_factor = {m.base_color_factor[0], m.base_color_factor[1],
                                  m.base_color_factor[2], m.base_color_factor[3]};
    material.metallic_factor = m.metallic_roughness_factor[0];
    material.roughness_factor = m.metallic_roughness_factor[1];
    material.normal_scale = m.normal_texture_scale;
    material.occlusion_strength = m.occlusion_strength;
    material.emissive_factor = {m.emissive_factor[0], m.emissive_factor[1], m.emissive_factor[2]};
    return material;
}

inline Vec4 to_vec4(const evaluation::D4& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z),
            static_cast<float>(v.w)};
}

/// The shaded colour and the material's alpha of a fragment of an untextured material.
inline Vec4 get_final_color(const SceneUBO& scene, const MaterialUBO& material,
                            const PushConstants& push_constants, const FragmentInputs& in) {
    evaluation::FragmentIn fragment;
    fragment.world_position = {in.world_position.x, in.world_position.y, in.world_position.z};
    fragment.world_normal = {in.world_normal.x, in.world_normal.y, in.world_normal.z};
    fragment.world_tangent = {in.world_tangent.x, in.world_tangent.y, in.world_tangent.z,
                              in.world_tangent.w};
    if (push_constants.vertex_color_provided != 0) {
        fragment.vertex_color = evaluation::D4{in.vertex_color.x, in.vertex_color.y,
                                               in.vertex_color.z, in.vertex_color.w};
    }
    fragment.front_facing = in.front_facing;
    const evaluation::D3 camera{scene.camera_position[0], scene.camera_position[1],
                                scene.camera_position[2]};
    return to_vec4(evaluation::shade(untextured(material), fragment, camera));
}

/// What the opaque program writes: the shaded colour with alpha 1.
inline Vec4 opaque_color(const SceneUBO& scene, const MaterialUBO& material,
                         const PushConstants& push_constants, const FragmentInputs& in) {
    const Vec4 c = get_final_color(scene, material, push_constants, in);
    return {c.x, c.y, c.z, 1.0f};
}

/// What the mask program writes, or none when the fragment's alpha is below the cutoff.
inline std::optional<Vec4> mask_color(const SceneUBO& scene, const MaterialUBO& material,
                                      const PushConstants& push_constants,
                                      const FragmentInputs& in) {
    const Vec4 c = get_final_color(scene, material, push_constants, in);
    if (c.w < material.alpha_cutoff) {
        return std::nullopt;
    }
    return Vec4{c.x, c.y, c.z, 1.0f};
}

/// The accumulation and revealage of one pixel after the blended fragments so far.
struct TransparencyTargets {
    evaluation::Transparency value;
};

inline void accumulate(TransparencyTargets& targets, Vec4 color, float frag_depth) {
    targets.value.add({color.x, color.y, color.z, color.w}, frag_depth);
}

/// The colour the composite lays over the pixel (the weighted mean colour) with the revealage as
/// its alpha.
inline Vec4 composite_color(const TransparencyTargets& targets) {
    const evaluation::D4& acc = targets.value.accumulation;
    return to_vec4({acc.x / acc.w, acc.y / acc.w, acc.z / acc.w, targets.value.revealage});
}

/// One application of the composite blend: `out` weighted by 1 − its alpha over `dst` weighted
/// by its alpha.
inline Vec4 composite_blend(Vec4 dst, Vec4 out) {
    const double r = out.w;
    return to_vec4({out.x * (1 - r) + dst.x * r, out.y * (1 - r) + dst.y * r,
                    out.z * (1 - r) + dst.z * r, out.w * (1 - r) + dst.w * r});
}

}  // namespace brisolet::test_support::shading
