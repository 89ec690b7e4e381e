// The programs' layout descriptions and how the pipelines join them.

#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

#include "brisolet/shaders.hpp"

namespace {

using namespace brisolet::shaders;
using brisolet::vk::DescriptorBindingDescription;
using brisolet::vk::DescriptorSetLayoutDescription;
using brisolet::vk::PipelineLayoutDescription;
using brisolet::vk::PushConstantRange;

// The stage mask every binding of the shared sets ends up with once the vertex and fragment
// layouts are joined.
constexpr VkShaderStageFlags VERTEX_AND_FRAGMENT =
    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

TEST(ProgramLayoutTest, DescribesTheBindingsOfEverySet) {
    struct Case {
        uint32_t set, binding;
        VkDescriptorType type;
    };
    // The blend-finalize program's bindings: uniform buffers in sets 0 to 3, sampled images and
    // samplers in set 3 at bindings 1, 2, 9 and 10, and two input attachments in set 4.
    const std::vector<Case> cases{
        {0, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},   {1, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
        {2, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},   {3, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
        {3, 1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},    {3, 2, VK_DESCRIPTOR_TYPE_SAMPLER},
        {3, 9, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},    {3, 10, VK_DESCRIPTOR_TYPE_SAMPLER},
        {4, 0, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT}, {4, 1, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT},
    };
    const ProgramLayout& layout = gltf_blend_finalize_frag::Layout;
    for (const Case& c : cases) {
        // descriptor answers for one set and binding, and it is empty where the program declares
        // nothing.
        const auto desc = layout.descriptor(c.set, c.binding);
        ASSERT_TRUE(desc) << c.set << "/" << c.binding;
        EXPECT_EQ(desc->type, c.type) << c.set << "/" << c.binding;
        EXPECT_EQ(desc->count, 1u);
        EXPECT_EQ(desc->stages, VkShaderStageFlags{VK_SHADER_STAGE_FRAGMENT_BIT});
        // Only sampled images and input attachments carry an image description, and the two
        // lookups must agree on which bindings those are.
        const bool image = c.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE ||
                           c.type == VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
        const auto expected_image = layout.image(c.set, c.binding);
        ASSERT_EQ(expected_image.has_value(), image);
        if (image) {
            // Every image binding checked here has the same description: a 2D view with the three
            // flags as listed.
            EXPECT_EQ(*expected_image,
                      (DescriptorImageDesc{VK_IMAGE_VIEW_TYPE_2D, false, false, true}));
        }
    }
    // On its own, the vertex program's binding is visible to the vertex stage only; joining
    // layouts is what widens the stages.
    EXPECT_EQ(gltf_vert::Layout.descriptor(0, 0)->stages,
              VkShaderStageFlags{VK_SHADER_STAGE_VERTEX_BIT});
}

TEST(ProgramLayoutTest, AnswersNoneOutsideItsTables) {
    struct Case {
        const ProgramLayout& layout;
        uint32_t set, binding;
    };
    // Each case is one step past a program's last binding or last set, where every lookup must
    // come back empty.
    const std::vector<Case> cases{
        {gltf_vert::Layout, 0, 1},
        {gltf_opaque_frag::Layout, 2, 1},
        {gltf_mask_frag::Layout, 3, 11},
        {gltf_blend_preprocess_frag::Layout, 4, 0},
        {gltf_blend_finalize_frag::Layout, 4, 2},
        {gltf_blend_finalize_frag::Layout, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.layout.descriptor(c.set, c.binding)) << c.set << "/" << c.binding;
    }
    EXPECT_EQ(gltf_opaque_frag::Layout.num_sets(), 4u);
    EXPECT_EQ(gltf_blend_finalize_frag::Layout.num_sets(), 5u);
    // A set beyond the program's sets reports nothing, and set 3 of the composite counts bindings
    // 0 through 10.
    EXPECT_FALSE(gltf_opaque_frag::Layout.num_bindings_in_set(4));
    EXPECT_EQ(gltf_blend_finalize_frag::Layout.num_bindings_in_set(3), 11u);
    EXPECT_EQ(gltf_blend_finalize_frag::Layout.num_bindings_in_set(4), 2u);
}

// Joins the vertex layout with a fragment layout. A failed join is recorded as a test failure, and
// an empty description is returned so the caller can continue.
PipelineLayoutDescription pipeline_layout(const ProgramLayout& fragment) {
    auto joined = union_of(gltf_vert::Layout.description(), fragment.description());
    EXPECT_TRUE(joined);
    return joined.value_or(PipelineLayoutDescription{});
}

// Joined with the vertex layout, the opaque, mask and preprocess programs must yield equal
// descriptions so that one pipeline layout serves all three.
TEST(PipelineLayoutDescTest, OpaqueMaskAndAccumulatePipelinesShareOneLayout) {
    const PipelineLayoutDescription opaque = pipeline_layout(gltf_opaque_frag::Layout);
    EXPECT_EQ(pipeline_layout(gltf_mask_frag::Layout), opaque);
    EXPECT_EQ(pipeline_layout(gltf_blend_preprocess_frag::Layout), opaque);

    ASSERT_EQ(opaque.sets.size(), 4u);
    for (uint32_t set = 0; set < 4; ++set) {
        for (const auto& binding : opaque.sets[set].bindings) {
            // No holes in the four shared sets, and each binding is seen by both stages.
            ASSERT_TRUE(binding);
            EXPECT_EQ(binding->stages, VERTEX_AND_FRAGMENT);
        }
    }
    ASSERT_EQ(opaque.push_constant_ranges.size(), 1u);
    // One push constant range: 4 bytes at offset 0 for all stages.
    EXPECT_EQ(opaque.push_constant_ranges[0], (PushConstantRange{VK_SHADER_STAGE_ALL, 0, 4}));
}

TEST(PipelineLayoutDescTest, CompositeLayoutAddsSetFourForTheFragmentStageOnly) {
    const PipelineLayoutDescription opaque = pipeline_layout(gltf_opaque_frag::Layout);
    const PipelineLayoutDescription composite = pipeline_layout(gltf_blend_finalize_frag::Layout);
    ASSERT_EQ(composite.sets.size(), 5u);
    for (uint32_t set = 0; set < 4; ++set) {
        // The composite keeps the four shared sets unchanged and adds set 4, whose two bindings
        // are for the fragment stage only.
        EXPECT_EQ(composite.sets[set], opaque.sets[set]);
    }
    ASSERT_EQ(composite.sets[4].bindings.size(), 2u);
    for (const auto& binding : composite.sets[4].bindings) {
        EXPECT_EQ(binding->stages, VkShaderStageFlags{VK_SHADER_STAGE_FRAGMENT_BIT});
    }
    EXPECT_EQ(composite.push_constant_ranges, opaque.push_constant_ranges);

    // Keyed by description, the four pipelines of a set need exactly two layouts.
    std::unordered_map<PipelineLayoutDescription, int> layouts;
    // The descriptions are hashed as map keys; three fragment programs map to the opaque
    // description and one to the composite.
    for (const ProgramLayout* fragment :
         {&gltf_opaque_frag::Layout, &gltf_mask_frag::Layout, &gltf_blend_preprocess_frag::Layout,
          &gltf_blend_finalize_frag::Layout}) {
        ++layouts[pipeline_layout(*fragment)];
    }
    EXPECT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[opaque], 3);
    EXPECT_EQ(layouts[composite], 1);
}

TEST(PipelineLayoutDescTest, UnionRefusesBindingsDeclaredDifferently) {
    const DescriptorBindingDescription buffer{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                              VK_SHADER_STAGE_VERTEX_BIT};
    DescriptorBindingDescription sampler = buffer;
    sampler.type = VK_DESCRIPTOR_TYPE_SAMPLER;
    sampler.stages = VK_SHADER_STAGE_FRAGMENT_BIT;
    DescriptorBindingDescription array = buffer;
    array.count = 2;
    // Builds a description from its sets and push constant ranges, with no ranges by default.
    const auto layout = [](std::vector<DescriptorSetLayoutDescription> sets,
                           std::vector<PushConstantRange> ranges = {}) {
        return PipelineLayoutDescription{std::move(sets), std::move(ranges)};
    };

    const PipelineLayoutDescription a = layout({{{buffer}}});
    // Same set and binding but a different type is refused; the array case differs only in count
    // and is refused too.
    EXPECT_FALSE(union_of(a, layout({{{sampler}}})));
    EXPECT_FALSE(union_of(a, layout({{{array}}})));

    // Bindings only one side declares are taken over as they are, holes included.
    const PipelineLayoutDescription b =
        layout({{}, {{std::nullopt, sampler}}}, {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4}});
    // In the expected result, set 0 comes from a because b's set 0 is empty, set 1 keeps b's hole
    // at binding 0, and the push range comes from b alone.
    const auto joined = union_of(a, b);
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, layout({{{buffer}}, {{std::nullopt, sampler}}},
                              {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4}}));
}

}  // namespace
