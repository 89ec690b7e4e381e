// Frames of imported models drawn through the real pipelines, compared pixel by pixel with what the
// shading and transparency formulas give for the same scene, evaluated independently on the CPU.
// The scene reaches every term: all five texture slots with distinct texel values, vertex colours,
// generated normals, the back face of a double-sided material, a non-uniform scale in both the
// instance and the node matrices under a perspective projection, overlapping blended layers, a
// blended layer behind an opaque one, and masked fragments at and below the cutoff. It also reaches
// every part of the depth and culling state: a masked fragment behind an opaque one, a blended
// layer behind a masked fragment, two opaque triangles at exactly equal depth (the first drawn
// stays), and the back face of a single-sided material (culled).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "brisolet/view.hpp"
#include "draw_test.hpp"
#include "frame_evaluation.hpp"
#include "glb_writer.hpp"

namespace brisolet::testing {
namespace {

namespace ev = test_support::evaluation;
using brisolet_math::Mat4;
using brisolet_math::Vec3;

constexpr std::uint32_t SIZE = 96;

/// lavapipe decodes 8-bit sRGB texels with an approximation rather than the exact curve. Sampling
/// every texel value 0 to 255 once (an emissive-only material into a float target, nearest
/// filtering) gives the same value on every channel and every pixel, off from the exact decode by
/// at most 1.194e-3 (near 218; 2.5% of the value on the linear segment near black; 0 and 255 are
/// exact). Linear textures sample exactly. Pixels that sample sRGB textures are compared within
/// what that bound moves them by.
constexpr double SRGB_DECODE_ERROR = 1.2e-3;

/// One primitive of the scene, as written into the GLB and as evaluated.
struct Primitive {
    std::vector<float> positions;
    std::vector<float> normals;  // empty: import computes them
    std::vector<float> tangents;
    std::vector<float> colors;  // empty: no COLOR_0
    std::vector<std::uint16_t> indices;
    bool byte_indices = false;
    int material = 0;
};

/// A child of the scene's root node, placed by a translation.
struct Part {
    std::array<float, 3> translation;
    std::vector<Primitive> primitives;
};

/// A material as JSON for the GLB and as the evaluation sees it.
struct MaterialSpec {
    std::string json;
    ev::Material shading;
    Blending blending = Blending::Opaque;
    bool double_sided = false;
};

double f(double v) {
    return static_cast<float>(v);  // the value as a 32-bit float, as the GPU receives it
}

/// The value a texel samples to. `srgb_error` is added to the decoded colour channels of an sRGB
/// texel (see `SRGB_DECODE_ERROR`).
ev::D4 texel(std::array<std::uint8_t, 4> rgba, bool srgb, std::array<double, 3> srgb_error = {}) {
    const auto c = [&](int i) {
        const double v = rgba[i] / 255.0;
        return srgb && i < 3 ? ev::srgb_to_linear(v) + srgb_error[i] : v;
    };
    return {c(0), c(1), c(2), c(3)};
}

std::string json_floats(std::span<const float> values) {
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        s << (i ? "," : "") << values[i];
    }
    s << "]";
    return s.str();
}

ev::D4 rgba(double r, double g, double b, double a) {
    return {f(r), f(g), f(b), f(a)};
}

/// A flat-ish square of two triangles around the origin in the z = `z` plane, with normals tilted
/// outwards at the corners so that interpolation matters.
Primitive square(float half, float z, int material) {
    Primitive p;
    p.positions = {-half, -half, z, half, -half, z, half, half, z, -half, half, z};
    p.normals = {-0.2f, -0.15f, 1, 0.25f, -0.1f, 1, 0.15f, 0.3f, 1, -0.2f, 0.2f, 0.9f};
    p.tangents = {1, 0.3f, 0.1f, 1, 0.9f, 0.4f, -0.2f, 1, 1, 0.2f, 0.3f, 1, 0.8f, 0.1f, 0, 1};
    p.indices = {0, 1, 2, 0, 2, 3};
    p.material = material;
    return p;
}

/// A triangle, counter-clockwise seen from +z unless `clockwise`.
Primitive triangle(float cx, float cy, float half, float z, int material, bool clockwise = false) {
    Primitive p;
    p.positions = {cx - half, cy - half, z, cx + half, cy - half, z, cx, cy + half, z};
    if (clockwise) {
        std::swap_ranges(p.positions.begin(), p.positions.begin() + 3, p.positions.begin() + 3);
    }
    p.normals = {0.1f, -0.2f, 1, -0.15f, 0.1f, 1, 0.05f, 0.25f, 1};
    p.tangents = {1, 0, 0.2f, -1, 0.8f, 0.3f, 0, -1, 1, -0.2f, 0.1f, -1};
    p.material = material;
    return p;
}

struct Scene {
    std::vector<MaterialSpec> materials;
    std::vector<Part> parts;
    Mat4 root;
    Mat4 instance;
    Vec3 camera;
    Mat4 view;
    Mat4 projection;
    // The uniform texture colours of material 0's five slots.
    std::array<std::array<std::uint8_t, 4>, 5> texels;
};

Mat4 look_at(Vec3 eye, Vec3 target) {
    Vec3 forward = target - eye;
    forward.normalize_mut();
    Vec3 right = forward.cross(Vec3(0, 1, 0));
    right.normalize_mut();
    const Vec3 up = right.cross(forward);
    Mat4 m = Mat4::identity();
    for (int c = 0; c < 3; ++c) {
        m.columns[c][0] = right[c];
        m.columns[c][1] = up[c];
        m.columns[c][2] = -forward[c];
    }
    m.columns[3][0] = -right.dot(eye);
    m.columns[3][1] = -up.dot(eye);
    m.columns[3][2] = forward.dot(eye);
    return m;
}

/// A change of one decoded sRGB channel: the slot (0 base colour, 1 emissive), the channel and the
/// amount added to it.
struct DecodingChange {
    int slot = 0;
    int channel = 0;
    double amount = 0;
};

/// The scene, with the decoded value of one sRGB texel channel changed by `change`.
Scene make_scene(DecodingChange change = {}) {
    std::array<std::array<double, 3>, 2> srgb_error{};
    srgb_error[change.slot][change.channel] = change.amount;
    Scene s;
    s.texels = {{{200, 150, 100, 255},
                 {40, 170, 90, 255},
                 {150, 100, 230, 255},
                 {180, 60, 20, 255},
                 {60, 120, 30, 255}}};
    // 0: every texture slot. Base colour and emissive textures are sRGB, the others linear.
    MaterialSpec textured;
    textured.json =
        R"({"pbrMetallicRoughness":{"baseColorFactor":[0.9,0.8,0.7,1],"baseColorTexture":{"index":0},)"
        R"("metallicFactor":0.6,"roughnessFactor":0.8,"metallicRoughnessTexture":{"index":1}},)"
        R"("normalTexture":{"index":2,"scale":0.8},"occlusionTexture":{"index":3,"strength":0.7},)"
        R"("emissiveTexture":{"index":4},"emissiveFactor":[0.2,0.3,0.1]})";
    textured.shading.base_color_factor = rgba(0.9, 0.8, 0.7, 1);
    textured.shading.base_color_texel = texel(s.texels[0], true, srgb_error[0]);
    textured.shading.metallic_factor = f(0.6);
    textured.shading.roughness_factor = f(0.8);
    textured.shading.metallic_roughness_texel = texel(s.texels[1], false);
    textured.shading.normal_scale = f(0.8);
    textured.shading.normal_texel = texel(s.texels[2], false);
    textured.shading.occlusion_strength = f(0.7);
    textured.shading.occlusion_texel = texel(s.texels[3], false);
    textured.shading.emissive_factor = {f(0.2), f(0.3), f(0.1)};
    textured.shading.emissive_texel = texel(s.texels[4], true, srgb_error[1]);

    const auto plain = [](double r, double g, double b, double a, double metallic, double roughness,
                          const char* mode, double cutoff = 0.5) {
        MaterialSpec m;
        std::ostringstream json;
        json << R"({"pbrMetallicRoughness":{"baseColorFactor":[)" << r << "," << g << "," << b
             << "," << a << R"(],"metallicFactor":)" << metallic << R"(,"roughnessFactor":)"
             << roughness << R"(},"alphaMode":")" << mode << R"(","alphaCutoff":)" << cutoff << "}";
        m.json = json.str();
        m.shading.base_color_factor = rgba(r, g, b, a);
        m.shading.metallic_factor = f(metallic);
        m.shading.roughness_factor = f(roughness);
        m.shading.alpha_cutoff = f(cutoff);
        const std::string name = mode;
        m.blending = name == "MASK" ? Blending::Mask
                                    : (name == "BLEND" ? Blending::Blend : Blending::Opaque);
        return m;
    };
    MaterialSpec two_sided = plain(0.7, 0.9, 0.8, 1, 0.1, 0.45, "OPAQUE");
    two_sided.json.back() = ',';
    two_sided.json += R"("doubleSided":true})";
    two_sided.double_sided = true;
    s.materials = {
        textured,                                     // 0
        two_sided,                                    // 1: vertex colours, seen from behind
        plain(0.3, 0.8, 0.4, 0.5, 0.0, 0.5, "MASK"),  // 2: alpha exactly at the cutoff: kept
        plain(0.8, 0.3, 0.4, 0.5, 0.0, 0.5, "MASK", 0.50001),  // 3: just below: discarded
        plain(0.9, 0.2, 0.1, 0.4, 0.0, 0.7, "BLEND"),          // 4
        plain(0.1, 0.3, 0.9, 0.65, 0.2, 0.3, "BLEND"),         // 5: overlaps 4
        plain(0.9, 0.9, 0.1, 0.5, 0.0, 0.6, "BLEND"),          // 6: partly behind 8
        plain(0.5, 0.5, 0.55, 1, 0.3, 0.6, "OPAQUE"),          // 7: the background
        plain(0.2, 0.6, 0.6, 1, 0.8, 0.35, "OPAQUE"),          // 8: in front of 6
    };

    Primitive textured_square = square(0.35f, 0, 0);
    // A left-handed tangent frame: the bitangent, and with it the normal map's y, turns around.
    for (std::size_t w = 3; w < textured_square.tangents.size(); w += 4) {
        textured_square.tangents[w] = -1;
    }
    Primitive back = triangle(0, 0, 0.33f, 0, 1, true);
    back.normals.clear();  // generated from the face, which points away from the camera
    back.colors = {1, 0.2f, 0.3f, 1, 0.2f, 1, 0.4f, 1, 0.3f, 0.4f, 1, 1};
    back.indices = {0, 1, 2};
    back.byte_indices = true;
    Primitive occluder = square(0.16f, 0.1f, 8);
    occluder.positions = {0.05f, -0.45f, 0.1f, 0.4f,  -0.45f, 0.1f,
                          0.4f,  -0.1f,  0.1f, 0.05f, -0.1f,  0.1f};
    // In front of the kept masked triangle, twice at exactly the same depth in different colours.
    const Primitive mask_occluder = triangle(-0.27f, -0.08f, 0.1f, 0.1f, 8);
    Primitive equal_depth = mask_occluder;
    equal_depth.material = 7;
    s.parts = {
        {{0, 0, -0.8f}, {square(1.7f, 0, 7)}},
        {{-0.5f, 0.45f, 0.1f}, {textured_square}},
        {{0.55f, 0.45f, 0.05f},
         {back, triangle(0.12f, 0.08f, 0.14f, 0.1f, 8, true)}},  // a single-sided back face
        {{-0.5f, -0.5f, 0.1f},
         {triangle(-0.12f, 0, 0.22f, 0, 2), triangle(0.14f, 0.05f, 0.22f, 0.05f, 3), mask_occluder,
          equal_depth, triangle(-0.02f, 0.1f, 0.2f, -0.1f, 4)}},  // the last behind the masks
        {{0.45f, -0.45f, 0},
         {triangle(-0.1f, 0.1f, 0.3f, 0.2f, 4), triangle(0.1f, -0.05f, 0.28f, 0, 5),
          triangle(0.1f, -0.2f, 0.3f, -0.3f, 6), occluder}},
    };
    s.root = Mat4::rotation_pitch(0.12f) * Mat4::diagonal(0.95f, 1.1f, 0.9f, 1);
    s.instance = Mat4::translation(0.05f, -0.03f, 0) * Mat4::rotation_yaw(0.2f) *
                 Mat4::diagonal(1.1f, 0.9f, 1.05f, 1);
    s.camera = Vec3(0.3f, 0.2f, 3.0f);
    s.view = look_at(s.camera, Vec3(0, 0, 0));
    s.projection =
        construct_perspective_projection_matrix_asymmetric(0.5f, 10.0f, 0.42f, 0.4f, -0.4f, -0.42f);
    return s;
}

std::vector<std::uint8_t> write_glb(const Scene& s) {
    GlbWriter glb;
    const int sampler = glb.add_sampler(R"({"magFilter":9728,"minFilter":9728})");
    for (const auto& t : s.texels) {
        glb.add_texture(t, sampler);
    }
    for (const auto& m : s.materials) {
        glb.add_material(m.json);
    }
    std::string children;
    for (std::size_t n = 0; n < s.parts.size(); ++n) {
        const Part& part = s.parts[n];
        std::string primitives;
        for (const Primitive& p : part.primitives) {
            std::ostringstream attributes;
            attributes << R"({"POSITION":)" << glb.add_floats(p.positions, "VEC3", 3);
            if (!p.normals.empty()) {
                attributes << R"(,"NORMAL":)" << glb.add_floats(p.normals, "VEC3", 3);
            }
            attributes << R"(,"TANGENT":)" << glb.add_floats(p.tangents, "VEC4", 4);
            if (!p.colors.empty()) {
                attributes << R"(,"COLOR_0":)" << glb.add_floats(p.colors, "VEC4", 4);
            }
            std::vector<float> uvs;
            for (std::size_t i = 0; i < p.positions.size() / 3; ++i) {
                uvs.insert(uvs.end(), {0.25f + 0.5f * (i % 2), 0.25f + 0.5f * (i / 2 % 2)});
            }
            attributes << R"(,"TEXCOORD_0":)" << glb.add_floats(uvs, "VEC2", 2) << "}";
            std::ostringstream primitive;
            primitive << R"({"attributes":)" << attributes.str() << R"(,"material":)" << p.material;
            if (!p.indices.empty()) {
                const int indices = p.byte_indices ? glb.add_indices(std::vector<std::uint8_t>(
                                                         p.indices.begin(), p.indices.end()))
                                                   : glb.add_indices(p.indices);
                primitive << R"(,"indices":)" << indices;
            }
            primitive << "}";
            primitives += (primitives.empty() ? "" : ",") + primitive.str();
        }
        const int mesh = glb.add_mesh(R"({"primitives":[)" + primitives + "]}");
        children += (children.empty() ? "" : ",") + std::to_string(n + 1);
        (void)mesh;
    }
    glb.add_node(R"({"matrix":)" + json_floats(std::span(s.root.columns[0].data(), 16)) +
                 R"(,"children":[)" + children + "]}");
    for (std::size_t n = 0; n < s.parts.size(); ++n) {
        glb.add_node(R"({"mesh":)" + std::to_string(n) + R"(,"translation":)" +
                     json_floats(s.parts[n].translation) + "}");
    }
    glb.add_scene(R"({"nodes":[0]})");
    return glb.glb();
}

/// The triangles the scene draws, in draw-call order.
std::vector<SceneTriangle> evaluate_triangles(const Scene& s) {
    const ev::D44 instance = ev::D44::from(s.instance.columns);
    const ev::D44 view = ev::D44::from(s.view.columns);
    const ev::D44 projection = ev::D44::from(s.projection.columns);
    std::vector<SceneTriangle> triangles;
    for (const Part& part : s.parts) {
        ev::D44 translation = ev::D44::identity();
        translation.m[3] = {part.translation[0], part.translation[1], part.translation[2], 1};
        const ev::D44 node = ev::D44::from(s.root.columns) * translation;
        for (const Primitive& p : part.primitives) {
            const MaterialSpec& material = s.materials[static_cast<std::size_t>(p.material)];
            const auto at = [&](const std::vector<float>& v, std::size_t vertex, int n) {
                const std::size_t i = vertex * static_cast<std::size_t>(n);
                return ev::D4{v[i], v[i + 1], v[i + 2], n == 4 ? v[i + 3] : 0.0};
            };
            std::vector<std::uint16_t> order = p.indices;
            if (order.empty()) {
                for (std::uint16_t i = 0; i < p.positions.size() / 3; ++i) {
                    order.push_back(i);
                }
            }
            for (std::size_t k = 0; k + 2 < order.size(); k += 3) {
                SceneTriangle t;
                std::array<ev::D3, 3> corners;
                for (int c = 0; c < 3; ++c) {
                    corners[c] = at(p.positions, order[k + c], 3).xyz();
                }
                // Generated normals: each vertex here belongs to one face, whose normal it takes.
                const ev::D3 face =
                    ev::unit(ev::cross(corners[1] - corners[0], corners[2] - corners[0]));
                std::array<ev::D4, 3> colors;
                for (int c = 0; c < 3; ++c) {
                    ev::VertexIn in;
                    in.position = corners[c];
                    in.normal = p.normals.empty() ? face : at(p.normals, order[k + c], 3).xyz();
                    in.tangent = at(p.tangents, order[k + c], 4);
                    t.corners[c] = ev::transform_vertex(instance, node, view, projection, in);
                    if (!p.colors.empty()) {
                        colors[c] = at(p.colors, order[k + c], 4);
                    }
                }
                if (!p.colors.empty()) {
                    t.vertex_colors = colors;
                }
                t.material = material.shading;
                t.blending = material.blending;
                t.double_sided = material.double_sided;
                triangles.push_back(t);
            }
        }
    }
    return triangles;
}

SceneUBO scene_uniforms(const Scene& s) {
    return SceneUBO::new_(0.0f, {float(SIZE), float(SIZE)}, s.camera, s.view, s.projection);
}

class RenderedFrame : public DrawTest {
  protected:
    std::vector<ExpectedPixel> expected(DecodingChange change = {}) const {
        const Scene s = make_scene(change);
        return FrameEvaluation(SIZE, SIZE, {s.camera.x, s.camera.y, s.camera.z})
            .evaluate(evaluate_triangles(s));
    }
    /// How far the sRGB decoding may move each channel of each pixel: each decoded channel
    /// changed on its own by the decoding's error either way, the moves added.
    std::vector<std::array<double, 4>> decoding_spread(
        const std::vector<ExpectedPixel>& want) const {
        std::vector<std::array<double, 4>> decoding(want.size());
        for (int slot = 0; slot < 2; ++slot) {
            for (int channel = 0; channel < 3; ++channel) {
                for (const double sign : {-1.0, 1.0}) {
                    const auto moved = expected({slot, channel, sign * SRGB_DECODE_ERROR});
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        if (want[i] && moved[i]) {
                            const double d[4] = {moved[i]->x - want[i]->x, moved[i]->y - want[i]->y,
                                                 moved[i]->z - want[i]->z,
                                                 moved[i]->w - want[i]->w};
                            for (int c = 0; c < 4; ++c) {
                                decoding[i][c] += std::fabs(d[c]) / 2;
                            }
                        }
                    }
                }
            }
        }
        return decoding;
    }
    std::vector<std::byte> draw(VkFormat format) {
        set_up_view(SIZE, SIZE, format);
        const Scene s = make_scene();
        auto model = import(write_glb(s));
        if (!model) {
            return {};
        }
        const std::vector<Instance> instances{{model, s.instance}};
        return render(scene_uniforms(s), instances);
    }
};

TEST_F(RenderedFrame, FloatPixelsMatchTheEvaluatedFormulas) {
    const auto pixels = draw(VK_FORMAT_R32G32B32A32_SFLOAT);
    ASSERT_EQ(pixels.size(), std::size_t{SIZE} * SIZE * 16);
    const auto want = expected();
    const auto decoding = decoding_spread(want);
    std::size_t compared = 0;
    double worst = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            const std::size_t i = std::size_t{y} * SIZE + x;
            if (!want[i]) {
                continue;
            }
            float got[4];
            std::memcpy(got, pixels.data() + i * 16, 16);
            const double e[4] = {want[i]->x, want[i]->y, want[i]->z, want[i]->w};
            for (int c = 0; c < 4; ++c) {
                const double error = std::fabs(got[c] - e[c]);
                worst = std::max(worst, error);
                EXPECT_NEAR(got[c], e[c], 2e-5 + 2e-5 * std::fabs(e[c]) + decoding[i][c])
                    << "pixel (" << x << ", " << y << ") channel " << c;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, SIZE * SIZE * 9 / 10);
    RecordProperty("worst_error", std::to_string(worst));
}

TEST_F(RenderedFrame, SrgbPixelsAreTheEvaluatedColoursEncoded) {
    const auto pixels = draw(VK_FORMAT_R8G8B8A8_SRGB);
    ASSERT_EQ(pixels.size(), std::size_t{SIZE} * SIZE * 4);
    const auto want = expected();
    const auto decoding = decoding_spread(want);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            const std::size_t i = std::size_t{y} * SIZE + x;
            if (!want[i]) {
                continue;
            }
            const double e[4] = {want[i]->x, want[i]->y, want[i]->z, want[i]->w};
            for (int c = 0; c < 4; ++c) {
                // The encoded bounds of the linear value, widened by the texture decoding.
                // lavapipe's sRGB encoding can land one step from the correctly rounded value.
                const auto encode = [&](double v) {
                    return (c < 3 ? ev::linear_to_srgb(v) : std::clamp(v, 0.0, 1.0)) * 255;
                };
                const int got = static_cast<int>(pixels[i * 4 + c]);
                EXPECT_GE(got, encode(e[c] - decoding[i][c]) - 1.1)
                    << "pixel (" << x << ", " << y << ") channel " << c;
                EXPECT_LE(got, encode(e[c] + decoding[i][c]) + 1.1)
                    << "pixel (" << x << ", " << y << ") channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace brisolet::testing
