#pragma once

// The renderer's shading and transparency formulas evaluated on the CPU, for tests that check
// rendered pixels. Each function mirrors the program function of the same name in
// brisolet/shaders/ expression by expression, in the same order, in 32-bit floats. Materials are
// evaluated without textures: every texture-provided flag of the MaterialUBO must be 0.
//
// The GPU may round differently in the last bits (fused operations, its own normalize and pow),
// so compare with a small tolerance.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "brisolet/uniforms.hpp"
#include "brisolet_math/matrix.hpp"
#include "brisolet_math/vector.hpp"

namespace brisolet::test_support::shading {

using brisolet::shaders::gltf_opaque_frag::ty::InstanceUBO;
using brisolet::shaders::gltf_opaque_frag::ty::MaterialUBO;
using brisolet::shaders::gltf_opaque_frag::ty::NodeUBO;
using brisolet::shaders::gltf_opaque_frag::ty::PushConstants;
using brisolet::shaders::gltf_opaque_frag::ty::SceneUBO;
using brisolet_math::Mat4;
using brisolet_math::Vec2;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

inline constexpr float PI = 3.1415927f;
inline constexpr std::array<Vec3, 3> LIGHT_POSITIONS{
    Vec3{1.0f, 1.5f, 2.0f}, Vec3{-1.0f, -1.5f, 2.0f}, Vec3{-1.0f, 1.5f, -2.0f}};
inline constexpr Vec3 LIGHT_RADIANCE{1.0f, 1.0f, 1.0f};
inline constexpr float AMBIENT_FACTOR = 0.03f;

// ---- GLSL built-ins over brisolet_math vectors -------------------------------------------------

inline Vec3 mul(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline Vec4 mul(Vec4 a, Vec4 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline Vec3 div(Vec3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}
inline Vec3 rgb(Vec4 v) {
    return {v.x, v.y, v.z};
}
inline float length(Vec3 v) {
    return std::sqrt(v.dot(v));
}
inline Vec3 normalize(Vec3 v) {
    return div(v, length(v));
}
inline float clamp(float x, float lo, float hi) {
    return std::min(std::max(x, lo), hi);
}
/// a·(1 − t) + b·t per component.
inline Vec3 mix(Vec3 a, Vec3 b, float t) {
    return a * (1.0f - t) + b * t;
}

// ---- Vertex program --------------------------------------------------------------------------

/// What `gltf_vert` writes for one vertex.
struct VertexOutputs {
    Vec4 clip_position;
    Vec3 world_position;
    Vec3 world_normal;
    Vec4 world_tangent;
    Vec2 tex_coord;
    Vec4 vertex_color;
};

struct VertexInputs {
    Vec3 position;
    Vec3 normal{0.0f, 0.0f, 1.0f};
    Vec4 tangent{1.0f, 0.0f, 0.0f, 1.0f};
    Vec2 tex_coord;
    Vec4 vertex_color;
};

/// The upper-left 3×3 of a 4×4 matrix, as GLSL's mat3(mat4).
inline brisolet_math::Mat3 upper_left(const Mat4& m) {
    brisolet_math::Mat3 r;
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) {
            r.columns[c][row] = m.columns[c][row];
        }
    }
    return r;
}

inline Vec3 apply(const brisolet_math::Mat3& m, Vec3 v) {
    return Vec3{m.columns[0][0], m.columns[0][1], m.columns[0][2]} * v.x +
           Vec3{m.columns[1][0], m.columns[1][1], m.columns[1][2]} * v.y +
           Vec3{m.columns[2][0], m.columns[2][1], m.columns[2][2]} * v.z;
}

/// transpose(inverse(m)): the cofactor matrix divided by the determinant.
inline brisolet_math::Mat3 inverse_transpose(const brisolet_math::Mat3& m) {
    auto e = [&](int r, int c) { return m.at(r, c); };
    brisolet_math::Mat3 cof;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof.columns[c][r] = e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1);
        }
    }
    const float det = e(0, 0) * cof.at(0, 0) + e(0, 1) * cof.at(0, 1) + e(0, 2) * cof.at(0, 2);
    for (auto& column : cof.columns) {
        for (float& element : column) {
            element /= det;
        }
    }
    return cof;
}

inline VertexOutputs gltf_vert(const SceneUBO& scene, const InstanceUBO& instance,
                               const NodeUBO& node, const VertexInputs& in) {
    const Vec3 n = normalize(in.normal);
    const Vec3 t = normalize(rgb(in.tangent));
    const Vec3 t_c = t - n * t.dot(n);

    const Mat4 M = Mat4{instance.model} * Mat4{node.matrix};
    const Vec4 p = M * Vec4{in.position.x, in.position.y, in.position.z, 1.0f};
    const brisolet_math::Mat3 M3 = upper_left(M);

    const Vec3 N_w = normalize(apply(inverse_transpose(M3), n));
    const Vec3 T_w = apply(M3, t_c);
    const Vec3 T_wc = normalize(T_w - N_w * T_w.dot(N_w));

    VertexOutputs out;
    out.world_position = p.w == 0.0f ? rgb(p) : div(rgb(p), p.w);
    out.world_normal = N_w;
    out.world_tangent = Vec4{T_wc.x, T_wc.y, T_wc.z, in.tangent.w};
    out.tex_coord = in.tex_coord;
    out.vertex_color = in.vertex_color;
    const Mat4 flip_y = Mat4::diagonal(1.0f, -1.0f, 1.0f, 1.0f);
    out.clip_position = flip_y * Mat4{scene.projection} * Mat4{scene.view} * p;
    return out;
}

// ---- Fragment programs -----------------------------------------------------------------------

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

struct BRDFParams {
    float NdotL, NdotV, NdotH, LdotH, VdotH;
    Vec3 c_diff;
    Vec3 F_0;
    float alpha;
    float roughness;
};

inline Vec3 surface_reflection_ratio(const BRDFParams& params) {
    const float reflectance = std::max(std::max(params.F_0.x, params.F_0.y), params.F_0.z);
    const float reflectance90 = clamp(reflectance * 25.0f, 0.0f, 1.0f);
    return params.F_0 + (Vec3{1.0f, 1.0f, 1.0f} * reflectance90 - params.F_0) *
                            std::pow(clamp(1.0f - params.VdotH, 0.0f, 1.0f), 5.0f);
}

inline float geometric_occlusion(const BRDFParams& params) {
    const float k = params.roughness * 0.7978846f;
    const float G_L = params.LdotH / (params.LdotH * (1.0f - k) + k);
    const float G_N = params.NdotH / (params.NdotH * (1.0f - k) + k);
    return G_L * G_N;
}

inline float microfaced_distribution(const BRDFParams& params) {
    const float a2 = params.alpha * params.alpha;
    const float q = params.NdotH * params.NdotH * (a2 - 1.0f) + 1.0f;
    return a2 / (PI * q * q);
}

inline Vec3 brdf(const BRDFParams& params) {
    const Vec3 F = surface_reflection_ratio(params);
    const float G = geometric_occlusion(params);
    const float D = microfaced_distribution(params);
    const Vec3 f_diffuse = div(mul(Vec3{1.0f, 1.0f, 1.0f} - F, params.c_diff), PI);
    const Vec3 f_specular = div(F * G * D, 4.0f) * params.NdotL * params.NdotV;
    return f_diffuse + f_specular;
}

inline Vec3 pbr(Vec4 base_color, float metallic, float roughness, Vec3 radiance, Vec3 V, Vec3 L,
                Vec3 N) {
    const Vec3 H = normalize(V + L);
    const Vec3 c_diff = mix(rgb(base_color) * 0.96f, Vec3{0.0f, 0.0f, 0.0f}, metallic);
    const Vec3 F_0 = mix(Vec3{0.04f, 0.04f, 0.04f}, rgb(base_color), metallic);
    const float alpha = roughness * roughness;
    const BRDFParams params{std::max(N.dot(L), 0.001f),
                            std::max(N.dot(V), 0.001f),
                            std::max(N.dot(H), 0.0f),
                            std::max(L.dot(H), 0.0f),
                            std::max(V.dot(H), 0.0f),
                            c_diff,
                            F_0,
                            alpha,
                            roughness};
    return mul(brdf(params), radiance) * params.NdotL;
}

/// The shaded colour (linear RGB) and the material's alpha, as `get_final_color`.
inline Vec4 get_final_color(const SceneUBO& scene, const MaterialUBO& material,
                            const PushConstants& push_constants, const FragmentInputs& in) {
    if (material.base_color_texture_provided != 0 ||
        material.metallic_roughness_texture_provided != 0 ||
        material.normal_texture_provided != 0 || material.occlusion_texture_provided != 0 ||
        material.emissive_texture_provided != 0) {
        throw std::invalid_argument("the shading reference evaluates materials without textures");
    }
    const Vec3 P = in.world_position;
    Vec3 N = normalize(in.world_normal);
    const Vec3 T = normalize(rgb(in.world_tangent));
    const float s = in.world_tangent.w;
    if (!in.front_facing) {
        N = -N;
    }
    const Vec3 B = N.cross(T) * s;

    // sample_base_color, sample_metallic_roughness, sample_normal, sample_occlusion and
    // sample_emissive without their textures.
    Vec4 c{1.0f, 1.0f, 1.0f, 1.0f};
    if (push_constants.vertex_color_provided != 0) {
        c = mul(c, in.vertex_color);
    }
    const Vec4 base = mul(Vec4{material.base_color_factor}, c);
    const float metallic = material.metallic_roughness_factor[0];
    const float roughness = clamp(material.metallic_roughness_factor[1], 0.04f, 1.0f);
    const Vec3 n_t{0.0f, 0.0f, 1.0f};
    const float occlusion = material.occlusion_strength;
    const Vec3 emissive{material.emissive_factor};

    N = normalize(T * n_t.x + B * n_t.y + N * n_t.z);
    const Vec3 V = normalize(Vec3{scene.camera_position} - P);

    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (const Vec3& light : LIGHT_POSITIONS) {
        const Vec3 L = normalize(light - P);
        sum = sum + pbr(base, metallic, roughness, LIGHT_RADIANCE, V, L, N);
    }
    sum = sum + rgb(base) * AMBIENT_FACTOR * occlusion;
    sum = sum + emissive;
    return Vec4{sum.x, sum.y, sum.z, base.w};
}

/// `gltf_opaque_frag`'s `out_color`.
inline Vec4 opaque_color(const SceneUBO& scene, const MaterialUBO& material,
                         const PushConstants& push_constants, const FragmentInputs& in) {
    const Vec4 c = get_final_color(scene, material, push_constants, in);
    return Vec4{c.x, c.y, c.z, 1.0f};
}

/// `gltf_mask_frag`'s `out_color`, or none when the fragment is discarded.
inline std::optional<Vec4> mask_color(const SceneUBO& scene, const MaterialUBO& material,
                                      const PushConstants& push_constants,
                                      const FragmentInputs& in) {
    const Vec4 c = get_final_color(scene, material, push_constants, in);
    if (c.w < material.alpha_cutoff) {
        return std::nullopt;
    }
    return Vec4{c.x, c.y, c.z, 1.0f};
}

/// `weight_function_paper_eq_8(gl_FragCoord, a)`.
inline float weight_function(float frag_depth, float a) {
    const float d1 = std::fabs(frag_depth) / 10.0f;
    const float d2 = std::fabs(frag_depth) / 200.0f;
    const float m1 = d1 * d1 * d1;
    const float d2_cubed = d2 * d2 * d2;
    const float m2 = d2_cubed * d2_cubed;
    return a * std::max(0.01f, std::min(3000.0f, 10.0f / (1e-05f + m1 + m2)));
}

/// The accumulation and revealage attachments of one pixel, as the render routine clears them.
struct TransparencyTargets {
    Vec4 accumulation{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 revealage{1.0f, 1.0f, 1.0f, 1.0f};
};

/// One blended fragment through `gltf_blend_preprocess_frag` and the blend states of subpass 2:
/// accumulation += (c.rgb·w, w), revealage ·= 1 − a.
inline void accumulate(TransparencyTargets& targets, Vec4 color, float frag_depth) {
    const float a = color.w;
    const float w = weight_function(frag_depth, a);
    const Vec4 accumulation_src = Vec4{color.x, color.y, color.z, 1.0f} * w;
    targets.accumulation = targets.accumulation + accumulation_src;
    targets.revealage = targets.revealage * (1.0f - a);
}

/// `gltf_blend_finalize_frag`'s `out_color`: the resolved colour with the revealage as alpha.
inline Vec4 composite_color(const TransparencyTargets& targets) {
    const Vec4 acc = targets.accumulation;
    const float r = targets.revealage.x;
    Vec3 color{0.0f, 0.0f, 0.0f};
    if (acc.w != 0.0f) {
        color = div(rgb(acc), acc.w);
    }
    return Vec4{color.x, color.y, color.z, r};
}

/// The blend state of subpass 3 applied once: out·(1 − out.a) + dst·out.a, every channel. It is
/// applied once for every blended fragment of the pixel that passes the depth test.
inline Vec4 composite_blend(Vec4 dst, Vec4 out) {
    return out * (1.0f - out.w) + dst * out.w;
}

}  // namespace brisolet::test_support::shading
