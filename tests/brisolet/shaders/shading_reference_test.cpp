// The CPU reference of the shading and transparency formulas against the cases worked out by
// hand, so that pixel tests built on it compare against the right numbers.

#include <gtest/gtest.h>

#include <cmath>

#include "support/shading_reference.hpp"

namespace {

using namespace brisolet::test_support::shading;

// Builds a material with base colour (0.8, 0.3, 0.2) and the given alpha, with metallic and
// roughness as its factor pair and zero emissive, so each test varies one factor against a fixed
// rest.
MaterialUBO plain_material(float metallic, float roughness, float alpha = 1.0f) {
    return MaterialUBO::new_(0.5f, false, false, false, false, false, {0.8f, 0.3f, 0.2f, alpha},
                             {metallic, roughness}, 1.0f, 1.0f, Vec3{0.0f, 0.0f, 0.0f});
}

// Time 0, a 64 × 64 target, and identity view and projection, so the vertex test's clip position
// is its world position changed only by what the vertex stage itself does.
SceneUBO scene_at(Vec3 camera) {
    return SceneUBO::new_(0.0f, {64.0f, 64.0f}, camera, Mat4::identity(), Mat4::identity());
}

// Position and tangent are fixed, so fragments compared in one test differ only in the normal and
// in whatever the test sets afterwards.
FragmentInputs fragment_facing(Vec3 normal) {
    FragmentInputs in;
    in.world_position = Vec3{0.1f, -0.2f, 0.3f};
    in.world_normal = normal;
    in.world_tangent = Vec4{1.0f, 0.0f, 0.0f, 1.0f};
    return in;
}

// Every shade call uses this one camera, so two colours compared in a test differ only by their
// material or fragment.
const SceneUBO SCENE = scene_at(Vec3{0.5f, 0.5f, 3.0f});
// Flag 0 makes the shading ignore the fragment's vertex_color; the vertex-colour test shows that 1
// turns it on.
const PushConstants NO_VERTEX_COLOR{0};

Vec4 shade(const MaterialUBO& material, const FragmentInputs& in) {
    return get_final_color(SCENE, material, NO_VERTEX_COLOR, in);
}

// The 0.5 against 1.0 comparison shows that roughness does change the colour inside the range, so
// the two equalities prove clamping and not a roughness with no effect.
TEST(ShadingReferenceTest, RoughnessIsClampedToTheRangeFrom004To1) {
    const FragmentInputs in = fragment_facing(Vec3{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(shade(plain_material(0.3f, 0.0f), in), shade(plain_material(0.3f, 0.04f), in));
    EXPECT_EQ(shade(plain_material(0.3f, 1.5f), in), shade(plain_material(0.3f, 1.0f), in));
    EXPECT_NE(shade(plain_material(0.3f, 0.5f), in), shade(plain_material(0.3f, 1.0f), in));
}

TEST(ShadingReferenceTest, WithoutTexturesTheMaterialFactorsShade) {
    const FragmentInputs in = fragment_facing(Vec3{0.0f, 0.0f, 1.0f});
    // The same material as the plain one apart from emission, so the colour difference is exactly
    // what emission adds, channel by channel.
    MaterialUBO emissive = plain_material(0.0f, 0.5f, 0.25f);
    emissive.emissive_factor = {0.5f, 0.25f, 0.125f};
    const Vec4 plain = shade(plain_material(0.0f, 0.5f, 0.25f), in);
    const Vec4 glowing = shade(emissive, in);
    EXPECT_FLOAT_EQ(glowing.x - plain.x, 0.5f);
    EXPECT_FLOAT_EQ(glowing.y - plain.y, 0.25f);
    EXPECT_FLOAT_EQ(glowing.z - plain.z, 0.125f);
    EXPECT_EQ(glowing.w, 0.25f) << "alpha is the base colour's";

    // Occlusion scales the ambient term 0.03 × base only.
    MaterialUBO occluded = plain_material(0.0f, 0.5f);
    // Strength 0 removes that term, so lit minus dark is 0.03 × (0.8, 0.3, 0.2) = (0.024, 0.009,
    // 0.006).
    occluded.occlusion_strength = 0.0f;
    const Vec4 lit = shade(plain_material(0.0f, 0.5f), in);
    const Vec4 dark = shade(occluded, in);
    EXPECT_NEAR(lit.x - dark.x, 0.03f * 0.8f, 1e-6f);
    EXPECT_NEAR(lit.y - dark.y, 0.03f * 0.3f, 1e-6f);
    EXPECT_NEAR(lit.z - dark.z, 0.03f * 0.2f, 1e-6f);
}

TEST(ShadingReferenceTest, BackFacesAreShadedWithTheNegatedNormal) {
    // Shaded as a back face, the normal (0, 0.6, 0.8) must give the front face's colour with (0,
    // −0.6, −0.8); setting front_facing back to true must then change the colour, so the flag
    // causes the negation.
    FragmentInputs back = fragment_facing(Vec3{0.0f, 0.6f, 0.8f});
    back.front_facing = false;
    const FragmentInputs front = fragment_facing(Vec3{0.0f, -0.6f, -0.8f});
    const MaterialUBO material = plain_material(0.5f, 0.4f);
    EXPECT_EQ(shade(material, back), shade(material, front));
    back.front_facing = true;
    EXPECT_NE(shade(material, back), shade(material, front));
}

TEST(ShadingReferenceTest, OpaqueAndMaskWriteAlphaOneAndMaskKeepsTheCutoff) {
    const FragmentInputs in = fragment_facing(Vec3{0.0f, 0.0f, 1.0f});
    // Base alpha 0.3 is replaced by 1 in the opaque output.
    EXPECT_EQ(opaque_color(SCENE, plain_material(0.0f, 0.5f, 0.3f), NO_VERTEX_COLOR, in).w, 1.0f);

    // An alpha equal to the cutoff is kept, so the test is alpha ≥ cutoff; the next float above
    // 0.5 as cutoff then discards, which mask_color reports as an empty result.
    MaterialUBO at_cutoff = plain_material(0.0f, 0.5f, 0.5f);
    at_cutoff.alpha_cutoff = 0.5f;
    const auto kept = mask_color(SCENE, at_cutoff, NO_VERTEX_COLOR, in);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->w, 1.0f);
    at_cutoff.alpha_cutoff = std::nextafter(0.5f, 1.0f);
    EXPECT_FALSE(mask_color(SCENE, at_cutoff, NO_VERTEX_COLOR, in));
}

TEST(ShadingReferenceTest, VertexColourMultipliesTheBaseColourOnlyWhenProvided) {
    FragmentInputs in = fragment_facing(Vec3{0.0f, 0.0f, 1.0f});
    // A black vertex colour with alpha 0.5 must change nothing while the flag is 0; with the flag
    // 1 it turns the base colour black and alpha becomes 1 × 0.5.
    in.vertex_color = Vec4{0.0f, 0.0f, 0.0f, 0.5f};
    const MaterialUBO material = plain_material(0.0f, 0.5f);
    EXPECT_EQ(get_final_color(SCENE, material, PushConstants{0}, in),
              get_final_color(SCENE, material, PushConstants{0}, fragment_facing(Vec3{0, 0, 1})));
    const Vec4 black = get_final_color(SCENE, material, PushConstants{1}, in);
    EXPECT_EQ(black.w, 0.5f);
    // A black base colour still reflects the dielectric 4 % specularly.
    EXPECT_GT(black.x, 0.0f);
    EXPECT_LT(black.x, get_final_color(SCENE, material, PushConstants{0}, in).x);
}

TEST(ShadingReferenceTest, WeightIs3000TimesAlphaAtEveryDepth) {
    // 101 depths from 0 to 1 in steps of 0.01; the weight must not vary with any of them.
    for (int i = 0; i <= 100; ++i) {
        const float z = static_cast<float>(i) / 100.0f;
        EXPECT_EQ(weight_function(z, 0.25f), 3000.0f * 0.25f) << "z " << z;
        EXPECT_EQ(weight_function(z, 1.0f), 3000.0f) << "z " << z;
    }
    EXPECT_EQ(weight_function(0.5f, 0.0f), 0.0f);
}

TEST(ShadingReferenceTest, OneBlendedFragmentIsLaidOverTheOpaqueColourByItsAlpha) {
    const Vec4 c{0.9f, 0.4f, 0.1f, 0.3f};
    const Vec4 behind{0.2f, 0.5f, 0.7f, 1.0f};
    TransparencyTargets targets;
    // Alpha 0.3 at depth 0.75 gives weight 3000 × 0.3 = 900 in accumulation.w and revealage 1 −
    // 0.3 = 0.7.
    accumulate(targets, c, 0.75f);
    EXPECT_EQ(targets.accumulation.w, 3000.0f * 0.3f);
    EXPECT_FLOAT_EQ(targets.revealage.x, 0.7f);

    // With one fragment, the weighted sum divided by the weight gives back its own colour; laid
    // over behind by its alpha, x is 0.9 × 0.3 + 0.2 × 0.7 = 0.41.
    const Vec4 out = composite_color(targets);
    EXPECT_FLOAT_EQ(out.x, c.x);
    EXPECT_FLOAT_EQ(out.y, c.y);
    EXPECT_FLOAT_EQ(out.z, c.z);
    const Vec4 pixel = composite_blend(behind, out);
    EXPECT_FLOAT_EQ(pixel.x, c.x * c.w + behind.x * (1.0f - c.w));
    EXPECT_FLOAT_EQ(pixel.y, c.y * c.w + behind.y * (1.0f - c.w));
    EXPECT_FLOAT_EQ(pixel.z, c.z * c.w + behind.z * (1.0f - c.w));
}

TEST(ShadingReferenceTest, FullyTransparentFragmentsLeaveThePixelAsItWas) {
    TransparencyTargets targets;
    // Alpha 0 gives weight 0, so nothing is accumulated, and the composite must return the
    // background exactly, with EXPECT_EQ and no tolerance.
    accumulate(targets, Vec4{0.9f, 0.4f, 0.1f, 0.0f}, 0.5f);
    const Vec4 behind{0.2f, 0.5f, 0.7f, 1.0f};
    EXPECT_EQ(composite_blend(behind, composite_color(targets)), behind);
}

TEST(ShadingReferenceTest, VertexStageTransformsNormalsByTheInverseTranspose) {
    const InstanceUBO instance = InstanceUBO::new_(Mat4::diagonal(2.0f, 1.0f, 1.0f, 1.0f));
    const NodeUBO node = NodeUBO::new_(Mat4::translation(1.0f, 0.0f, 0.0f));
    VertexInputs in;
    in.position = Vec3{1.0f, 2.0f, 3.0f};
    in.normal = Vec3{1.0f, 1.0f, 0.0f};
    in.tangent = Vec4{1.0f, -1.0f, 0.0f, -1.0f};
    // The world position is instance.model × node.matrix × position: the node moves (1, 2, 3) to
    // (2, 2, 3), then the instance doubles x to (4, 2, 3); the other order would give (3, 2, 3).
    const VertexOutputs out = gltf_vert(SCENE, instance, node, in);
    EXPECT_EQ(out.world_position, (Vec3{4.0f, 2.0f, 3.0f}));
    // Scaling x by 2 halves the normal's x before renormalising; the tangent stays orthogonal.
    const float n = 1.0f / std::sqrt(1.25f);
    EXPECT_FLOAT_EQ(out.world_normal.x, 0.5f * n);
    EXPECT_FLOAT_EQ(out.world_normal.y, n);
    // The tangent (1, −1, 0) scaled to (2, −1, 0) has dot product 2 × 0.5 − 1 × 1 = 0 with the
    // unnormalised normal (0.5, 1, 0), and its w handedness passes through.
    EXPECT_NEAR(rgb(out.world_tangent).dot(out.world_normal), 0.0f, 1e-6f);
    EXPECT_EQ(out.world_tangent.w, -1.0f);
    // Identity view and projection: only y is flipped.
    EXPECT_EQ(out.clip_position, (Vec4{4.0f, -2.0f, 3.0f, 1.0f}));

    // A transform that sends w to 0 passes xyz on undivided.
    const NodeUBO to_infinity = NodeUBO::new_(Mat4::diagonal(1.0f, 1.0f, 1.0f, 0.0f));
    // With an identity instance and a node that keeps xyz, the world position can equal the input
    // only if nothing divides by the zero w.
    const VertexOutputs far =
        gltf_vert(SCENE, InstanceUBO::new_(Mat4::identity()), to_infinity, in);
    EXPECT_EQ(far.world_position, in.position);
}

}  // namespace
