// The draw calls a model records per scene and subpass: which primitives, in which order, with
// which pipeline, descriptor sets, buffers and counts; built once and then replayed.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "draw_test.hpp"
#include "glb_writer.hpp"
#include "model/draw_calls.hpp"

namespace brisolet::testing {
namespace {

using brisolet_math::Mat4;

/// A mesh of one primitive per entry: a triangle list of `vertices` vertices at depth `z`, with the
/// given material (-1 for none), optionally with u8 indices or vertex colours.
struct PrimitiveSpec {
    // An index into the materials added to the document before the mesh. A value below zero leaves
    // out the "material" key.
    int material = -1;
    // Every three consecutive vertices make one triangle of the list, so a count that is a
    // multiple of 3 is expected.
    int vertices = 3;
    bool byte_indices = false;
    bool colors = false;
};

// Adds each primitive's accessors to `glb`, joins the primitives' JSON into one mesh, and returns
// the mesh index that glb.add_mesh gives.
int add_mesh(GlbWriter& glb, const std::vector<PrimitiveSpec>& primitives) {
    std::string list;
    for (const PrimitiveSpec& p : primitives) {
        std::vector<float> positions, normals, tangents, colors;
        for (int v = 0; v < p.vertices; ++v) {
            // Vertex v sits at (0.1 × (v % 3), 0.01 × (v / 3), 0.5), so each triangle is shifted
            // up by 0.01. For example, v = 4 is at (0.1, 0.01, 0.5).
            positions.insert(positions.end(), {float(v % 3) * 0.1f, float(v / 3) * 0.01f, 0.5f});
            normals.insert(normals.end(), {0, 0, 1});
            tangents.insert(tangents.end(), {1, 0, 0, 1});
            // Colours are built for every primitive but added only when `colors` is set.
            colors.insert(colors.end(), {1, 0.5f, 0.25f, 1});
        }
        // The primitive object stays open here: the attributes are closed at the "}" below, and
        // the primitive itself is closed when it is appended to the list.
        std::string primitive =
            R"({"attributes":{"POSITION":)" + std::to_string(glb.add_floats(positions, "VEC3", 3)) +
            R"(,"NORMAL":)" + std::to_string(glb.add_floats(normals, "VEC3", 3)) +
            R"(,"TANGENT":)" + std::to_string(glb.add_floats(tangents, "VEC4", 4));
        if (p.colors) {
            primitive += R"(,"COLOR_0":)" + std::to_string(glb.add_floats(colors, "VEC4", 4));
        }
        primitive += "}";
        if (p.material >= 0) {
            primitive += R"(,"material":)" + std::to_string(p.material);
        }
        if (p.byte_indices) {
            std::vector<std::uint8_t> indices;
            // The indices count down from vertices − 1 to 0. The narrowing cast needs vertices ≤
            // 256, so D's 36 vertices give the indices 35 down to 0.
            for (int v = p.vertices - 1; v >= 0; --v) {
                indices.push_back(static_cast<std::uint8_t>(v));
            }
            primitive += R"(,"indices":)" + std::to_string(glb.add_indices(indices));
        }
        // A comma is placed before every primitive except the first.
        list += (list.empty() ? "" : ",") + primitive + "}";
    }
    return glb.add_mesh(R"({"primitives":[)" + list + "]}");
}

// The order matters because tests refer to materials by index: 0 is opaque, 1 is masked and
// double-sided, 2 is blended.
constexpr const char* MATERIALS[] = {
    R"({"alphaMode":"OPAQUE"})",
    R"({"alphaMode":"MASK","doubleSided":true})",
    R"({"alphaMode":"BLEND"})",
};

class DrawScene : public DrawTest {
  protected:
    void SetUp() override { set_up_view(16, 16, VK_FORMAT_R8G8B8A8_UNORM); }

    /// Records every subpass of scene `scene` once, as a frame does.
    void draw(const std::shared_ptr<model::Model>& model) {
        // One instance of the model with the identity transform.
        const std::vector<Instance> instances{{model, Mat4::identity()}};
        // Recording the whole view runs every subpass for scene 0, which builds every cell that
        // `calls` reads.
        submit_and_wait(record_view(
            SceneUBO::new_(0, {16, 16}, {}, Mat4::identity(), Mat4::identity()), instances));
    }
    // Reports a non-fatal failure if the cell for scene 0 and `subpass` was never built. It then
    // returns an empty list so later checks can still run.
    const std::vector<model::DrawCall>& calls(const model::Model& model, std::size_t subpass) {
        const auto& cell = model.scene_draw_calls[0][subpass];
        EXPECT_TRUE(cell.calls.has_value()) << "subpass " << subpass;
        // The list is static so the returned reference outlives the call.
        static const std::vector<model::DrawCall> none;
        return cell.calls ? *cell.calls : none;
    }
};

TEST_F(DrawScene, ListsEachSubpassPrimitivesInPreOrderWithTheirPipelinesAndSets) {
    // Roots A (children B and C) and D. A: an opaque and a blended primitive; B: masked; C: no
    // material; D: opaque with u8 indices and vertex colours, 36 vertices.
    GlbWriter glb;
    for (const char* m : MATERIALS) {
        glb.add_material(m);
    }
    // A's primitives use materials 0 and 2, C has six vertices and no material, and D has material
    // 0, 36 vertices, u8 indices and colours.
    const int a = add_mesh(glb, {{0}, {2}});
    const int b = add_mesh(glb, {{1}});
    const int c = add_mesh(glb, {{-1, 6}});
    const int d = add_mesh(glb, {{0, 36, true, true}});
    // Nodes are numbered in the order they are added, so A, B, C and D are nodes 0 to 3. A lists B
    // and C as its children.
    glb.add_node(R"({"mesh":)" + std::to_string(a) + R"(,"children":[1,2]})");
    glb.add_node(R"({"mesh":)" + std::to_string(b) + "}");
    glb.add_node(R"({"mesh":)" + std::to_string(c) + "}");
    glb.add_node(R"({"mesh":)" + std::to_string(d) + "}");
    // With roots 0 and 3, pre-order visits A, B, C, D. That is the order the opaque list must
    // follow.
    glb.add_scene(R"({"nodes":[0,3]})");
    auto model = import(glb.glb());
    ASSERT_TRUE(model);
    draw(model);

    const auto& opaque = calls(*model, 0);
    const auto& masked = calls(*model, 1);
    const auto& accumulate = calls(*model, 2);
    const auto& composite = calls(*model, 3);
    ASSERT_EQ(opaque.size(), 3u);  // A's opaque primitive, C, D
    ASSERT_EQ(masked.size(), 1u);  // B
    // The blended primitive gets one call in subpass 2 (accumulate) and one in subpass 3
    // (composite).
    ASSERT_EQ(accumulate.size(), 1u);
    ASSERT_EQ(composite.size(), 1u);

    const auto& layout = [](const model::DrawCall& call) {
        return call.pipeline_layout->description();
    };
    // Shared node and material sets are looked up by the layout description of the call's
    // pipeline.
    const auto node_set = [&](std::size_t node, const model::DrawCall& call) {
        return model->node_descriptor_sets[node].shared(layout(call));
    };
    const auto material_set = [&](std::size_t material, const model::DrawCall& call) {
        return model->material_descriptor_sets[material].shared(layout(call));
    };
    EXPECT_EQ(opaque[0].node_descriptor_set, node_set(0, opaque[0]));
    EXPECT_EQ(opaque[0].material_descriptor_set, material_set(0, opaque[0]));
    EXPECT_EQ(masked[0].node_descriptor_set, node_set(1, masked[0]));
    EXPECT_EQ(masked[0].material_descriptor_set, material_set(1, masked[0]));
    // opaque[1] is C on node 2 and opaque[2] is D on node 3, following the pre-order walk.
    EXPECT_EQ(opaque[1].node_descriptor_set, node_set(2, opaque[1]));
    EXPECT_EQ(opaque[2].node_descriptor_set, node_set(3, opaque[2]));
    EXPECT_EQ(accumulate[0].node_descriptor_set, node_set(0, accumulate[0]));
    EXPECT_EQ(accumulate[0].material_descriptor_set, material_set(2, accumulate[0]));
    EXPECT_EQ(composite[0].material_descriptor_set, material_set(2, composite[0]));

    // Each subpass's pipeline of the set for the primitive's key; set 4 only in subpass 3.
    const auto set_of = [&](bool double_sided) {
        // Returns the four pipelines for a key, one for each subpass. Only the double-sided flag
        // differs between the keys compared here.
        return cache_->get_pipeline({double_sided, {12, 12, 16, 0, 0}}).value();
    };
    const auto single = set_of(false);
    EXPECT_EQ(opaque[0].pipeline, single[0].pipeline);
    // B's material is double-sided, so it takes subpass 1's pipeline from the double-sided set.
    EXPECT_EQ(masked[0].pipeline, set_of(true)[1].pipeline);
    EXPECT_EQ(accumulate[0].pipeline, single[2].pipeline);
    EXPECT_EQ(composite[0].pipeline, single[3].pipeline);
    EXPECT_EQ(composite[0].pipeline_layout, single[3].resources.layout);
    // A composite key is carried only by composite calls, and it holds the primitive's own
    // pipeline key.
    EXPECT_FALSE(accumulate[0].composite_key);
    ASSERT_TRUE(composite[0].composite_key);
    EXPECT_EQ(*composite[0].composite_key,
              (pipeline::GraphicsPipelineProperties{false, {12, 12, 16, 0, 0}}));
    for (const auto* list : {&opaque, &masked, &accumulate}) {
        EXPECT_FALSE(list->front().composite_key);
    }
    // Every call in subpass 0 binds the scene set held by that subpass's resources.
    EXPECT_EQ(opaque[0].scene_descriptor_set, single[0].resources.descriptor_set_scene);

    // Without a material: the default material set of the opaque entry.
    EXPECT_EQ(opaque[1].material_descriptor_set,
              single[0].resources.default_material_descriptor_set);

    // Absent texture coordinates and colours read the zero buffer; present colours are pushed.
    const auto& zero = cache_->shared_resources()->helper_resources.zero_buffer.buffer();
    EXPECT_EQ(opaque[0].vertex_buffers[3].buffer, zero);
    EXPECT_EQ(opaque[0].vertex_buffers[4].buffer, zero);
    EXPECT_EQ(opaque[0].vertex_color_provided, 0u);
    EXPECT_NE(opaque[2].vertex_buffers[4].buffer, zero);
    EXPECT_EQ(opaque[2].vertex_color_provided, 1u);

    // u8 indices are drawn from their u16 copy, as many as the accessor holds; the others are
    // drawn without indices, with the vertex count of their buffers.
    const auto* indexed = std::get_if<model::DrawCallIndices::Indexed>(&opaque[2].indices.value);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->type, VK_INDEX_TYPE_UINT16);
    // The u16 copy holds 36 indices × 2 bytes = 72 bytes.
    EXPECT_EQ(indexed->buffer.size, 36u * 2);
    // D has the only u8 indices in this model, so its copy is the last converted buffer.
    EXPECT_EQ(indexed->buffer.buffer, model->converted_index_buffers.back());
    EXPECT_TRUE(
        std::holds_alternative<model::DrawCallIndices::NonIndexed>(opaque[1].indices.value));
    // C has no indices, so it draws the 6 vertices of its buffers.
    EXPECT_EQ(model::draw_calls::non_indexed_vertex_count(opaque[1]), 6u);
}

TEST_F(DrawScene, AnotherDrawReplaysTheBuiltListsAndAnEmptySceneRecordsNothing) {
    GlbWriter glb;
    glb.add_material(MATERIALS[0]);
    glb.add_node(R"({"mesh":)" + std::to_string(add_mesh(glb, {{0}})) + "}");
    glb.add_scene(R"({"nodes":[0]})");
    glb.add_scene(R"({"nodes":[]})");
    auto model = import(glb.glb());
    ASSERT_TRUE(model);
    draw(model);
    // The address of the list's storage is kept, to compare after the second draw.
    const model::DrawCall* first = calls(*model, 0).data();
    draw(model);
    // The same data pointer after a second draw shows the list was reused, not rebuilt.
    EXPECT_EQ(calls(*model, 0).data(), first) << "the list is built once and kept";
    EXPECT_EQ(calls(*model, 0).size(), 1u);

    // Scene 1 is empty: four empty lists, nothing recorded.
    auto frame = builder();
    std::array<VkClearValue, 4> clears{};
    ASSERT_TRUE(frame.begin_render_pass(framebuffer_, clears).ok());
    // The descriptor-set map is built from the model's pipeline layouts and an identity instance
    // uniform allocated in the frame's arena.
    auto sets = pipeline::DescriptorSetMap::new_(
        model->get_used_pipelines_layouts(*cache_),
        frame.arena(*instance_pool_).uniform_value(InstanceUBO::new_(Mat4::identity())).expect());
    const auto modes = model::Model::get_subpass_alpha_modes();
    // The render pass has four subpasses. Each one after the first must be entered with
    // next_subpass before it is drawn.
    for (std::uint8_t subpass = 0; subpass < 4; ++subpass) {
        if (subpass > 0) {
            ASSERT_TRUE(frame.next_subpass().ok());
        }
        // draw_scene takes the frame by value and gives it back on success. The last argument
        // selects scene 1, the empty one.
        frame = model->draw_scene(std::move(frame), context(), sets, modes[subpass], subpass, 1)
                    .expect();
        // Even an empty scene leaves each cell built, so a later draw does not try to build it
        // again.
        ASSERT_TRUE(model->scene_draw_calls[1][subpass].calls.has_value());
        EXPECT_TRUE(model->scene_draw_calls[1][subpass].calls->empty());
    }
    ASSERT_TRUE(frame.end_render_pass().ok());
}

TEST_F(DrawScene, ACellBuiltEmptyIsPassedOverWithoutItsLock) {
    GlbWriter glb;
    glb.add_material(MATERIALS[0]);
    glb.add_node(R"({"mesh":)" + std::to_string(add_mesh(glb, {{0}})) + "}");
    glb.add_scene(R"({"nodes":[0]})");
    auto model = import(glb.glb());
    ASSERT_TRUE(model);
    draw(model);
    // Subpass 1 draws nothing of this model. Its cell stays locked for writing here, as by a
    // thread building it: a drawing thread that takes the lock of an empty cell waits (and on
    // this thread fails at once).
    const auto& empty = model->scene_draw_calls[0][1];
    ASSERT_TRUE(empty.calls.has_value());
    ASSERT_TRUE(empty.calls->empty());
    // The cell's lock stays held by this thread for the rest of the test, so draw_scene succeeding
    // shows it skipped a cell already built empty without locking it.
    std::unique_lock held(empty.lock);
    auto frame = builder();
    std::array<VkClearValue, 4> clears{};
    ASSERT_TRUE(frame.begin_render_pass(framebuffer_, clears).ok());
    // Subpass 1 is entered before drawing, to match the subpass index passed below.
    ASSERT_TRUE(frame.next_subpass().ok());
    const auto sets = pipeline::DescriptorSetMap::new_(
        model->get_used_pipelines_layouts(*cache_),
        frame.arena(*instance_pool_).uniform_value(InstanceUBO::new_(Mat4::identity())).expect());
    // The arguments are masked mode, subpass 1 and scene 0, whose cell was built empty by the
    // first draw.
    auto drawn = model->draw_scene(std::move(frame), context(), sets, model::AlphaMode::Mask, 1, 0);
    EXPECT_TRUE(drawn.ok());
}

TEST_F(DrawScene, ASceneIndexBeyondTheDocumentsIsAnError) {
    const auto draw_scene_index = [&](const std::shared_ptr<model::Model>& model,
                                      std::size_t scene) {
        auto frame = builder();
        std::array<VkClearValue, 4> clears{};
        EXPECT_TRUE(frame.begin_render_pass(framebuffer_, clears).ok());
        auto sets =
            pipeline::DescriptorSetMap::new_(model->get_used_pipelines_layouts(*cache_),
                                             frame.arena(*instance_pool_)
                                                 .uniform_value(InstanceUBO::new_(Mat4::identity()))
                                                 .expect());
        return model->draw_scene(std::move(frame), context(), sets, model::AlphaMode::Opaque, 0,
                                 scene);
    };
    GlbWriter one_scene;
    one_scene.add_node(R"({"mesh":)" + std::to_string(add_mesh(one_scene, {{-1}})) + "}");
    one_scene.add_scene(R"({"nodes":[0]})");
    auto model = import(one_scene.glb());
    ASSERT_TRUE(model);
    // The document has only scene 0, so index 1 is out of range.
    const auto result = draw_scene_index(model, 1);
    ASSERT_FALSE(result.ok());
    // The error is checked three ways: its kind, its message text, and the typed ModelDrawError it
    // carries.
    EXPECT_EQ(result.error().kind(), "brisolet::model::error::ModelDrawError");
    EXPECT_EQ(result.error().message(), "Invalid toolchain index: 1");
    ASSERT_NE(result.error().model_draw(), nullptr);
    EXPECT_EQ(*result.error().model_draw(),
              (model::error::ModelDrawError{model::error::ModelDrawError::InvalidSceneIndex{1}}));
    // After the failed call, scene 0 still draws on the same model.
    EXPECT_TRUE(draw_scene_index(model, 0).ok());
}

TEST_F(DrawScene, ThreadsDrawingAnUnbuiltCellBuildItOnce) {
    GlbWriter glb;
    glb.add_material(MATERIALS[0]);
    std::string roots;
    // Each of the six roots has one opaque primitive and one without a material, and both go to
    // subpass 0. That gives 6 × 2 = 12 calls.
    for (int n = 0; n < 6; ++n) {
        glb.add_node(R"({"mesh":)" + std::to_string(add_mesh(glb, {{0}, {-1}})) + "}");
        roots += (n ? "," : "") + std::to_string(n);
    }
    glb.add_scene(R"({"nodes":[)" + roots + "]}");
    auto model = import(glb.glb());
    ASSERT_TRUE(model);
    // Builders and instance sets are made here; only the drawing runs on the threads.
    const auto layouts = model->get_used_pipelines_layouts(*cache_);
    std::vector<vk::CommandBufferBuilder> frames;
    std::vector<pipeline::DescriptorSetMap> sets;
    std::array<VkClearValue, 4> clears{};
    // Each thread gets its own builder and set map, so the threads share only the model and the
    // draw context.
    for (int t = 0; t < 6; ++t) {
        frames.push_back(builder());
        ASSERT_TRUE(frames.back().begin_render_pass(framebuffer_, clears).ok());
        sets.push_back(pipeline::DescriptorSetMap::new_(
            layouts, frames.back()
                         .arena(*instance_pool_)
                         .uniform_value(InstanceUBO::new_(Mat4::identity()))
                         .expect()));
    }
    const DrawContext draw_context = context();
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        // `t` is captured by value so that each thread keeps its own index. Each thread moves its
        // frame into draw_scene and stores the frame it gets back.
        threads.emplace_back([&, t] {
            frames[t] = model
                            ->draw_scene(std::move(frames[t]), draw_context, sets[t],
                                         model::AlphaMode::Opaque, 0, 0)
                            .expect();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The render pass ends only after its last subpass.
    for (auto& frame : frames) {
        for (int subpass = 1; subpass < 4; ++subpass) {
            EXPECT_TRUE(frame.next_subpass().ok());
        }
        EXPECT_TRUE(frame.end_render_pass().ok());
    }
    // Exactly 12 calls, not twelve per thread, shows the cell was built once and not added to by
    // every thread.
    EXPECT_EQ(calls(*model, 0).size(), 12u);
}

}  // namespace
}  // namespace brisolet::testing
