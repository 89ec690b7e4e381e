// The CPU evaluation of the shading and transparency formulas against values worked out by hand,
// so that the pixel tests built on it compare against the right numbers.

#include "support/shading_evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace brisolet::test_support::evaluation;

constexpr double EPS = 1e-12;

void expect_near(D3 a, D3 b, double eps = EPS) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
void expect_near(D4 a, D4 b, double eps = EPS) {
    expect_near(a.xyz(), b.xyz(), eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

Material plain(double metallic, double roughness, double alpha = 1) {
    Material m;
    m.base_color_factor = {0.8, 0.3, 0.2, alpha};
    m.metallic_factor = metallic;
    m.roughness_factor = roughness;
    return m;
}

FragmentIn facing(D3 normal) {
    FragmentIn in;
    in.world_position = {0.1, -0.2, 0.3};
    in.world_normal = normal;
    in.world_tangent = {1, 0, 0, 1};
    return in;
}

const D3 CAMERA{0.5, 0.5, 3.0};

TEST(ShadingEvaluation, LightAlongTheNormalSeenAlongTheNormal) {
    // Every cosine is 1: Fresnel is F0, the visibility term 1, the distribution 1 / (π α²).
    const D3 albedo{0.8, 0.3, 0.2};
    const double metallic = 0.25, roughness = 0.5;
    const D3 n{0, 0, 1};
    const D3 got = reflected(albedo, metallic, roughness, n, n, n);
    const double a2 = std::pow(roughness, 4);
    const double channels[3] = {albedo.x, albedo.y, albedo.z};
    const double result[3] = {got.x, got.y, got.z};
    for (int c = 0; c < 3; ++c) {
        const double f0 = 0.04 * (1 - metallic) + channels[c] * metallic;
        const double diffuse = (1 - f0) * channels[c] * 0.96 * (1 - metallic) / PI;
        const double specular = f0 / (PI * a2) / 4;
        EXPECT_NEAR(result[c], diffuse + specular, EPS) << "channel " << c;
    }
}

TEST(ShadingEvaluation, GrazingLightIsWeightedByTheClampedCosine) {
    // A light in the surface plane still counts with n·l = 0.001 and gets the full Fresnel term.
    const D3 n{0, 0, 1};
    const D3 got = reflected({0.5, 0.5, 0.5}, 0, 1, n, {1, 0, 0}, n);
    const double h = std::sqrt(0.5);  // n·h = l·h = v·h
    const double schlick = std::pow(1 - h, 5);
    const double fresnel = 0.04 + (1 - 0.04) * schlick;
    const double k = std::sqrt(2 / PI);
    const double g = h / (h * (1 - k) + k) * (h / (h * (1 - k) + k));
    const double d = 1 / PI;  // α = 1 makes the distribution flat
    const double expected =
        ((1 - fresnel) * 0.5 * 0.96 / PI + fresnel * g * d / 4 * 0.001 * 1) * 0.001;
    EXPECT_NEAR(got.x, expected, EPS);
}

TEST(ShadingEvaluation, RoughnessIsClampedFrom004To1) {
    const FragmentIn in = facing({0, 0, 1});
    expect_near(shade(plain(0.3, 0.0), in, CAMERA), shade(plain(0.3, 0.04), in, CAMERA));
    expect_near(shade(plain(0.3, 1.5), in, CAMERA), shade(plain(0.3, 1.0), in, CAMERA));
}

TEST(ShadingEvaluation, EmissionAddsAndOcclusionScalesOnlyTheAmbientTerm) {
    const FragmentIn in = facing({0, 0, 1});
    Material glowing = plain(0, 0.5, 0.25);
    glowing.emissive_factor = {0.5, 0.25, 0.125};
    glowing.emissive_texel = D4{0.5, 1, 0, 1};
    const D4 lit = shade(plain(0, 0.5, 0.25), in, CAMERA);
    const D4 glow = shade(glowing, in, CAMERA);
    expect_near(glow.xyz() - lit.xyz(), {0.25, 0.25, 0});
    EXPECT_EQ(glow.w, 0.25) << "alpha is the base colour's";

    Material occluded = plain(0, 0.5);
    occluded.occlusion_strength = 0.5;
    occluded.occlusion_texel = D4{0.5, 0.9, 0.9, 0.9};  // only red counts
    const D4 dark = shade(occluded, in, CAMERA);
    const D4 bright = shade(plain(0, 0.5), in, CAMERA);
    expect_near(bright.xyz() - dark.xyz(), D3{0.8, 0.3, 0.2} * (0.03 * 0.75));
}

TEST(ShadingEvaluation, TexturesScaleTheirFactorsChannelByChannel) {
    const FragmentIn in = facing({0.1, 0.2, 1});
    Material textured = plain(0.5, 0.8, 0.9);
    textured.base_color_texel = D4{0.5, 1, 0.25, 0.5};
    textured.metallic_roughness_texel = D4{0.9, 0.5, 0.4, 0.7};  // green roughness, blue metallic
    Material scaled = plain(0.5 * 0.4, 0.8 * 0.5, 0.9 * 0.5);
    scaled.base_color_factor = {0.8 * 0.5, 0.3, 0.2 * 0.25, 0.9 * 0.5};
    expect_near(shade(textured, in, CAMERA), shade(scaled, in, CAMERA), 1e-12);

    // Vertex colours multiply in the same way.
    FragmentIn coloured = in;
    coloured.vertex_color = D4{0.5, 1, 0.25, 0.5};
    Material factors = plain(0.2, 0.4, 0.9);
    Material premultiplied = factors;
    premultiplied.base_color_factor = scaled.base_color_factor;
    expect_near(shade(factors, coloured, CAMERA), shade(premultiplied, in, CAMERA));
}

TEST(ShadingEvaluation, TheNormalTextureTurnsTheNormalInTheTangentFrame) {
    const FragmentIn in = facing({0, 0, 1});
    Material flat = plain(0.2, 0.4);
    flat.normal_texel = D4{0.5, 0.5, 1, 1};  // (0, 0, 1) in tangent space
    expect_near(shade(flat, in, CAMERA), shade(plain(0.2, 0.4), in, CAMERA));

    // (1, 0, 1) scaled by 0.5 in x and y is the normal (0.5, 0, 1) in the tangent frame, with the
    // tangent along x: the same as an untextured fragment whose normal is that vector.
    Material tilted = plain(0.2, 0.4);
    tilted.normal_texel = D4{1, 0.5, 1, 1};
    tilted.normal_scale = 0.5;
    expect_near(shade(tilted, in, CAMERA), shade(plain(0.2, 0.4), facing({0.5, 0, 1}), CAMERA));
    // Along the bitangent n × t = y, whose sign the handedness gives.
    tilted.normal_texel = D4{0.5, 1, 1, 1};
    FragmentIn left = in;
    left.world_tangent.w = -1;
    expect_near(shade(tilted, left, CAMERA), shade(plain(0.2, 0.4), facing({0, -0.5, 1}), CAMERA));
}

TEST(ShadingEvaluation, BackFacesAreShadedWithTheNegatedNormal) {
    FragmentIn back = facing({0, 0.6, 0.8});
    back.front_facing = false;
    const Material material = plain(0.5, 0.4);
    expect_near(shade(material, back, CAMERA), shade(material, facing({0, -0.6, -0.8}), CAMERA));
}

TEST(ShadingEvaluation, TheWeightIs3000TimesAlphaAtEveryDepth) {
    for (int i = 0; i <= 100; ++i) {
        EXPECT_DOUBLE_EQ(transparency_weight(i / 100.0, 0.25), 750) << i;
    }
}

TEST(ShadingEvaluation, BlendedLayersAreCompositedOncePerFragment) {
    const D4 below{0.2, 0.5, 0.7, 1};
    Transparency one;
    one.add({0.9, 0.4, 0.1, 0.3}, 0.75);
    expect_near(one.composite_over(below, 1), {0.9 * 0.3 + 0.2 * 0.7, 0.4 * 0.3 + 0.5 * 0.7,
                                               0.1 * 0.3 + 0.7 * 0.7, 0.7 * 0.3 + 0.7});

    // Two layers: the weighted mean colour, laid over twice with 1 − (1 − a₁)(1 − a₂).
    Transparency two;
    two.add({1, 0, 0, 0.5}, 0.5);
    two.add({0, 0, 1, 0.25}, 0.25);
    const double r = 0.5 * 0.75;
    const D3 mean{0.5 / 0.75, 0, 0.25 / 0.75};
    D4 pixel = below;
    for (int i = 0; i < 2; ++i) {
        pixel = {mean.x * (1 - r) + pixel.x * r, mean.y * (1 - r) + pixel.y * r,
                 mean.z * (1 - r) + pixel.z * r, r * (1 - r) + pixel.w * r};
    }
    expect_near(two.composite_over(below, 2), pixel);
}

TEST(ShadingEvaluation, VertexStageUsesTheInverseTransposeForNormals) {
    D44 model = D44::identity();
    model.m[0][0] = 2;
    D44 node = D44::identity();
    node.m[3] = {1, 0, 0, 1};
    VertexIn in{{1, 2, 3}, {1, 1, 0}, {1, -1, 0, -1}};
    const VertexOut out = transform_vertex(model, node, D44::identity(), D44::identity(), in);
    expect_near(out.world_position, {4, 2, 3});
    // Scaling x by 2 halves the normal's x before renormalising; the tangent stays orthogonal.
    const double n = 1 / std::sqrt(1.25);
    expect_near(out.world_normal, {0.5 * n, n, 0});
    EXPECT_NEAR(dot(out.world_tangent.xyz(), out.world_normal), 0, EPS);
    EXPECT_EQ(out.world_tangent.w, -1);
    expect_near(out.clip, {4, -2, 3, 1});
}

TEST(ShadingEvaluation, SrgbEncodingOfKnownValues) {
    EXPECT_NEAR(linear_to_srgb(0.5) * 255, 187.5, 0.5);  // a linear 0.5 reads 188
    EXPECT_NEAR(srgb_to_linear(linear_to_srgb(0.3)), 0.3, EPS);
    EXPECT_NEAR(srgb_to_linear(0.04045), 0.04045 / 12.92, EPS);
}

}  // namespace
