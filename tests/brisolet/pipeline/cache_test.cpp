/*
 * Checks the render pass and the per-key pipeline sets that the graphics pipeline set cache
 * builds, and that it exits when swapchain formats differ. Each test uses the PipelineTest
 * fixture's device() and make_cache(). Each key built by key(cull flag, strides) yields four
 * pipelines, one per subpass, indexed 0 to 3. create_pipeline builds new pipelines and replaces
 * the stored set, get_pipeline only reads, and get_or_create_pipeline reuses a stored set. Layouts
 * with equal descriptions are shared, so layout_count grows only with distinct layouts.
 */
#include <gtest/gtest.h>

#include "pipeline_test.hpp"

namespace brisolet {
namespace {

using testing::key;
using vertex::VertexAttributePropertiesSet;

// Strides for five vertex bindings. packed varies per binding, while interleaved uses 64 for each,
// so keys built from them differ only in strides.
constexpr VertexAttributePropertiesSet packed{12, 12, 16, 8, 16};
constexpr VertexAttributePropertiesSet interleaved{64, 64, 64, 64, 64};

class CacheTest : public testing::PipelineTest {};

TEST_F(CacheTest, RenderPassHasFourAttachmentsAndFourSubpasses) {
    auto render_pass =
        pipeline::GraphicsPipelineSetCache::create_render_pass(device(), VK_FORMAT_B8G8R8A8_SRGB);
    const auto& d = render_pass->description();
    ASSERT_EQ(d.attachments.size(), 4u);
    // Attachment 0 takes the format passed to create_render_pass, 1 is depth, and 2 and 3 are
    // float colour targets that end in shader-read-only layout so a later subpass can read them.
    const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_D32_SFLOAT,
                                VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
    const VkImageLayout finals[] = {
        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.attachments[i].format, formats[i]) << i;
        EXPECT_EQ(d.attachments[i].loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR) << i;
        // Only attachment 0 keeps its contents after the pass; the other three are discarded once
        // the pass ends.
        EXPECT_EQ(d.attachments[i].storeOp,
                  i == 0 ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE)
            << i;
        EXPECT_EQ(d.attachments[i].initialLayout, VK_IMAGE_LAYOUT_UNDEFINED) << i;
        EXPECT_EQ(d.attachments[i].finalLayout, finals[i]) << i;
    }
    ASSERT_EQ(d.subpasses.size(), 4u);
    // Subpasses 0, 1 and 3 write attachment 0 and subpass 2 writes attachments 2 and 3. The
    // preserve lists keep 2 and 3 alive through subpasses 0 and 1, and keep 0 alive through
    // subpass 2.
    const std::vector<std::vector<uint32_t>> colors{{0}, {0}, {2, 3}, {0}};
    const std::vector<std::vector<uint32_t>> preserves{{2, 3}, {2, 3}, {0}, {}};
    for (int s = 0; s < 4; ++s) {
        std::vector<uint32_t> color;
        for (const auto& r : d.subpasses[s].color_attachments)
            color.push_back(r.attachment);
        EXPECT_EQ(color, colors[s]) << s;
        EXPECT_EQ(d.subpasses[s].preserve_attachments, preserves[s]) << s;
        // All four subpasses test against the one depth attachment, index 1.
        EXPECT_EQ(d.subpasses[s].depth_stencil_attachment.attachment, 1u) << s;
    }
    // Subpass 3 reads two input attachments, the first in shader-read-only layout.
    ASSERT_EQ(d.subpasses[3].input_attachments.size(), 2u);
    EXPECT_EQ(d.subpasses[3].input_attachments[0].layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    ASSERT_EQ(d.dependencies.size(), 3u);
    // The dependencies chain the subpasses 0→1, 1→2 and 2→3, each per region, and each lets the
    // next subpass read input attachments.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.dependencies[i].srcSubpass, i);
        EXPECT_EQ(d.dependencies[i].dstSubpass, i + 1);
        EXPECT_EQ(d.dependencies[i].srcStageMask,
                  VkPipelineStageFlags{VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT});
        EXPECT_EQ(d.dependencies[i].dependencyFlags,
                  VkDependencyFlags{VK_DEPENDENCY_BY_REGION_BIT});
        EXPECT_TRUE(d.dependencies[i].dstAccessMask & VK_ACCESS_INPUT_ATTACHMENT_READ_BIT);
    }
}

TEST_F(CacheTest, SetsDifferInCullModeAndStridesAndShareLayouts) {
    auto cache = make_cache(1);
    // A new cache holds nothing: lookup misses and no layout exists yet.
    EXPECT_FALSE(cache->get_pipeline(key(false, packed)).has_value());
    EXPECT_EQ(cache->layout_count(), 0u);

    const auto single = cache->create_pipeline(key(false, packed));
    const auto both = cache->create_pipeline(key(true, packed));
    const auto strided = cache->create_pipeline(key(false, interleaved));

    for (int s = 0; s < 4; ++s) {
        // The key's flag picks culling: false gives back-face culling, true gives none. Subpass s
        // of a set is built for render pass subpass s.
        EXPECT_EQ(single[s].pipeline->description().cull_mode,
                  VkCullModeFlags{VK_CULL_MODE_BACK_BIT});
        EXPECT_EQ(both[s].pipeline->description().cull_mode, VkCullModeFlags{VK_CULL_MODE_NONE});
        EXPECT_EQ(single[s].pipeline->subpass(), static_cast<uint32_t>(s));
        // Equal layout descriptions share one layout and its resources record.
        EXPECT_EQ(single[s].resources.layout, both[s].resources.layout);
        EXPECT_EQ(single[s].resources.descriptor_pool_instance,
                  strided[s].resources.descriptor_pool_instance);
        EXPECT_EQ(single[s].resources.default_material_descriptor_set,
                  both[s].resources.default_material_descriptor_set);
    }
    // Opaque, mask and accumulate share a layout of four sets; the composite one has five.
    EXPECT_EQ(single[0].resources.layout, single[1].resources.layout);
    EXPECT_EQ(single[0].resources.layout, single[2].resources.layout);
    EXPECT_NE(single[0].resources.layout, single[3].resources.layout);
    EXPECT_EQ(single[0].resources.layout->set_count(), 4u);
    EXPECT_EQ(single[3].resources.layout->set_count(), 5u);
    // Twelve pipelines across three keys and four subpasses still need only two layouts.
    EXPECT_EQ(cache->layout_count(), 2u);

    const auto& packed_bindings = single[0].pipeline->description().vertex_bindings;
    const auto& interleaved_bindings = strided[0].pipeline->description().vertex_bindings;
    for (uint32_t b = 0; b < 5; ++b) {
        // Binding b takes packed.strides()[b]; for example, binding 0 has stride 12 and binding 2
        // has stride 16.
        EXPECT_EQ(packed_bindings[b].stride, packed.strides()[b]);
        EXPECT_EQ(interleaved_bindings[b].stride, 64u);
    }
    // A change in strides alone is enough to give a different pipeline.
    EXPECT_NE(single[0].pipeline, strided[0].pipeline);

    // A second creation for a cached key builds new pipelines and replaces the stored set.
    const auto again = cache->create_pipeline(key(false, packed));
    EXPECT_NE(again[0].pipeline, single[0].pipeline);
    EXPECT_EQ(cache->get_pipeline(key(false, packed)).value()[0].pipeline, again[0].pipeline);
    // get_or_create_pipeline returns the stored set for a key that already exists, so no new
    // pipeline is built here.
    EXPECT_EQ(cache->get_or_create_pipeline(key(true, packed))[0].pipeline, both[0].pipeline);
}

TEST_F(CacheTest, BlendStatesFollowTheSubpasses) {
    auto cache = make_cache(1);
    const auto set = cache->create_pipeline(key(false, packed));
    // Subpasses 0 and 1 write depth; subpasses 2 and 3 leave it unchanged.
    EXPECT_TRUE(set[0].pipeline->description().depth_write);
    EXPECT_TRUE(set[1].pipeline->description().depth_write);
    EXPECT_FALSE(set[2].pipeline->description().depth_write);
    EXPECT_FALSE(set[3].pipeline->description().depth_write);
    EXPECT_FALSE(set[0].pipeline->description().blend_attachments[0].blendEnable);
    const auto& accumulate = set[2].pipeline->description().blend_attachments;
    ASSERT_EQ(accumulate.size(), 2u);
    // Accumulation adds colour into attachment 0. Attachment 1's alpha becomes dst·(1−srcAlpha),
    // because the source factor is zero.
    EXPECT_EQ(accumulate[0].dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(accumulate[1].srcAlphaBlendFactor, VK_BLEND_FACTOR_ZERO);
    EXPECT_EQ(accumulate[1].dstAlphaBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    const auto& composite = set[3].pipeline->description().blend_attachments.at(0);
    // Composite scales the source colour by (1−srcAlpha) and keeps destination alpha weighted by
    // source alpha.
    EXPECT_EQ(composite.srcColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(composite.dstAlphaBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
}

using CacheDeathTest = CacheTest;

TEST_F(CacheDeathTest, SwapchainsOfDifferentFormatsStop) {
    // The threadsafe style re-runs the test binary for the child process, which then builds its
    // own device state instead of forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A headset's two eyes in B8G8R8A8_SRGB and a window in R8G8B8A8_SRGB.
    const auto create = [&] {
        // Both the helpers and the cache are created inside the lambda, so all of the failing work
        // happens in the child.
        auto helpers = model::HelperResources::new_(device(), {family()}).expect();
        const std::vector<VkFormat> formats{VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB,
                                            VK_FORMAT_R8G8B8A8_SRGB};
        (void)pipeline::GraphicsPipelineSetCache::create(device(), formats,
                                                         std::move(helpers.output), {family()});
    };
    // The child must exit with code 1. The message names the mismatched format before the first
    // one and ends with a newline.
    EXPECT_EXIT(create(), ::testing::ExitedWithCode(1),
                "R8G8B8A8_SRGB.*B8G8R8A8_SRGB\\. All swapchains must use the same format\\.\n$");
}

}  // namespace
}  // namespace brisolet
