// One offscreen view recorded as the render routine records it (scene upload, then the render pass
// stepped through its four subpasses) with opaque, masked and blended triangles drawn through the
// real pipelines, read back and compared with the shading and compositing formulas evaluated on
// the CPU for the same pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brisolet/frame.hpp"
#include "brisolet/gltf_vertex_buffers.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "pipeline_test.hpp"
#include "support/shading_reference.hpp"

namespace brisolet {
namespace {

namespace shading = test_support::shading;
using brisolet_math::Mat4;
using brisolet_math::Vec3;
using brisolet_math::Vec4;
using shaders::gltf_opaque_frag::ty::InstanceUBO;
using shaders::gltf_opaque_frag::ty::MaterialUBO;
using shaders::gltf_opaque_frag::ty::NodeUBO;
using shaders::gltf_opaque_frag::ty::PushConstants;
using shaders::gltf_opaque_frag::ty::SceneUBO;

// The view is size × size pixels: 64 sets the viewport, the scene's viewport size, the pixel
// mapping in inputs and to_pixel, and the readback size of 64 · 64 · 4 = 16384 bytes for the RGBA8
// target.
constexpr uint32_t size = 64;
// These strides match the vertex data that make builds: 12 bytes for three-float positions, 12 for
// normals, 16 for four-float tangents, and 0 for the two attributes read from the zero buffer. The
// same value keys the pipeline and defines the vertex buffers, so the two must agree.
constexpr vertex::VertexAttributePropertiesSet strides{12, 12, 16, 0, 0};

/// A flat triangle facing the camera, centred on (x, y) at depth z, with its material.
struct Triangle {
    // x and y are the centre in the coordinates the positions use, and z is both the vertex depth
    // and the depth given to the CPU reference.
    float x, y, z;
    MaterialUBO material;
};

// Fills the remaining MaterialUBO::new_ arguments with the same fixed values for every triangle,
// so only base colour, metallic, roughness and emissive differ between the triangles.
MaterialUBO material(std::array<float, 4> base, float metallic, float roughness,
                     Vec3 emissive = {0, 0, 0}) {
    return MaterialUBO::new_(0.5f, false, false, false, false, false, base, {metallic, roughness},
                             1.0f, 1.0f, emissive);
}

// Clamps to [0, 1] and rounds to the nearest of 256 levels, as an 8-bit UNORM store would. For
// example, 0.5 gives 127.5, which std::lround rounds away from zero to 128.
uint8_t to_unorm(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Adds helpers that make device-only buffers whose contents come from initialization tasks run
// later.
class FrameTest : public testing::PipelineTest {
  protected:
    // Device-only memory can only be filled by a copy, so every buffer here also gets TRANSFER_DST
    // for the task that uploads its contents.
    std::shared_ptr<vk::Buffer> device_buffer(VkDeviceSize bytes, VkBufferUsageFlags usage) {
        return make_buffer(bytes, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           vk::MemoryUse::DeviceOnly);
    }
    // Queues a BufferFromBytes task holding a byte copy of values and the returned buffer. The
    // buffer's contents are undefined until the tasks are recorded into setup and that command
    // buffer has executed.
    template <typename T>
    std::shared_ptr<vk::Buffer> vertex_buffer(
        const std::vector<T>& values, std::vector<model::resource::InitializationTask>& tasks) {
        std::vector<uint8_t> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        auto buffer = device_buffer(bytes.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
        tasks.emplace_back(model::resource::BufferFromBytes{std::move(bytes), buffer});
        return buffer;
    }
};

TEST_F(FrameTest, PixelsMatchTheShadingAndCompositingFormulas) {
    auto cache = make_cache(1);
    auto& shared = *cache->shared_resources();
    const auto& helpers = shared.helper_resources;

    // The view's framebuffer first, then the pipeline set: a set made afterwards must still have
    // the slot's composite set.
    ASSERT_TRUE(shared.reconstruct_dimensions_dependent_images(ViewSlot{0}, {size, size}).ok());
    // The only colour image: the framebuffer renders into it, and it is copied to the readback
    // buffer afterwards.
    auto color = target_image(size, size);
    const std::vector<std::shared_ptr<vk::ImageView>> images{color};
    // One image in gives one framebuffer out, so front() is the only one.
    auto framebuffer =
        shared.construct_swapchain_framebuffers(cache->render_pass(), ViewSlot{0}, images).front();
    cache->reconstruct_descriptor_sets(ViewSlot{0});
    // The first field is the double_sided flag, as in the key helper, so these are the
    // single-sided pipelines.
    const pipeline::GraphicsPipelineProperties key{false, strides};
    // The set holds one entry per subpass, and draw indexes it by subpass number, 0 to 3.
    const auto set = cache->get_or_create_pipeline(key);
    const std::vector<pipeline::GraphicsPipelineEntry> entries(set.begin(), set.end());

    // The identity matrices leave positions unchanged on the way to clip space, except for the y
    // flip noted in inputs, so triangle coordinates are also clip coordinates.
    const SceneUBO scene = SceneUBO::new_(0.0f, {float(size), float(size)}, Vec3(0.2f, -0.1f, 3.0f),
                                          Mat4::identity(), Mat4::identity());
    // Each triangle centre sits in one quadrant. With to_pixel, opaque at (−0.5, 0.5) is centred
    // on pixel (16, 16) of the image.
    const Triangle opaque{-0.5f, 0.5f, 0.5f, material({0.8f, 0.3f, 0.2f, 1.0f}, 0.0f, 0.5f)};
    // kept and dropped both go to the mask subpass. The CPU check expects mask_color to keep
    // kept's fragments and discard dropped's.
    const Triangle kept{0.5f, 0.5f, 0.5f,
                        material({0.3f, 0.4f, 0.9f, 0.6f}, 0.0f, 0.8f, {0.1f, 0.0f, 0.0f})};
    const Triangle dropped{-0.5f, -0.5f, 0.5f, material({0.9f, 0.9f, 0.1f, 0.4f}, 0.0f, 0.3f)};
    // behind and blended share the centre (0.5, −0.5) but have different depths. The expected
    // colour composites blended over behind's stored colour, so blended must pass the depth test
    // against behind.
    const Triangle behind{0.5f, -0.5f, 0.6f, material({0.2f, 0.7f, 0.3f, 1.0f}, 0.5f, 0.3f)};
    const Triangle blended{0.5f, -0.5f, 0.3f, material({0.1f, 0.5f, 0.9f, 0.4f}, 0.0f, 0.6f)};

    // Uploads: vertices, node and material uniforms.
    std::vector<model::resource::InitializationTask> tasks;
    // One identity node uniform serves every triangle, bound through set 2 of each layout.
    auto node_buffer = device_buffer(sizeof(NodeUBO), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    tasks.emplace_back(model::resource::NodeUniform{NodeUBO::new_(Mat4::identity()), node_buffer});
    // custom calls the callback for each layout of the entries and builds that layout's set 2 from
    // the node buffer.
    auto node_sets = pipeline::DescriptorSetMap::custom(
        entries, [&](const std::shared_ptr<vk::PipelineLayout>& layout) {
            return vk::DescriptorSet::create(
                       layout->set_layout(2),
                       {vk::DescriptorWrite::buffer_slice(0, vk::BufferSlice::whole(node_buffer))})
                .expect();
        });
    struct Drawable {
        vertex::DrawInput input;
        pipeline::DescriptorSetMap material_sets;
    };
    // Corners (x−0.4, y−0.4), (x+0.4, y−0.4) and (x, y+0.4) give each triangle a half-width of 0.4
    // around its centre. Every call appends its uploads to tasks.
    const auto make = [&](const Triangle& t) {
        const std::vector<float> positions{t.x - 0.4f, t.y - 0.4f, t.z, t.x + 0.4f, t.y - 0.4f, t.z,
                                           t.x,        t.y + 0.4f, t.z};
        // All normals point along +z and all tangents are (1, 0, 0) with w = 1, so shading varies
        // only with position.
        const std::vector<float> normals{0, 0, 1, 0, 0, 1, 0, 0, 1};
        const std::vector<float> tangents{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
        vertex::GltfVertexBuffers buffers;
        buffers.position = vk::BufferSlice::whole(vertex_buffer(positions, tasks));
        buffers.normal = vk::BufferSlice::whole(vertex_buffer(normals, tasks));
        buffers.tangent = vk::BufferSlice::whole(vertex_buffer(tangents, tasks));
        // The zero stride for these attributes makes every vertex read the same bytes of the
        // helpers' zero buffer.
        buffers.tex_coord = helpers.zero_buffer.slice();
        buffers.vertex_color = helpers.zero_buffer.slice();
        auto material_buffer =
            device_buffer(sizeof(MaterialUBO), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
        tasks.emplace_back(model::resource::MaterialUniform{t.material, material_buffer});
        auto sets = pipeline::DescriptorSetMap::custom(
            entries, [&](const std::shared_ptr<vk::PipelineLayout>& layout) {
                std::vector<vk::DescriptorWrite> writes{
                    vk::DescriptorWrite::buffer_slice(0, vk::BufferSlice::whole(material_buffer))};
                // Five texture slots take bindings 1 + 2·slot for the image and 2 + 2·slot for the
                // sampler. Slot 4, for example, takes bindings 9 and 10, so bindings 1 to 10 all
                // hold the empty image and the default sampler.
                for (uint32_t slot = 0; slot < 5; ++slot) {
                    writes.push_back(vk::DescriptorWrite::image(1 + 2 * slot, helpers.empty_image));
                    writes.push_back(
                        vk::DescriptorWrite::sampler_only(2 + 2 * slot, helpers.default_sampler));
                }
                return vk::DescriptorSet::create(layout->set_layout(3), std::move(writes)).expect();
            });
        return Drawable{vertex::decode_draw(vertex::GltfVertexBufferDefinition(strides),
                                            buffers.get_individual_buffers()),
                        std::move(sets)};
    };
    const Drawable d_opaque = make(opaque), d_kept = make(kept), d_dropped = make(dropped),
                   d_behind = make(behind), d_blended = make(blended);
    // decode_draw must report one non-indexed draw of three vertices and one instance for the
    // three-vertex buffers.
    EXPECT_EQ(d_opaque.input.vertex_count, 3u);
    EXPECT_EQ(d_opaque.input.instance_count, 1u);
    auto setup = builder();
    // Each task consumes the builder and returns it with its copy recorded, so the tasks run in
    // order on one command buffer.
    for (auto& task : tasks)
        setup = std::move(task).initialize(device(), family(), std::move(setup)).expect();

    // Command buffer 1: the scene uniforms, as the render routine uploads them for a view.
    auto upload = builder();
    // Writes the scene values into the shared scene uniform buffer that every layout's scene set
    // (set 0) reads.
    ASSERT_TRUE(frame::record_scene_upload(upload, shared.scene_ubo_buffer, scene).ok());

    // Command buffer 2: the view's render pass, each subpass drawing its triangles, then the
    // colour image read back.
    auto instance_pool = vk::FrameArenaPool::create(device(), sizeof(InstanceUBO));
    auto render_pass = builder();
    // A single identity instance serves every draw. Its sets come from render_pass's arena, so
    // they stay valid only as long as that command buffer's submission.
    const auto instance_sets = pipeline::DescriptorSetMap::new_(
        entries, render_pass.arena(*instance_pool)
                     .uniform_value(InstanceUBO::new_(Mat4::identity()))
                     .expect());
    const auto draw = [&](vk::CommandBufferBuilder& frame, uint32_t subpass, const Drawable& d) {
        // Subpasses 2 and 3 both draw blended, each through its own pipeline.
        const auto& entry = set[subpass];
        const auto& description = entry.resources.layout->description();
        frame.bind_pipeline(entry.pipeline);
        frame.set_viewport(VkViewport{0, 0, float(size), float(size), 0, 1});
        const std::vector<const pipeline::DescriptorSetMap*> maps{&instance_sets, &node_sets,
                                                                  &d.material_sets};
        // Sets are bound in order: the scene set as 0, then instance, node and material as 1 to 3,
        // each looked up by the layout's description. A null handle means the map has no set for
        // this layout.
        std::vector<VkDescriptorSet> sets{entry.resources.descriptor_set_scene->handle()};
        for (const auto* map : maps) {
            sets.push_back(map->get(description));
            ASSERT_NE(sets.back(), VK_NULL_HANDLE) << "subpass " << subpass;
        }
        // The composite subpass also binds the slot's composite set as set 4. keep holds it alive
        // until the command buffer is done with it.
        if (subpass == 3) {
            const auto composite = cache->composite_set(key, ViewSlot{0});
            ASSERT_NE(composite, nullptr);
            frame.keep(composite);
            sets.push_back(composite->handle());
        }
        frame.bind_descriptor_sets(entry.resources.layout, 0, sets);
        // The same zero push constant is passed to the CPU reference at 217.
        const PushConstants push{0};
        frame.push_constants(entry.resources.layout, VK_SHADER_STAGE_ALL, 0,
                             std::as_bytes(std::span<const PushConstants>(&push, 1)));
        ASSERT_TRUE(frame.bind_vertex_buffers(0, d.input.buffers).ok());
        ASSERT_TRUE(frame.draw(d.input.vertex_count, d.input.instance_count, 0, 0).ok());
    };
    // Triangles are listed by subpass: opaque and behind in 0, the masked pair in 1, and blended
    // in both 2 and 3.
    const std::array<std::vector<const Drawable*>, 4> per_subpass{
        {{&d_opaque, &d_behind}, {&d_kept, &d_dropped}, {&d_blended}, {&d_blended}}};
    // Collects the alpha mode that record_render_pass passes for each subpass, so the order can be
    // checked after recording.
    std::vector<model::AlphaMode> modes;
    // Consumes the builder, calls the callback once per subpass with the builder by value, and
    // takes back the builder the callback returns.
    auto recorded = frame::record_render_pass(
        std::move(render_pass), framebuffer,
        [&](vk::CommandBufferBuilder frame, std::uint8_t subpass,
            model::AlphaMode mode) -> model::error::Result<vk::CommandBufferBuilder> {
            modes.push_back(mode);
            for (const Drawable* d : per_subpass[subpass])
                draw(frame, subpass, *d);
            return frame;
        });
    ASSERT_TRUE(recorded.ok()) << recorded.error().to_string();
    EXPECT_EQ(modes, (std::vector{model::AlphaMode::Opaque, model::AlphaMode::Mask,
                                  model::AlphaMode::Blend, model::AlphaMode::Blend}));
    auto frame = std::move(recorded).value();
    // Four bytes per pixel for the RGBA8 image, in memory the CPU can read.
    auto readback =
        make_buffer(size * size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    ASSERT_TRUE(frame.copy_image_to_buffer(color, vk::BufferSlice::whole(readback)).ok());

    // Chained on the GPU: uploads, then the scene uniforms, then the frame.
    auto future = vk::GpuFuture::now(device())
                      .then_execute(queue(), std::move(setup).build().expect())
                      .expect()
                      .then_execute(queue(), std::move(upload).build().expect())
                      .expect()
                      .then_execute(queue(), std::move(frame).build().expect())
                      .expect()
                      .then_signal_fence_and_flush()
                      .expect();
    ASSERT_TRUE(future.wait().ok());
    // Waiting alone leaves the arena held. cleanup_finished is what releases the finished
    // submission's resources.
    future.cleanup_finished();
    const auto pixels = read_all(*readback);

    // Expected colours at a few pixel centres of each triangle.
    const PushConstants push{0};
    // Maps a pixel centre to clip coordinates; px = 16 gives 16.5 / 64 · 2 − 1 = −0.484375. Only
    // the world position and depth are set, and the other inputs keep their defaults.
    const auto inputs = [&](uint32_t px, uint32_t py, float z) {
        shading::FragmentInputs in;
        const float x = (px + 0.5f) / size * 2.0f - 1.0f;
        const float y_clip = (py + 0.5f) / size * 2.0f - 1.0f;
        in.world_position =
            Vec3(x, -y_clip, z);  // the vertex program negates y on the way to clip space
        in.frag_depth = z;
        return in;
    };
    // Truncates instead of rounding: 0.5 gives 48 and −0.5 gives 16.
    const auto to_pixel = [](float v) { return static_cast<uint32_t>((v + 1.0f) / 2.0f * size); };
    const auto check = [&](const Triangle& t,
                           const std::function<Vec4(uint32_t, uint32_t)>& expected,
                           const char* what) {
        // y is negated because image rows grow downwards while positions are flipped in y on the
        // way to clip space. opaque's y of 0.5 therefore gives row 16.
        const uint32_t cx = to_pixel(t.x), cy = to_pixel(-t.y);
        // The farthest step, 4 pixels, is 0.125 clip units, so every sample stays inside the
        // triangle's 0.4 half-size.
        for (auto [dx, dy] :
             {std::pair{0, 0}, std::pair{3, 3}, std::pair{-3, 3}, std::pair{0, -4}}) {
            const uint32_t px = cx + dx, py = cy + dy;
            const Vec4 e = expected(px, py);
            // Index of the pixel's first byte in the row-major RGBA8 readback.
            const std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
            const float want[] = {e.x, e.y, e.z, e.w};
            for (int c = 0; c < 4; ++c) {
                const int actual = static_cast<int>(pixels[at + c]);
                // The 2-level tolerance absorbs rounding differences between GPU and CPU
                // arithmetic.
                EXPECT_NEAR(actual, to_unorm(want[c]), 2)
                    << what << " pixel (" << px << ", " << py << ") channel " << c;
            }
        }
    };
    check(
        opaque,
        [&](uint32_t px, uint32_t py) {
            return shading::opaque_color(scene, opaque.material, push, inputs(px, py, opaque.z));
        },
        "opaque");
    check(
        kept,
        [&](uint32_t px, uint32_t py) {
            // A kept fragment must produce a colour. The fallback value only keeps the comparison
            // going after a failure.
            const auto c = shading::mask_color(scene, kept.material, push, inputs(px, py, kept.z));
            EXPECT_TRUE(c.has_value());
            return c.value_or(Vec4{0, 0, 0, 1});
        },
        "masked, kept");
    check(
        dropped,
        [&](uint32_t px, uint32_t py) {
            // Every sampled fragment of dropped must be discarded, so the test expects opaque
            // black at those pixels.
            EXPECT_FALSE(
                shading::mask_color(scene, dropped.material, push, inputs(px, py, dropped.z))
                    .has_value());
            return Vec4{0, 0, 0, 1};
        },
        "masked, discarded");
    check(
        blended,
        [&](uint32_t px, uint32_t py) {
            // The opaque colour below is stored in 8 bits before the composite blends over it.
            const Vec4 below =
                shading::opaque_color(scene, behind.material, push, inputs(px, py, behind.z));
            const Vec4 stored{to_unorm(below.x) / 255.0f, to_unorm(below.y) / 255.0f,
                              to_unorm(below.z) / 255.0f, 1.0f};
            // Fresh targets receive the one blended fragment at its depth, as subpass 2 does. They
            // are resolved and then blended over the stored opaque colour, as subpass 3 does.
            shading::TransparencyTargets targets;
            shading::accumulate(
                targets,
                shading::get_final_color(scene, blended.material, push, inputs(px, py, blended.z)),
                blended.z);
            return shading::composite_blend(stored, shading::composite_color(targets));
        },
        "blended over opaque");
}

}  // namespace
}  // namespace brisolet
