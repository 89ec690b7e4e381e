#include "brisolet/brisolet.hpp"

#include "brisolet/model/import.hpp"
#include "brisolet/model/model.hpp"
#include "renderer_state.hpp"

namespace brisolet {

Brisolet::State::~State() {
    if (device) {
        (void)device->wait_idle();
    }
    frame_future.reset();
    if (graphics_queue) {
        (void)graphics_queue->wait_idle();
    }
    if (transfer_queue) {
        (void)transfer_queue->wait_idle();
    }
    media.clear();
    instance_sets.clear();
    run_layouts.clear();
    instance_pool.reset();
    cache.reset();
    graphics_queue.reset();
    transfer_queue.reset();
    device.reset();
    xr_instance.reset();
    vk_instance.reset();
    window_system.reset();
}

Brisolet::Brisolet(std::unique_ptr<State> state) : state_(std::move(state)) {}

Brisolet::~Brisolet() = default;

std::span<const std::unique_ptr<Medium>> Brisolet::media() const {
    return state_->media;
}

const std::shared_ptr<vk::Device>& Brisolet::device() const {
    return state_->device;
}

const std::shared_ptr<vk::Queue>& Brisolet::graphics_queue() const {
    return state_->graphics_queue;
}

const std::shared_ptr<vk::Queue>& Brisolet::transfer_queue() const {
    return state_->transfer_queue;
}

std::vector<std::uint32_t> Brisolet::queue_families() const {
    return {state_->graphics_queue->family(), state_->transfer_queue->family()};
}

pipeline::GraphicsPipelineSetCache& Brisolet::pipeline_cache() const {
    return *state_->cache;
}

const model::HelperResources& Brisolet::helper_resources() const {
    return state_->cache->shared_resources()->helper_resources;
}

vk::GpuFuture& Brisolet::frame_future() {
    return *state_->frame_future;
}

std::shared_ptr<model::Model> Brisolet::load_model_slice(std::span<const std::uint8_t> bytes) {
    State& state = *state_;
    const uint32_t family = state.graphics_queue->family();
    auto builder = vk::CommandBufferBuilder::primary(state.device, family).expect();
    auto imported = model::import::import_model_slice(state.device, queue_families(), *state.cache,
                                                      helper_resources(), bytes);
    if (!imported) {
        model::error::stop_with(imported.error());
    }
    auto initialized =
        std::move(imported).value().initialize_resource(state.device, family, std::move(builder));
    if (!initialized) {
        model::error::stop_with(initialized.error());
    }
    auto [model, recorded] = std::move(initialized).value();
    auto uploads = std::move(recorded).build().expect();
    // The uploads fill only the model's own objects, so they need not wait for work still
    // running; the next frame waits for them. Chained behind an unfinished upload, this submission
    // would wait for a software device to finish that upload (compiling its blits, say) before
    // returning. They do wait for what the frame future waits for and has finished: their
    // semaphore then stands for those, and the frame future keeps only what is still running,
    // however many models a long run loads.
    vk::GpuFuture& frame_future = *state.frame_future;
    frame_future.cleanup_finished();
    auto uploaded = frame_future.take_finished_waits()
                        .then_execute(state.graphics_queue, std::move(uploads))
                        .expect()
                        .then_signal_fence_and_flush()
                        .expect();
    state.frame_future = std::move(frame_future).join(std::move(uploaded));
    return model;
}

}  // namespace brisolet
