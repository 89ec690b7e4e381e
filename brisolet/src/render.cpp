// The per-frame render routine: every view of every medium, headset first, chained on the GPU
// after the previous frame's work without the CPU waiting.

#include <cstdio>
#include <string>

#include "brisolet/brisolet.hpp"
#include "brisolet/draw_context.hpp"
#include "brisolet/frame.hpp"
#include "brisolet/model/model.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/view_slot.hpp"
#include "fatal/stop.hpp"
#include "renderer_state.hpp"

namespace brisolet {

namespace {

using shaders::gltf_opaque_frag::ty::InstanceUBO;
using shaders::gltf_opaque_frag::ty::SceneUBO;

/// Re-creations tried one after another for unsupported dimensions, and passes through a view
/// whose swapchain goes stale while it is drawn. The window's events are not pumped in between,
/// so more tries would only see the same size again; the view then waits for a later frame.
constexpr int max_recreation_tries = 3;
constexpr int max_view_passes = 3;

[[noreturn]] void stop_with_name(const vk::Error& error) {
    fatal::stop(error.result != VK_SUCCESS ? std::string(vk::result_name(error.result))
                                           : error.to_string());
}

template <typename T>
T expect(vk::Result<T>&& result) {
    return std::move(result).expect();
}

class FrameRenderer {
  public:
    FrameRenderer(Brisolet::State& state, std::span<const RenderInstance> instances, float time)
        : state_(state), instances_(instances), time_(time) {}

    /// The view steps for view `k` of `medium`, whose swapchain has slot `slot`.
    void render_view(Medium& medium, std::size_t k, const View& view, ViewSlot slot) {
        ViewSwapchain& view_swapchain = *medium.swapchains()[k];
        for (int pass = 0; pass < max_view_passes; ++pass) {
            if (view_swapchain.stale && !recreate(medium, view_swapchain)) {
                return;
            }
            if (!view_swapchain.framebuffers) {
                build_framebuffers(view_swapchain, slot);
            }
            if (draw(medium, view_swapchain, k, view, slot)) {
                return;
            }
        }
    }

  private:
    /// Re-creates the stale swapchain at the medium's current size; false when the size stays
    /// unsupported, which leaves it stale.
    bool recreate(Medium& medium, ViewSwapchain& view_swapchain) {
        for (int attempt = 0; attempt < max_recreation_tries; ++attempt) {
            const auto [width, height] = medium.get_dimensions();
            std::printf("Resizing to: [%u; %u]\n", width, height);
            auto recreated = view_swapchain.swapchain->recreate_with_dimension({width, height});
            if (!recreated) {
                stop_with_name(recreated.error());
            }
            if (*recreated == swapchain::Recreation::Done) {
                view_swapchain.framebuffers.reset();
                view_swapchain.stale = false;
                return true;
            }
            std::printf("Unsupported dimensions: [%u; %u]\n", width, height);
        }
        return false;
    }

    void build_framebuffers(ViewSwapchain& view_swapchain, ViewSlot slot) {
        auto& cache = *state_.cache;
        auto& shared = *cache.shared_resources();
        const auto& swapchain = *view_swapchain.swapchain;
        if (auto r = shared.reconstruct_dimensions_dependent_images(slot, swapchain.dimensions());
            !r) {
            fatal::stop("Could not reconstruct dimension dependent resources. " +
                        r.error().to_string());
        }
        view_swapchain.framebuffers =
            shared.construct_swapchain_framebuffers(cache.render_pass(), slot, swapchain.images());
        cache.reconstruct_descriptor_sets(slot);
    }

    /// Draws and presents one image; false when the swapchain went stale on the way, so that the
    /// view is drawn again.
    bool draw(Medium& medium, ViewSwapchain& view_swapchain, std::size_t k, const View& view,
              ViewSlot slot) {
        auto& swapchain = *view_swapchain.swapchain;
        auto acquired = swapchain.acquire_next_image_index();
        if (!acquired) {
            if (acquired.error().result == VK_ERROR_OUT_OF_DATE_KHR) {
                view_swapchain.stale = true;
                return false;
            }
            stop_with_name(acquired.error());
        }
        // A window resized under X11 reports suboptimal, never out of date: this image is still
        // drawn and shown, and the view drawn again at the new size.
        if (acquired->suboptimal) {
            view_swapchain.stale = true;
        }
        vk::GpuFuture future = std::move(*state_.frame_future).join(std::move(acquired->future));
        state_.frame_future.reset();

        const auto dimensions = swapchain.dimensions();
        const CameraTransforms transforms =
            medium.data().get_camera_transforms(k, view, dimensions);
        const SceneUBO scene = SceneUBO::new_(
            time_, {static_cast<float>(dimensions[0]), static_cast<float>(dimensions[1])},
            transforms.camera_position, transforms.view, transforms.projection);

        const std::shared_ptr<vk::Device>& device = state_.device;
        const std::shared_ptr<vk::Queue>& queue = state_.graphics_queue;
        const std::uint32_t family = queue->family();
        auto& cache = *state_.cache;
        const auto& scene_buffer = cache.shared_resources()->scene_ubo_buffer;

        auto upload = expect(vk::CommandBufferBuilder::primary(device, family));
        expect(frame::record_scene_upload(upload, scene_buffer, scene));
        future = expect(std::move(future).then_execute(queue, expect(std::move(upload).build())));

        const DrawContext context{device,
                                  family,
                                  cache,
                                  VkViewport{0.0f, 0.0f, static_cast<float>(dimensions[0]),
                                             static_cast<float>(dimensions[1]), 0.0f, 1.0f},
                                  cache.shared_resources()->helper_resources,
                                  slot,
                                  swapchain,
                                  queue,
                                  *state_.instance_pool};
        // The instances' uniforms and sets live in the render pass's command buffer's arena,
        // which the submission keeps until its fence has signalled.
        auto render_pass = expect(vk::CommandBufferBuilder::primary(device, family));
        vk::FrameArena& arena = render_pass.arena(*state_.instance_pool);
        auto& instance_sets = state_.instance_sets;
        instance_sets.clear();
        const auto& run_layouts = layouts_of_runs();
        std::size_t run = 0;
        for (std::size_t i = 0; i < instances_.size(); ++i) {
            if (i > 0 && instances_[i].model != instances_[i - 1].model) {
                ++run;
            }
            const vk::UniformSlot uniform =
                expect(arena.uniform_value(InstanceUBO::new_(instances_[i].transform)));
            instance_sets.push_back(pipeline::DescriptorSetMap::new_(run_layouts[run], uniform));
        }

        auto recorded = frame::record_render_pass(
            std::move(render_pass), (*view_swapchain.framebuffers)[acquired->index],
            [&](vk::CommandBufferBuilder builder, std::uint8_t subpass,
                model::AlphaMode mode) -> model::error::Result<vk::CommandBufferBuilder> {
                for (std::size_t i = 0; i < instances_.size(); ++i) {
                    auto drawn = instances_[i].model->draw_scene(
                        std::move(builder), context, instance_sets[i], mode, subpass, 0);
                    if (!drawn) {
                        return drawn.take_error();
                    }
                    builder = std::move(drawn).value();
                }
                return builder;
            });
        if (!recorded) {
            model::error::stop_with(recorded.error());
        }
        auto frame = std::move(recorded).value();
        future = expect(std::move(future).then_execute(queue, expect(std::move(frame).build())));

        auto presented = swapchain.present(std::move(future), queue, acquired->index);
        if (!presented) {
            stop_with_name(presented.error());
        }
        state_.frame_future = expect(std::move(presented->future).then_signal_fence_and_flush());
        if (presented->status != swapchain::PresentStatus::Presented) {
            view_swapchain.stale = true;
        }
        return !view_swapchain.stale;
    }

    /// The pipeline layouts of each run of instances that share a model, in instance order. Many
    /// instances share a model, and every view draws the same instances: they are looked up once
    /// per run and frame rather than per instance and view.
    const std::vector<std::vector<pipeline::GraphicsPipelineEntry>>& layouts_of_runs() {
        if (!runs_known_) {
            auto& runs = state_.run_layouts;
            runs.clear();
            for (std::size_t i = 0; i < instances_.size(); ++i) {
                if (i == 0 || instances_[i].model != instances_[i - 1].model) {
                    runs.push_back(instances_[i].model->get_used_pipelines_layouts(*state_.cache));
                }
            }
            runs_known_ = true;
        }
        return state_.run_layouts;
    }

    Brisolet::State& state_;
    std::span<const RenderInstance> instances_;
    float time_;
    bool runs_known_ = false;
};

}  // namespace

void Brisolet::render(std::span<const RenderInstance> instances, std::chrono::nanoseconds elapsed) {
    State& state = *state_;
    state.frame_future->cleanup_finished();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const double time = static_cast<double>(seconds.count()) +
                        static_cast<double>((elapsed - seconds).count()) / 1e9;
    FrameRenderer renderer(state, instances, static_cast<float>(time));

    std::size_t first_slot = 0;  // of the medium's first view swapchain
    for (const auto& medium : state.media) {
        const auto& swapchains = medium->swapchains();
        auto views = medium->wait_for_frame();
        if (views) {
            if (views->size() < swapchains.size()) {
                fatal::stop("The medium gave fewer views than it has swapchains.");
            }
            medium->views_mut() = *views;
            for (std::size_t k = 0; k < swapchains.size(); ++k) {
                renderer.render_view(*medium, k, (*views)[k], ViewSlot{first_slot + k});
            }
            for (const auto& view_swapchain : swapchains) {
                view_swapchain->swapchain->finish_rendering();
            }
        }
        medium->finalize_frame();
        first_slot += swapchains.size();
    }
}

}  // namespace brisolet
