#pragma once

// What the renderer's programs and pipelines should produce, evaluated on the CPU in double
// precision straight from the formulas of glTF metallic-roughness shading with three white point
// lights, and of weighted blended transparency, for tests that compare rendered pixels. It shares
// no code with the programs and is not a line-by-line copy of them: it states each formula once in
// its own terms, with textures given as the texel values they sample to.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace brisolet::test_support::evaluation {

struct D3 {
    double x = 0, y = 0, z = 0;

    friend D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend D3 operator-(D3 a) { return {-a.x, -a.y, -a.z}; }
    friend D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
    friend D3 operator*(double s, D3 a) { return a * s; }
    /// Component by component.
    friend D3 operator*(D3 a, D3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend D3 operator/(D3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
};

struct D4 {
    double x = 0, y = 0, z = 0, w = 0;

    D3 xyz() const { return {x, y, z}; }
    friend D4 operator*(D4 a, D4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
};

inline double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline D3 unit(D3 v) {
    return v / std::sqrt(dot(v, v));
}

/// A column-major 4×4 matrix: m[c][r] is row r of column c.
struct D44 {
    std::array<std::array<double, 4>, 4> m{};

    static D44 identity() {
        D44 r;
        for (int i = 0; i < 4; ++i) {
            r.m[i][i] = 1;
        }
        return r;
    }
    static D44 from(const std::array<std::array<float, 4>, 4>& columns) {
        D44 r;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row) {
                r.m[c][row] = columns[c][row];
            }
        }
        return r;
    }
    friend D44 operator*(const D44& a, const D44& b) {
        D44 r;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row) {
                for (int k = 0; k < 4; ++k) {
                    r.m[c][row] += a.m[k][row] * b.m[c][k];
                }
            }
        }
        return r;
    }
    friend D4 operator*(const D44& a, D4 v) {
        const double in[4] = {v.x, v.y, v.z, v.w};
        double out[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            for (int row = 0; row < 4; ++row) {
                out[row] += a.m[k][row] * in[k];
            }
        }
        return {out[0], out[1], out[2], out[3]};
    }
    /// The linear part applied to a direction.
    D3 linear(D3 v) const {
        const D4 r = *this * D4{v.x, v.y, v.z, 0};
        return r.xyz();
    }
    /// The direction transform for normals: the inverse of the transposed linear part, found by
    /// Gauss-Jordan elimination with partial pivoting.
    D3 normal_transform(D3 n) const {
        double a[3][6];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                a[r][c] = m[r][c];  // the transpose: row r of it is column r of the matrix
                a[r][3 + c] = r == c ? 1 : 0;
            }
        }
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 3; ++r) {
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                    pivot = r;
                }
            }
            std::swap(a[col], a[pivot]);
            const double p = a[col][col];
            for (double& e : a[col]) {
                e /= p;
            }
            for (int r = 0; r < 3; ++r) {
                if (r != col) {
                    const double f = a[r][col];
                    for (int c = 0; c < 6; ++c) {
                        a[r][c] -= f * a[col][c];
                    }
                }
            }
        }
        const double in[3] = {n.x, n.y, n.z};
        double out[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                out[r] += a[r][3 + c] * in[c];
            }
        }
        return {out[0], out[1], out[2]};
    }
};

// ---- Vertex stage ------------------------------------------------------------------------------

struct VertexIn {
    D3 position;
    D3 normal;
    D4 tangent;
};

/// A vertex in world space and in clip space, with what the fragments interpolate.
struct VertexOut {
    D4 clip;
    D3 world_position;
    D3 world_normal;
    /// xyz the world tangent made orthogonal to the world normal, w the handedness.
    D4 world_tangent;
};

/// `model` places the instance, `node` the glTF node within it; `view_projection` maps world space
/// to clip space before the vertical flip of Vulkan's framebuffer.
inline VertexOut transform_vertex(const D44& model, const D44& node, const D44& view,
                                  const D44& projection, const VertexIn& in) {
    const D44 world = model * node;
    const D4 p = world * D4{in.position.x, in.position.y, in.position.z, 1};
    const D3 n = unit(in.normal);
    const D3 t = unit(in.tangent.xyz());
    // The tangent loses its part along the normal before and after the transform.
    const D3 t_plane = t - n * dot(t, n);
    const D3 world_normal = unit(world.normal_transform(n));
    const D3 world_tangent = world.linear(t_plane);
    const D3 tangent_plane = unit(world_tangent - world_normal * dot(world_tangent, world_normal));

    D4 clip = projection * (view * p);
    clip.y = -clip.y;
    VertexOut out;
    out.clip = clip;
    out.world_position = p.w == 0 ? p.xyz() : p.xyz() / p.w;
    out.world_normal = world_normal;
    out.world_tangent = {tangent_plane.x, tangent_plane.y, tangent_plane.z, in.tangent.w};
    return out;
}

// ---- Fragment shading --------------------------------------------------------------------------

/// A material as the programs see it, with each texture given by the texel value it samples to at
/// the fragments compared (colour textures already converted from sRGB to linear).
struct Material {
    double alpha_cutoff = 0.5;
    D4 base_color_factor{1, 1, 1, 1};
    std::optional<D4> base_color_texel;
    double metallic_factor = 1;
    double roughness_factor = 1;
    std::optional<D4> metallic_roughness_texel;
    double normal_scale = 1;
    std::optional<D4> normal_texel;
    double occlusion_strength = 1;
    std::optional<D4> occlusion_texel;
    D3 emissive_factor;
    std::optional<D4> emissive_texel;
};

/// The interpolated inputs of one fragment.
struct FragmentIn {
    D3 world_position;
    D3 world_normal;
    D4 world_tangent;
    /// Present when the primitive has vertex colours.
    std::optional<D4> vertex_color;
    bool front_facing = true;
};

inline constexpr double PI = 3.14159265358979323846;
inline constexpr std::array<D3, 3> LIGHTS{D3{1.0, 1.5, 2.0}, D3{-1.0, -1.5, 2.0},
                                          D3{-1.0, 1.5, -2.0}};

/// Radiance reflected towards `to_eye` from one white light in direction `to_light`, by the
/// Cook-Torrance-style model: Schlick's Fresnel term towards a grazing reflectance of 25 times
/// the largest normal one (at most 1), a Smith-Schlick visibility with k = roughness·√(2/π) on
/// the light and half-vector cosines, and the Trowbridge-Reitz distribution of α = roughness².
/// The specular term is F·G·D/4 scaled by n·l and n·v (not divided by them), both at least 0.001.
inline D3 reflected(D3 albedo, double metallic, double roughness, D3 to_eye, D3 to_light, D3 n) {
    const D3 half = unit(to_eye + to_light);
    const double n_l = std::max(dot(n, to_light), 0.001);
    const double n_v = std::max(dot(n, to_eye), 0.001);
    const double n_h = std::max(dot(n, half), 0.0);
    const double l_h = std::max(dot(to_light, half), 0.0);
    const double v_h = std::max(dot(to_eye, half), 0.0);

    const D3 diffuse_albedo = albedo * (0.96 * (1 - metallic));
    const D3 f0 = D3{0.04, 0.04, 0.04} * (1 - metallic) + albedo * metallic;
    const double f90 = std::clamp(25 * std::max({f0.x, f0.y, f0.z}), 0.0, 1.0);
    const double schlick = std::pow(std::clamp(1 - v_h, 0.0, 1.0), 5);
    const D3 fresnel{f0.x + (f90 - f0.x) * schlick, f0.y + (f90 - f0.y) * schlick,
                     f0.z + (f90 - f0.z) * schlick};

    const double k = roughness * std::sqrt(2 / PI);
    const double visibility = l_h / (l_h * (1 - k) + k) * (n_h / (n_h * (1 - k) + k));
    const double a2 = std::pow(roughness, 4);
    const double denominator = n_h * n_h * (a2 - 1) + 1;
    const double distribution = a2 / (PI * denominator * denominator);

    const D3 diffuse = (D3{1, 1, 1} - fresnel) * diffuse_albedo / PI;
    const D3 specular = fresnel * (visibility * distribution / 4 * n_l * n_v);
    return (diffuse + specular) * n_l;
}

/// The shaded linear colour of a fragment and its alpha, the base colour's.
inline D4 shade(const Material& material, const FragmentIn& in, D3 camera) {
    D4 base = material.base_color_factor;
    if (material.base_color_texel) {
        base = base * *material.base_color_texel;
    }
    if (in.vertex_color) {
        base = base * *in.vertex_color;
    }
    double metallic = material.metallic_factor;
    double roughness = material.roughness_factor;
    if (material.metallic_roughness_texel) {
        metallic *= material.metallic_roughness_texel->z;   // blue
        roughness *= material.metallic_roughness_texel->y;  // green
    }
    roughness = std::clamp(roughness, 0.04, 1.0);
    double occlusion = material.occlusion_strength;
    if (material.occlusion_texel) {
        occlusion *= material.occlusion_texel->x;
    }
    D3 emissive = material.emissive_factor;
    if (material.emissive_texel) {
        emissive = emissive * material.emissive_texel->xyz();
    }

    // The shading frame: back faces turn the normal (not the tangent) around.
    D3 n = unit(in.world_normal);
    if (!in.front_facing) {
        n = -n;
    }
    const D3 t = unit(in.world_tangent.xyz());
    const D3 b = cross(n, t) * in.world_tangent.w;
    if (material.normal_texel) {
        const D3 texel = material.normal_texel->xyz();
        const D3 tangent_space = unit({(2 * texel.x - 1) * material.normal_scale,
                                       (2 * texel.y - 1) * material.normal_scale, 2 * texel.z - 1});
        n = unit(t * tangent_space.x + b * tangent_space.y + n * tangent_space.z);
    }

    const D3 to_eye = unit(camera - in.world_position);
    D3 color{0, 0, 0};
    for (const D3& light : LIGHTS) {
        color = color + reflected(base.xyz(), metallic, roughness, to_eye,
                                  unit(light - in.world_position), n);
    }
    color = color + base.xyz() * (0.03 * occlusion) + emissive;
    return {color.x, color.y, color.z, base.w};
}

// ---- Transparency ------------------------------------------------------------------------------

/// The weight of a blended fragment at window depth z: α times 10 / (10⁻⁵ + (z/10)³ + (z/200)⁶),
/// kept between 0.01 and 3000.
inline double transparency_weight(double depth, double alpha) {
    const double z = std::fabs(depth);
    return alpha *
           std::clamp(10 / (1e-5 + std::pow(z / 10, 3) + std::pow(z / 200, 6)), 0.01, 3000.0);
}

/// What subpass 2 leaves in one pixel.
struct Transparency {
    D4 accumulation{0, 0, 0, 0};
    double revealage = 1;

    void add(D4 color, double depth) {
        const double w = transparency_weight(depth, color.w);
        accumulation = {accumulation.x + color.x * w, accumulation.y + color.y * w,
                        accumulation.z + color.z * w, accumulation.w + w};
        revealage *= 1 - color.w;
    }
    /// The pixel after subpass 3 laid the weighted mean colour over `below` with weight
    /// 1 − revealage, once for each of the `fragments` blended fragments that passed the depth
    /// test there.
    D4 composite_over(D4 below, int fragments) const {
        const D3 mean = accumulation.xyz() / accumulation.w;
        D4 pixel = below;
        for (int i = 0; i < fragments; ++i) {
            pixel = {mean.x * (1 - revealage) + pixel.x * revealage,
                     mean.y * (1 - revealage) + pixel.y * revealage,
                     mean.z * (1 - revealage) + pixel.z * revealage,
                     revealage * (1 - revealage) + pixel.w * revealage};
        }
        return pixel;
    }
};

// ---- Colour encodings --------------------------------------------------------------------------

inline double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double linear_to_srgb(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

}  // namespace brisolet::test_support::evaluation
