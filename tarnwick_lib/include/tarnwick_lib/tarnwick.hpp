#pragma once

// The host: builds the window, the headset, the renderer and the scene, loads the Vorns and runs
// the frame loop on the main thread.

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brisolet/brisolet.hpp"
#include "brisolet/camera.hpp"
#include "tarnwick_lib/ecs/dispatcher.hpp"
#include "tarnwick_lib/ecs/world.hpp"
#include "tarnwick_lib/vm/container.hpp"
#include "tarnwick_lib/vm/event.hpp"
#include "tarnwick_lib/vm/renderer.hpp"
#include "tarnwick_lib/window/event_loop.hpp"

namespace tarnwick_lib {

/// The name the program gives the OpenXR runtime and Vulkan.
extern const std::string_view PACKAGE_NAME;
/// The program's version, parsed once from the numbers fixed when it was built.
const brisolet::Version& PACKAGE_VERSION();

/// Whether the frame loop goes on.
enum class FrameOutcome { Continue, Quit };

class Tarnwick {
  public:
    /// Builds everything the host needs; every failure stops the program. Nothing when the user
    /// asked to quit while the renderer's builder waited for the headset: what was built is then
    /// let go of, as when a frame quits.
    static std::unique_ptr<Tarnwick> new_();
    ~Tarnwick();
    Tarnwick(const Tarnwick&) = delete;
    Tarnwick& operator=(const Tarnwick&) = delete;

    /// Loads, initialises and gives a container to each Vorn of `paths` (the command-line arguments
    /// after the program's name, in order), then runs each one's command loop once. An argument
    /// that is not UTF-8 or a module that cannot be loaded stops the program.
    void load_vorns(std::span<const std::string> paths);

    /// Starts the clock: the first frame's elapsed time counts from here.
    void start_clock();
    /// One frame. `Quit` when a medium asked to end the program; the frame is then left unfinished
    /// and the host is to be released.
    FrameOutcome run_frame();

  private:
    Tarnwick() = default;

    // Declared so that they are released in the reverse order: the Vorns and their models first,
    // then the scene, then the renderer, then what the media's data share with the host.
    std::shared_ptr<vm::event::DeviceStore> device_store_;
    std::unique_ptr<vm::event::EventDistributor> event_distributor_;
    std::unique_ptr<vm::event::EventSender> event_sender_;
    std::shared_ptr<window::EventLoop> event_loop_;
    std::shared_ptr<brisolet::camera::PitchYawCamera3> camera_;
    std::unique_ptr<brisolet::Brisolet> renderer_;
    std::unique_ptr<vm::Renderer> vorn_renderer_;
    std::unique_ptr<ecs::World> world_;
    std::unique_ptr<ecs::Dispatcher> dispatcher_;
    std::vector<vm::VornContainer> vorn_containers_;

    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace tarnwick_lib
