#pragma once

// What the builder gathers step by step, and what the built renderer holds.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brisolet/brisolet.hpp"
#include "brisolet/pipeline/cache.hpp"
#include "brisolet/swapchain.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/instance.hpp"
#include "brisolet/vk/queue.hpp"
#include "brisolet/window_surface.hpp"
#include "xr/handles.hpp"

namespace brisolet {

namespace detail {

struct PendingWindow {
    WindowAttributes attributes;
    std::unique_ptr<MediumData> data;
    WindowSurfaceCallback callback;
};

struct BuilderState {
    std::string application_name;
    Version application_version;
    std::shared_ptr<xr::Instance> xr_instance;
    std::shared_ptr<WindowSystem> window_system;
    std::shared_ptr<vk::Instance> vk_instance;
    std::vector<PendingWindow> pending_windows;
    /// The windows' answers to whether their pending events end a wait of the builder.
    std::vector<QuitRequestCheck> quit_request_checks;
    /// Set when such an answer ended a wait: `build` then yields no renderer.
    bool quit_requested = false;
    std::shared_ptr<vk::Device> device;
    std::shared_ptr<vk::Queue> graphics_queue;
    std::shared_ptr<vk::Queue> transfer_queue;
    std::vector<std::unique_ptr<Medium>> window_media;
    std::vector<std::unique_ptr<Medium>> headset_media;
};

}  // namespace detail

struct Brisolet::State {
    std::shared_ptr<WindowSystem> window_system;
    std::shared_ptr<vk::Instance> vk_instance;
    std::shared_ptr<xr::Instance> xr_instance;
    std::shared_ptr<vk::Device> device;
    std::shared_ptr<vk::Queue> graphics_queue;
    std::shared_ptr<vk::Queue> transfer_queue;
    /// Headset media first, then window media.
    std::vector<std::unique_ptr<Medium>> media;
    std::shared_ptr<pipeline::GraphicsPipelineSetCache> cache;
    /// Present from `build` on; taken and put back by every submission.
    std::optional<vk::GpuFuture> frame_future;
    std::shared_ptr<vk::FrameArenaPool> instance_pool;
    /// The instance sets of the view being recorded, and the pipeline layouts of each run of
    /// instances of one model in this frame; kept between frames, so that their room is.
    std::vector<pipeline::DescriptorSetMap> instance_sets;
    std::vector<std::vector<pipeline::GraphicsPipelineEntry>> run_layouts;

    /// Waits for the GPU, then lets go of the media (their sessions and swapchains need the
    /// device) before the device and the instances.
    ~State();
};

}  // namespace brisolet
