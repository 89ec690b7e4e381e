// Recording a frame's draws: 1,000 instances of an imported model of ten primitives, replaying the
// model's cached draw calls through `draw_scene`, against the same Vulkan calls issued bare into a
// plain command buffer in the same run. Both figures are CPU time per draw call.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/report.hpp"
#include "brisolet/draw_context.hpp"
#include "brisolet/model/import.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/pipeline/cache.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/image.hpp"
#include "glb_writer.hpp"
#include "lavapipe_device.hpp"
#include "offscreen_swapchain.hpp"

namespace vk = brisolet::vk;
using brisolet::shaders::gltf_opaque_frag::ty::InstanceUBO;
using brisolet_math::Mat4;

namespace {

// A frame records INSTANCES × PRIMITIVES = 1,000 × 10 = 10,000 draw calls, the divisor for both
// reported figures.
constexpr std::size_t INSTANCES = 1000;
constexpr std::size_t PRIMITIVES = 10;

/// A model of one node whose mesh has ten opaque primitives of 16-bit indexed triangles.
std::vector<std::uint8_t> ten_primitive_model() {
    // Each add_floats or add_indices call returns the index that the primitive's JSON then refers
    // to, so every primitive gets its own three attribute accessors and one index accessor.
    brisolet::testing::GlbWriter glb;
    glb.add_material(R"({"alphaMode":"OPAQUE"})");
    std::string primitives;
    for (std::size_t p = 0; p < PRIMITIVES; ++p) {
        std::vector<float> positions, normals, tangents;
        std::vector<std::uint16_t> indices;
        // Thirty vertices per primitive, each indexed once in order 0..29, which makes ten
        // triangles of three indices each.
        for (int v = 0; v < 30; ++v) {
            positions.insert(positions.end(), {float(v % 3) * 0.01f, float(p) * 0.01f, 0.5f});
            normals.insert(normals.end(), {0, 0, 1});
            tangents.insert(tangents.end(), {1, 0, 0, 1});
            indices.push_back(static_cast<std::uint16_t>(v));
        }
        // The comma goes before every primitive but the first, keeping the joined list valid JSON.
        primitives += (p ? "," : "") + std::string(R"({"attributes":{"POSITION":)") +
                      std::to_string(glb.add_floats(positions, "VEC3", 3)) + R"(,"NORMAL":)" +
                      std::to_string(glb.add_floats(normals, "VEC3", 3)) + R"(,"TANGENT":)" +
                      std::to_string(glb.add_floats(tangents, "VEC4", 4)) +
                      R"(},"material":0,"indices":)" + std::to_string(glb.add_indices(indices)) +
                      "}";
    }
    // The mesh, node and scene are each the first of their kind, so the node's mesh 0 and the
    // scene's node 0 refer to the entries added here.
    glb.add_mesh(R"({"primitives":[)" + primitives + "]}");
    glb.add_node(R"({"mesh":0})");
    glb.add_scene(R"({"nodes":[0]})");
    return glb.glb();
}

/// The handles of one cached draw call, for recording it without the Vulkan layer.
struct BareDraw {
    VkPipeline pipeline;
    VkPipelineLayout layout;
    std::array<VkDescriptorSet, 4> sets;
    std::array<VkBuffer, 5> vertex_buffers;
    std::array<VkDeviceSize, 5> vertex_offsets;
    VkBuffer index_buffer;
    VkDeviceSize index_offset;
    VkIndexType index_type;
    std::uint32_t index_count;
    std::uint32_t vertex_color_provided;
};

}  // namespace

int main() {
    auto created = bench::make_lavapipe_device();
    const auto& device = created.device;
    const auto& queue = created.queues.front();
    const std::uint32_t family = queue->family();
    // Takes the builder by value, builds it, executes it on the queue, flushes with a fence and
    // blocks until the GPU is done, then releases the finished work; setup uploads thus complete
    // before any recording that uses them.
    const auto submit_and_wait = [&](vk::CommandBufferBuilder builder) {
        auto future = vk::GpuFuture::now(device)
                          .then_execute(queue, std::move(builder).build().expect())
                          .expect()
                          .then_signal_fence_and_flush()
                          .expect();
        future.wait().expect();
        future.cleanup_finished();
    };

    // The renderer's state for one 64×64 view.
    auto helpers = brisolet::model::HelperResources::new_(device, {family}).expect();
    auto [helper_resources, with_helpers] =
        std::move(helpers)
            .initialize_resource(device, family,
                                 vk::CommandBufferBuilder::primary(device, family).expect())
            .expect();
    const std::array<VkFormat, 1> formats{VK_FORMAT_R8G8B8A8_UNORM};
    auto [cache, with_cache] = brisolet::pipeline::GraphicsPipelineSetCache::create(
                                   device, formats, std::move(helper_resources), {family})
                                   .initialize_resource(device, family, std::move(with_helpers))
                                   .expect();
    submit_and_wait(std::move(with_cache));
    auto& shared = *cache->shared_resources();
    // Sized 64×64 for view slot 0, matching the target image, the viewport and the render area
    // used below.
    shared.reconstruct_dimensions_dependent_images(brisolet::ViewSlot{0}, {64, 64}).expect();
    vk::ImageCreateInfo target;
    target.format = VK_FORMAT_R8G8B8A8_UNORM;
    target.extent = {64, 64, 1};
    target.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Only a colour attachment: the image is a render target that is never read back or presented.
    auto view = vk::ImageView::whole(vk::Image::create(device, target).expect()).expect();
    const brisolet::testing::OffscreenSwapchain swapchain(view);
    // The swapchain has one image, so the first framebuffer is the only one.
    const auto framebuffer =
        shared
            .construct_swapchain_framebuffers(cache->render_pass(), brisolet::ViewSlot{0},
                                              swapchain.images())
            .front();
    // Run after the slot's images and framebuffer exist, for the same view slot 0 the draw context
    // names.
    cache->reconstruct_descriptor_sets(brisolet::ViewSlot{0});

    const auto bytes = ten_primitive_model();
    auto [model, uploads] =
        brisolet::model::import::import_model_slice(device, {family}, *cache,
                                                    shared.helper_resources, bytes)
            .expect()
            .initialize_resource(device, family,
                                 vk::CommandBufferBuilder::primary(device, family).expect())
            .expect();
    submit_and_wait(std::move(uploads));

    // The instances' uniforms and sets, made once in an arena that the benchmark holds.
    auto pool = vk::FrameArenaPool::create(device, sizeof(InstanceUBO));
    auto arena = pool->arena();
    const auto layouts = model->get_used_pipelines_layouts(*cache);
    std::vector<brisolet::pipeline::DescriptorSetMap> instance_sets;
    // Instance i is translated by i along x (instance 7 sits at x = 7), each with a
    // DescriptorSetMap over the layouts of the pipelines the model uses.
    for (std::size_t i = 0; i < INSTANCES; ++i) {
        instance_sets.push_back(brisolet::pipeline::DescriptorSetMap::new_(
            layouts,
            arena->uniform_value(InstanceUBO::new_(Mat4::translation(float(i), 0, 0))).expect()));
    }
    const brisolet::DrawContext context{
        device,
        family,
        *cache,
        VkViewport{0, 0, 64, 64, 0, 1},
        shared.helper_resources,
        brisolet::ViewSlot{0},
        swapchain,
        queue,
        *pool,
    };
    // All-zero clear values, shared by both recordings.
    const std::array<VkClearValue, 4> clears{};

    // draw_scene takes the builder by value and returns it, so the frame is moved through 1,000
    // calls, each replaying the model's cached calls with that instance's sets. The remaining
    // three subpasses are stepped through before ending the pass. The built command buffer is
    // dropped and never submitted, so only CPU recording is measured.
    const auto record_frame = [&] {
        auto frame = vk::CommandBufferBuilder::primary(device, family).expect();
        frame.begin_render_pass(framebuffer, clears).expect();
        for (std::size_t i = 0; i < INSTANCES; ++i) {
            frame = model
                        ->draw_scene(std::move(frame), context, instance_sets[i],
                                     brisolet::model::AlphaMode::Opaque, 0, 0)
                        .expect();
        }
        for (int subpass = 1; subpass < 4; ++subpass) {
            frame.next_subpass().expect();
        }
        frame.end_render_pass().expect();
        return frame;
    };
    record_frame();  // builds the cached draw calls

    // The same calls, bare: the handles of the cached draw calls, gathered beforehand.
    std::vector<BareDraw> bare;
    // Gathers the raw handles of each cached call once, so the bare loop pays only for the Vulkan
    // commands themselves.
    for (const auto& call : *model->scene_draw_calls[0][0].calls) {
        BareDraw d{};
        d.pipeline = call.pipeline->handle();
        d.layout = call.pipeline_layout->handle();
        // Slot 1 is a placeholder, replaced by each instance's set inside record_bare.
        d.sets = {call.scene_descriptor_set->handle(), VK_NULL_HANDLE,
                  call.node_descriptor_set->handle(), call.material_descriptor_set->handle()};
        for (std::size_t k = 0; k < 5; ++k) {
            d.vertex_buffers[k] = call.vertex_buffers[k].buffer->handle();
            d.vertex_offsets[k] = call.vertex_buffers[k].offset;
        }
        // std::get throws if a cached call is not indexed; every primitive of this model has
        // indices.
        const auto& indexed =
            std::get<brisolet::model::DrawCallIndices::Indexed>(call.indices.value);
        d.index_buffer = indexed.buffer.buffer->handle();
        d.index_offset = indexed.buffer.offset;
        d.index_type = indexed.type;
        // The indices are 16-bit, two bytes each: a 60-byte index range gives 30 indices.
        d.index_count = static_cast<std::uint32_t>(indexed.buffer.size / 2);
        d.vertex_color_provided = call.vertex_color_provided;
        bare.push_back(d);
    }
    // One set per instance, taken for the layout of the first cached call and bound for each of
    // its ten draws.
    std::vector<VkDescriptorSet> bare_instance_sets;
    for (const auto& sets : instance_sets) {
        bare_instance_sets.push_back(
            sets.get(model->scene_draw_calls[0][0].calls->front().pipeline_layout->description()));
    }
    // A dedicated pool with the reset flag, which the vkResetCommandBuffer at the start of
    // record_bare needs.
    VkCommandPool command_pool;
    auto pool_info =
        vk::structure<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = family;
    vkCreateCommandPool(device->handle(), &pool_info, nullptr, &command_pool);
    VkCommandBuffer command_buffer;
    auto allocate =
        vk::structure<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(device->handle(), &allocate, &command_buffer);
    const VkViewport viewport{0, 0, 64, 64, 0, 1};
    // Re-records the one command buffer each run: every draw binds its pipeline, viewport, four
    // sets, push constant, vertex and index buffers again, skipping nothing already bound, then
    // draws. It steps through the same four subpasses and is never submitted either.
    const auto record_bare = [&] {
        vkResetCommandBuffer(command_buffer, 0);
        auto begin =
            vk::structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(command_buffer, &begin);
        auto pass = vk::structure<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        pass.renderPass = cache->render_pass()->handle();
        pass.framebuffer = framebuffer->handle();
        pass.renderArea.extent = {64, 64};
        pass.clearValueCount = static_cast<std::uint32_t>(clears.size());
        pass.pClearValues = clears.data();
        vkCmdBeginRenderPass(command_buffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
        for (std::size_t i = 0; i < INSTANCES; ++i) {
            // `d` is a copy, so writing the instance's set into slot 1 leaves `bare` unchanged for
            // the next instance.
            for (BareDraw d : bare) {
                d.sets[1] = bare_instance_sets[i];
                vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, d.pipeline);
                vkCmdSetViewport(command_buffer, 0, 1, &viewport);
                vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, d.layout,
                                        0, 4, d.sets.data(), 0, nullptr);
                // Four bytes at offset 0, visible to every stage: the call's vertex-colour flag.
                vkCmdPushConstants(command_buffer, d.layout, VK_SHADER_STAGE_ALL, 0, 4,
                                   &d.vertex_color_provided);
                vkCmdBindVertexBuffers(command_buffer, 0, 5, d.vertex_buffers.data(),
                                       d.vertex_offsets.data());
                vkCmdBindIndexBuffer(command_buffer, d.index_buffer, d.index_offset, d.index_type);
                // One instance, from index 0 with no vertex offset, the whole 30-index range.
                vkCmdDrawIndexed(command_buffer, d.index_count, 1, 0, 0, 0);
            }
        }
        for (int subpass = 1; subpass < 4; ++subpass) {
            vkCmdNextSubpass(command_buffer, VK_SUBPASS_CONTENTS_INLINE);
        }
        vkCmdEndRenderPass(command_buffer);
        vkEndCommandBuffer(command_buffer);
    };

    // Each median of one whole-frame recording is divided by the 10,000 draws: a 5,000,000 ns
    // frame gives 500 ns per draw.
    const double draws = static_cast<double>(INSTANCES * PRIMITIVES);
    const double replayed = bench::median_ns_per_iteration([&] { record_frame(); }, 1) / draws;
    const double reference = bench::median_ns_per_iteration(record_bare, 1) / draws;
    bench::report("draw_call_record", replayed, "ns");
    bench::report("draw_call_record_reference", reference, "ns");

    // Freed only after both timings, since record_bare reuses the buffer on every run.
    vkFreeCommandBuffers(device->handle(), command_pool, 1, &command_buffer);
    vkDestroyCommandPool(device->handle(), command_pool, nullptr);
    return 0;
}
