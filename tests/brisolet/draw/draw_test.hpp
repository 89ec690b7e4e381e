/*
 * A test fixture that imports models from GLB bytes, draws them in one offscreen view through the
 * pipeline-set cache and reads the colour target back. `set_up_view` must run first: it builds the
 * cache, view 0's attachments, the target image with its offscreen swapchain and framebuffer, the
 * descriptor sets and the instance-uniform arena pool. `import`, `context`, `record_view` and
 * `render` all use that state. `render` wraps `record_view`, which writes the scene uniform and
 * then draws every instance in every subpass, and adds a copy of the target into a readback buffer
 * before submitting and waiting.
 */
#pragma once

// Models imported from GLB bytes and drawn through `Model::draw_scene` inside an offscreen render
// pass of the pipeline-set cache, as the render routine draws them for one view, then read back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "brisolet/draw_context.hpp"
#include "brisolet/model/import.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "offscreen_swapchain.hpp"
#include "pipeline/pipeline_test.hpp"

namespace brisolet::testing {

using shaders::gltf_opaque_frag::ty::InstanceUBO;
using shaders::gltf_opaque_frag::ty::SceneUBO;

/// One drawn instance: a model and its world transform.
struct Instance {
    std::shared_ptr<model::Model> model;
    brisolet_math::Mat4 transform;
};

class DrawTest : public PipelineTest {
  protected:
    /// The cache, for one view of `format`, with that view's attachments already built.
    void set_up_view(std::uint32_t width, std::uint32_t height, VkFormat format) {
        // Kept because `context` builds its viewport from the size, and `render` sizes the
        // readback from the size and the texel format.
        width_ = width;
        height_ = height;
        format_ = format;
        cache_ = make_cache(1, format);
        // View 0's size-dependent images are built here, before the framebuffers below that attach
        // them.
        ASSERT_TRUE(cache_->shared_resources()
                        ->reconstruct_dimensions_dependent_images(ViewSlot{0}, {width, height})
                        .ok());
        // Colour-attachment use lets the render pass draw into the image, and transfer-source use
        // lets `render` copy it out.
        target_ =
            make_image_view(format, width, height, 1,
                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        swapchain_ = std::make_unique<OffscreenSwapchain>(target_);
        // `front()` takes the framebuffer made for the first swapchain image.
        framebuffer_ = cache_->shared_resources()
                           ->construct_swapchain_framebuffers(cache_->render_pass(), ViewSlot{0},
                                                              swapchain_->images())
                           .front();
        // The draws in `record_view` use view 0's descriptor sets, so these are built after the
        // framebuffers.
        cache_->reconstruct_descriptor_sets(ViewSlot{0});
        // Each uniform slot in this pool is the size of one `InstanceUBO`, and `record_view` takes
        // one slot per instance.
        instance_pool_ = vk::FrameArenaPool::create(device(), sizeof(InstanceUBO));
    }

    /// Imports `glb` and runs its uploads.
    std::shared_ptr<model::Model> import(std::span<const std::uint8_t> glb) {
        auto uninitialized = model::import::import_model_slice(
            device(), {family()}, *cache_, cache_->shared_resources()->helper_resources, glb);
        // On a failed import the test gets a non-fatal failure and a null model, which callers
        // check with `ASSERT_TRUE`.
        if (!uninitialized) {
            ADD_FAILURE() << uninitialized.error().to_string();
            return nullptr;
        }
        auto [model, uploads] = std::move(uninitialized)
                                    .value()
                                    .initialize_resource(device(), family(), builder())
                                    .expect();
        // The uploads are waited on here, so the model's resources are on the device before any
        // draw records against them.
        submit_and_wait(std::move(uploads));
        return model;
    }

    DrawContext context() {
        // The viewport covers the whole view, with depths from 0 to 1.
        return DrawContext{device(),
                           queue_family_,
                           *cache_,
                           VkViewport{0, 0, float(width_), float(height_), 0, 1},
                           cache_->shared_resources()->helper_resources,
                           ViewSlot{0},
                           *swapchain_,
                           queue(),
                           *instance_pool_};
    }

    /// Records one view as the render routine does: the scene uniforms, then the render pass
    /// drawing every instance in each of the four subpasses. Returns the builder after the pass.
    vk::CommandBufferBuilder record_view(const SceneUBO& scene,
                                         std::span<const Instance> instances) {
        auto frame = builder();
        auto& shared = *cache_->shared_resources();
        const auto scene_bytes = std::as_bytes(std::span<const SceneUBO>(&scene, 1));
        // The scene uniform goes into the staging buffer and is then copied to the device buffer,
        // both before `begin_render_pass`, because Vulkan does not allow these transfer commands
        // inside a render pass.
        EXPECT_TRUE(
            frame.update_buffer(shared.scene_ubo_buffer.staging_buffer.slice(), scene_bytes).ok());
        EXPECT_TRUE(frame
                        .copy_buffer(shared.scene_ubo_buffer.staging_buffer.slice(),
                                     shared.scene_ubo_buffer.device_buffer.slice())
                        .ok());
        // The sets are pushed in instance order, so `instance_sets[i]` belongs to `instances[i]`
        // in the draw loop below.
        std::vector<pipeline::DescriptorSetMap> instance_sets;
        vk::FrameArena& arena = frame.arena(*instance_pool_);
        for (const Instance& instance : instances) {
            const auto layouts = instance.model->get_used_pipelines_layouts(*cache_);
            instance_sets.push_back(pipeline::DescriptorSetMap::new_(
                layouts, arena.uniform_value(InstanceUBO::new_(instance.transform)).expect()));
        }
        // Each clear value goes to the attachment with the same index. Depth starts at 1.0, the
        // far plane, so the first fragment drawn at any pixel passes a less-than test.
        std::array<VkClearValue, 4> clears{};
        clears[0].color = {{0, 0, 0, 1}};
        clears[1].depthStencil = {1.0f, 0};
        clears[2].color = {{0, 0, 0, 0}};
        clears[3].color = {{1, 1, 1, 1}};
        EXPECT_TRUE(frame.begin_render_pass(framebuffer_, clears).ok());
        const DrawContext draw_context = context();
        const auto modes = model::Model::get_subpass_alpha_modes();
        // There is one subpass per alpha mode, and the pass moves to the next subpass before every
        // subpass except the first.
        for (std::uint8_t subpass = 0; subpass < modes.size(); ++subpass) {
            if (subpass > 0) {
                EXPECT_TRUE(frame.next_subpass().ok());
            }
            for (std::size_t i = 0; i < instances.size(); ++i) {
                // `draw_scene` takes the builder by move and hands it back, so it is assigned to
                // `frame` again. `expect()` stops on a failed draw.
                frame = instances[i]
                            .model
                            ->draw_scene(std::move(frame), draw_context, instance_sets[i],
                                         modes[subpass], subpass, 0)
                            .expect();
            }
        }
        EXPECT_TRUE(frame.end_render_pass().ok());
        return frame;
    }

    /// Draws one view and reads the colour target back, tightly packed.
    std::vector<std::byte> render(const SceneUBO& scene, std::span<const Instance> instances) {
        auto frame = record_view(scene, instances);
        // Widening to `VkDeviceSize` before multiplying keeps the product from wrapping in 32
        // bits. For example, 16 × 16 pixels × 4 bytes gives 1024 bytes.
        const VkDeviceSize bytes = VkDeviceSize{width_} * height_ * vk::texel_size(format_);
        auto readback =
            make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
        // The copy is recorded after the render pass has ended, and the buffer is read only after
        // `submit_and_wait` returns.
        EXPECT_TRUE(frame.copy_image_to_buffer(target_, vk::BufferSlice::whole(readback)).ok());
        submit_and_wait(std::move(frame));
        return read_all(*readback);
    }

    std::shared_ptr<pipeline::GraphicsPipelineSetCache> cache_;
    std::shared_ptr<vk::ImageView> target_;
    std::unique_ptr<OffscreenSwapchain> swapchain_;
    std::shared_ptr<vk::Framebuffer> framebuffer_;
    std::shared_ptr<vk::FrameArenaPool> instance_pool_;
    std::uint32_t width_ = 0, height_ = 0;
    VkFormat format_ = VK_FORMAT_UNDEFINED;

  private:
    // Set once when the fixture is constructed from `family()`; `context` passes it to the
    // `DrawContext`.
    std::uint32_t queue_family_ = family_for_context();
    std::uint32_t family_for_context() const { return family(); }
};

}  // namespace brisolet::testing
