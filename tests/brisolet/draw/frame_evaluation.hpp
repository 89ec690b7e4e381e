#pragma once

// The frame a scene of triangles should give, pixel by pixel: the render pass of four subpasses
// (opaque, alpha mask, blended accumulate and composite) evaluated at every pixel centre on the CPU
// from the shading evaluation, with Vulkan's rules for the viewport, facing, culling, perspective-
// correct interpolation and the depth test. Pixels whose centre lies within a small distance of a
// triangle's edge are left out: which side rasterisation puts them on is not what is tested.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/shading_evaluation.hpp"

namespace brisolet::testing {

namespace evaluation = test_support::evaluation;

enum class Blending { Opaque, Mask, Blend };

/// One triangle as drawn: its transformed corners, its vertex colours if any, its material.
struct SceneTriangle {
    std::array<evaluation::VertexOut, 3> corners;
    std::optional<std::array<evaluation::D4, 3>> vertex_colors;
    evaluation::Material material;
    Blending blending = Blending::Opaque;
    bool double_sided = false;
};

/// The expected colour of a pixel, or none where an edge passes too close to its centre.
using ExpectedPixel = std::optional<evaluation::D4>;

class FrameEvaluation {
  public:
    FrameEvaluation(std::uint32_t width, std::uint32_t height, evaluation::D3 camera)
        : width_(width), height_(height), camera_(camera) {}

    /// Triangles in the order the draw calls record them.
    std::vector<ExpectedPixel> evaluate(const std::vector<SceneTriangle>& triangles) const {
        std::vector<ExpectedPixel> pixels;
        pixels.reserve(std::size_t{width_} * height_);
        for (std::uint32_t y = 0; y < height_; ++y) {
            for (std::uint32_t x = 0; x < width_; ++x) {
                pixels.push_back(pixel(triangles, x + 0.5, y + 0.5));
            }
        }
        return pixels;
    }

    /// How many pixels some triangle covers clearly, for the tests to show they compare enough.
    static std::size_t covered(const std::vector<ExpectedPixel>& pixels,
                               evaluation::D4 background) {
        std::size_t n = 0;
        for (const auto& p : pixels) {
            n += p && (p->x != background.x || p->y != background.y || p->z != background.z);
        }
        return n;
    }

  private:
    /// Pixels whose centre is nearer than this to an edge (in pixels) are not compared.
    static constexpr double EDGE_MARGIN = 0.05;

    struct Fragment {
        double depth;
        evaluation::FragmentIn in;
    };

    /// The fragment of `t` at the pixel centre (x, y); none when the centre is outside or the face
    /// is culled; `ambiguous` set when the centre is too close to an edge to tell.
    std::optional<Fragment> fragment(const SceneTriangle& t, double x, double y,
                                     bool& ambiguous) const {
        std::array<double, 3> wx, wy, wz, w;
        for (int i = 0; i < 3; ++i) {
            const evaluation::D4& c = t.corners[i].clip;
            w[i] = c.w;
            wx[i] = (c.x / c.w + 1) * width_ / 2;
            wy[i] = (c.y / c.w + 1) * height_ / 2;
            wz[i] = c.z / c.w;
        }
        // Vulkan's signed area in framebuffer coordinates; positive is front-facing for the
        // counter-clockwise front face the pipelines use.
        double area = 0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            area += wx[i] * wy[j] - wx[j] * wy[i];
        }
        area *= -0.5;
        const bool front = area > 0;
        std::array<double, 3> lambda, distance;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            // Twice the signed area of (x, y) with the edge opposite corner i, over the total.
            const double e = (wx[k] - wx[j]) * (y - wy[j]) - (wy[k] - wy[j]) * (x - wx[j]);
            lambda[i] = -0.5 * e / area;
            distance[i] = std::fabs(e) / std::hypot(wx[k] - wx[j], wy[k] - wy[j]);
        }
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            if (distance[i] < EDGE_MARGIN && lambda[j] > -0.05 && lambda[k] > -0.05) {
                ambiguous = true;
            }
        }
        if (lambda[0] < 0 || lambda[1] < 0 || lambda[2] < 0) {
            return std::nullopt;
        }
        if (!front && !t.double_sided) {
            return std::nullopt;
        }
        // Depth is interpolated linearly in the window, the attributes perspective-correctly.
        Fragment f;
        f.depth = lambda[0] * wz[0] + lambda[1] * wz[1] + lambda[2] * wz[2];
        const double inverse = 1 / (lambda[0] / w[0] + lambda[1] / w[1] + lambda[2] / w[2]);
        std::array<double, 3> p;
        for (int i = 0; i < 3; ++i) {
            p[i] = lambda[i] / w[i] * inverse;
        }
        const auto mix3 = [&](auto member) {
            return t.corners[0].*member * p[0] + t.corners[1].*member * p[1] +
                   t.corners[2].*member * p[2];
        };
        const auto mix4 = [&](const std::array<evaluation::D4, 3>& v) {
            return evaluation::D4{v[0].x * p[0] + v[1].x * p[1] + v[2].x * p[2],
                                  v[0].y * p[0] + v[1].y * p[1] + v[2].y * p[2],
                                  v[0].z * p[0] + v[1].z * p[1] + v[2].z * p[2],
                                  v[0].w * p[0] + v[1].w * p[1] + v[2].w * p[2]};
        };
        f.in.world_position = mix3(&evaluation::VertexOut::world_position);
        f.in.world_normal = mix3(&evaluation::VertexOut::world_normal);
        f.in.world_tangent = mix4(
            {t.corners[0].world_tangent, t.corners[1].world_tangent, t.corners[2].world_tangent});
        if (t.vertex_colors) {
            f.in.vertex_color = mix4(*t.vertex_colors);
        }
        f.in.front_facing = front;
        return f;
    }

    ExpectedPixel pixel(const std::vector<SceneTriangle>& triangles, double x, double y) const {
        bool ambiguous = false;
        evaluation::D4 color{0, 0, 0, 1};
        double depth = 1.0;
        // Subpasses 0 and 1: opaque, then masked triangles, depth tested (less) and written.
        for (const Blending pass : {Blending::Opaque, Blending::Mask}) {
            for (const SceneTriangle& t : triangles) {
                if (t.blending != pass) {
                    continue;
                }
                const auto f = fragment(t, x, y, ambiguous);
                if (!f || !(f->depth < depth)) {
                    continue;
                }
                const evaluation::D4 c = evaluation::shade(t.material, f->in, camera_);
                if (pass == Blending::Mask && c.w < t.material.alpha_cutoff) {
                    continue;
                }
                color = {c.x, c.y, c.z, 1};
                depth = f->depth;
            }
        }
        // Subpasses 2 and 3: blended triangles in front of that depth, which they do not write.
        evaluation::Transparency transparency;
        int blended = 0;
        for (const SceneTriangle& t : triangles) {
            if (t.blending != Blending::Blend) {
                continue;
            }
            const auto f = fragment(t, x, y, ambiguous);
            if (!f || !(f->depth < depth)) {
                continue;
            }
            transparency.add(evaluation::shade(t.material, f->in, camera_), f->depth);
            ++blended;
        }
        if (ambiguous) {
            return std::nullopt;
        }
        return transparency.composite_over(color, blended);
    }

    std::uint32_t width_, height_;
    evaluation::D3 camera_;
};

}  // namespace brisolet::testing
