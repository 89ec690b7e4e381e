#pragma once

// The renderer: `BrisoletBuilder` brings it up in six steps that can only be taken in order (each
// step consumes the builder and returns the next stage's type), and `Brisolet` draws every frame
// into the headset's eyes and the desktop window.
//
// Where each part is done:
// - src/builder.cpp: the builder's steps: the OpenXR instance, the Vulkan instance, the window with
//   its surface, the device and its queues, the headset's session with its swapchains and spaces,
//   and at `build` the pipeline-set cache and the helper resources with their first uploads.
// - src/render.cpp: `Brisolet::render`, one frame over every view of every medium.
// - src/brisolet.cpp: the rest of `Brisolet`: model import with its uploads, the accessors, and
//   the order in which the renderer lets go of the GPU objects.
// - src/renderer_state.hpp: what the builder gathers step by step and what the renderer owns.
//
// The builder is generic over the host's medium data type, so that the host's callbacks receive
// its own type. The built renderer reaches the data only through `MediumData`'s two operations and
// is one type for every host. This header and the ones it includes need neither Vulkan's nor
// OpenXR's headers: what draws (swapchains, pipelines, the Vulkan layer) has headers of its own.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brisolet/medium.hpp"
#include "brisolet/medium_data.hpp"
#include "brisolet/window_attributes.hpp"
#include "brisolet/xr_forward.hpp"
#include "brisolet_math/matrix.hpp"

namespace brisolet {

class WindowSurface;
namespace model {
class Model;
struct HelperResources;
}  // namespace model
namespace pipeline {
class GraphicsPipelineSetCache;
}  // namespace pipeline
namespace vk {
class Device;
class Queue;
class GpuFuture;
}  // namespace vk

/// A version of three 16-bit numbers.
struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
};

/// An OpenXR version: 16-bit major and minor, 32-bit patch.
struct XrVersionParts {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t patch = 0;
};

/// The 32-bit Vulkan form (major << 22) | ((minor & 0x3FF) << 12) | (patch & 0xFFF); only the low
/// ten bits of major survive.
std::uint32_t into_raw_u32(Version version);
std::uint32_t into_raw_u32_xr(XrVersionParts version);

/// One thing to draw: a model and its world matrix.
struct RenderInstance {
    std::shared_ptr<model::Model> model;
    brisolet_math::Mat4 transform;
};

/// Called once, right after the window exists and before any device is chosen, with the window
/// and the medium data it was added with.
template <typename Data>
using WindowCallback = std::function<void(const std::shared_ptr<WindowSurface>&, Data&)>;
/// Asked while the builder waits outside the frame loop (for the headset's session to become
/// ready), with the medium data of the window it was given with: whether the window's pending
/// events end the wait, and the program with it. Which events do is the host's to say; the others
/// stay pending for the host's first frame.
template <typename Data>
using QuitRequestCallback = std::function<bool(Data&)>;
/// Called once, after the session has begun and its reference spaces exist, with the headset's
/// medium data. `events` are the OpenXR events that the builder polled while it waited for the
/// session to become ready, in order and unchanged: the host handles them before it polls any
/// itself. They live only as long as the call.
template <typename Data>
using HmdCallback =
    std::function<void(XrInstance, XrSession, std::span<const XrEventDataBuffer> events, Data&)>;

class Brisolet;

/// Markers of the builder's stages.
struct False {};
struct True {};

namespace detail {
struct BuilderState;
struct BuilderStateDeleter {
    void operator()(BuilderState* state) const;
};
using BuilderStatePtr = std::unique_ptr<BuilderState, BuilderStateDeleter>;

// The callbacks as the steps below keep them: each is already bound to the medium data it was
// added with, so that the steps need not know the host's type.
using WindowSurfaceCallback = std::function<void(const std::shared_ptr<WindowSurface>&)>;
using QuitRequestCheck = std::function<bool()>;
using SessionCallback =
    std::function<void(XrInstance, XrSession, std::span<const XrEventDataBuffer> events)>;

BuilderStatePtr new_builder_state(std::string application_name, Version application_version);
void initialize_openxr(BuilderState& state);
void initialize_vulkan(BuilderState& state);
void add_medium_window(BuilderState& state, WindowAttributes attributes,
                       std::unique_ptr<MediumData> data, WindowSurfaceCallback callback,
                       QuitRequestCheck quit_requested);
void finish_adding_mediums_window(BuilderState& state);
void add_medium_stereo_hmd(BuilderState& state, std::unique_ptr<MediumData> data,
                           SessionCallback callback);
std::unique_ptr<Brisolet> build(BuilderStatePtr state);

// The medium data is owned by the builder's state from the step that takes it until the renderer
// lets go of it, and never moves, so the bound callback can keep its address.
template <typename Data>
WindowSurfaceCallback bind(WindowCallback<Data> callback, Data* data) {
    if (!callback) {
        return {};
    }
    return [callback = std::move(callback), data](const std::shared_ptr<WindowSurface>& surface) {
        callback(surface, *data);
    };
}
template <typename Data>
QuitRequestCheck bind(QuitRequestCallback<Data> callback, Data* data) {
    if (!callback) {
        return {};
    }
    return [callback = std::move(callback), data] { return callback(*data); };
}
template <typename Data>
SessionCallback bind(HmdCallback<Data> callback, Data* data) {
    if (!callback) {
        return {};
    }
    return [callback = std::move(callback), data](XrInstance instance, XrSession session,
                                                  std::span<const XrEventDataBuffer> events) {
        callback(instance, session, events, *data);
    };
}
}  // namespace detail

/// The built renderer. Main thread only.
class Brisolet {
  public:
    ~Brisolet();
    Brisolet(const Brisolet&) = delete;
    Brisolet& operator=(const Brisolet&) = delete;

    /// Draws one frame of `instances` into every view of every medium; `elapsed` is the time since
    /// the host's clock started. Every failure stops the program.
    void render(std::span<const RenderInstance> instances, std::chrono::nanoseconds elapsed);

    /// Imports a glTF or GLB model given as bytes. Its uploads run on the GPU after the previous
    /// frame's work and before the next frame's; the model can be drawn at once. Bytes that are
    /// not an importable model stop the program.
    std::shared_ptr<model::Model> load_model_slice(std::span<const std::uint8_t> bytes);

    /// The media in the order they are visited: the headset first, then the window.
    std::span<const std::unique_ptr<Medium>> media() const;

    const std::shared_ptr<vk::Device>& device() const;
    const std::shared_ptr<vk::Queue>& graphics_queue() const;
    const std::shared_ptr<vk::Queue>& transfer_queue() const;
    /// The graphics family, then the transfer family.
    std::vector<std::uint32_t> queue_families() const;
    pipeline::GraphicsPipelineSetCache& pipeline_cache() const;
    const model::HelperResources& helper_resources() const;
    /// The GPU work submitted so far, which every later submission is chained after.
    vk::GpuFuture& frame_future();

    struct State;

  private:
    friend std::unique_ptr<Brisolet> detail::build(detail::BuilderStatePtr state);
    explicit Brisolet(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// Brings the renderer up for medium data of the host's type `Data`. The type records which
/// stages are done; a step is offered only on the builder whose earlier stages are done and its own
/// is not:
///   BrisoletBuilder<HostData> builder("app", {0, 1, 0});
///   auto renderer = std::move(builder).initialize_openxr().initialize_vulkan()
///       .add_medium_window(...).finish_adding_mediums_window()
///       .add_medium_stereo_hmd(...).build();
template <std::derived_from<MediumData> Data, typename OpenXrInitialized = False,
          typename VulkanInitialized = False, typename WindowsAdded = False,
          typename HmdsAdded = False>
class BrisoletBuilder {
  public:
    BrisoletBuilder(std::string application_name, Version application_version) requires(
        std::same_as<OpenXrInitialized, False>&& std::same_as<VulkanInitialized, False>&&
            std::same_as<WindowsAdded, False>&& std::same_as<HmdsAdded, False>)
        : state_(detail::new_builder_state(std::move(application_name), application_version)) {}

    /// The OpenXR instance and the head-mounted system.
    BrisoletBuilder<Data, True, False, False, False> initialize_openxr() &&
        requires(std::same_as<OpenXrInitialized, False>) {
        detail::initialize_openxr(*state_);
        return BrisoletBuilder<Data, True, False, False, False>(std::move(state_));
    }

    /// The Vulkan instance, with what the window system and the runtime need.
    BrisoletBuilder<Data, True, True, False, False> initialize_vulkan() &&
        requires(std::same_as<OpenXrInitialized, True>&& std::same_as<VulkanInitialized, False>) {
        detail::initialize_vulkan(*state_);
        return BrisoletBuilder<Data, True, True, False, False>(std::move(state_));
    }

    /// Records the window to make; nothing is created yet. One window at most: a second stops the
    /// program. Without `quit_requested`, nothing the window receives ends a wait of the builder.
    BrisoletBuilder<Data, True, True, False, False> add_medium_window(
        WindowAttributes attributes, std::unique_ptr<Data> data, WindowCallback<Data> callback = {},
        QuitRequestCallback<Data> quit_requested = {}) &&
        requires(std::same_as<VulkanInitialized, True>&& std::same_as<WindowsAdded, False>) {
        detail::WindowSurfaceCallback bound = detail::bind(std::move(callback), data.get());
        detail::QuitRequestCheck check = detail::bind(std::move(quit_requested), data.get());
        detail::add_medium_window(*state_, std::move(attributes), std::move(data), std::move(bound),
                                  std::move(check));
        return BrisoletBuilder<Data, True, True, False, False>(std::move(state_));
    }

    /// The window with its surface, the device and its queues, the window's swapchain and medium.
    BrisoletBuilder<Data, True, True, True, False> finish_adding_mediums_window() &&
        requires(std::same_as<VulkanInitialized, True>&& std::same_as<WindowsAdded, False>) {
        detail::finish_adding_mediums_window(*state_);
        return BrisoletBuilder<Data, True, True, True, False>(std::move(state_));
    }

    /// The OpenXR session with the eyes' swapchains, its reference spaces and the headset medium.
    /// The session begins once the runtime has made it ready; when the window's quit request ends
    /// that wait, the eyes' swapchains and the session are let go of at once, the callback is
    /// not called, and `build` yields no renderer.
    BrisoletBuilder<Data, True, True, True, True> add_medium_stereo_hmd(
        std::unique_ptr<Data> data, HmdCallback<Data> callback = {}) &&
        requires(std::same_as<WindowsAdded, True>&& std::same_as<HmdsAdded, False>) {
        detail::SessionCallback bound = detail::bind(std::move(callback), data.get());
        detail::add_medium_stereo_hmd(*state_, std::move(data), std::move(bound));
        return BrisoletBuilder<Data, True, True, True, True>(std::move(state_));
    }

    /// The pipeline-set cache, the helper resources and their first uploads; the renderer. None
    /// when the user asked to quit while the builder waited: what was made is then let go of, the
    /// window and the device before the OpenXR instance.
    std::unique_ptr<Brisolet> build() && requires(std::same_as<HmdsAdded, True>) {
        return detail::build(std::move(state_));
    }

  private:
    template <std::derived_from<MediumData>, typename, typename, typename, typename>
    friend class BrisoletBuilder;
    explicit BrisoletBuilder(detail::BuilderStatePtr state) : state_(std::move(state)) {}
    detail::BuilderStatePtr state_;
};

}  // namespace brisolet
