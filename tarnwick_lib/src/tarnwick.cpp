/*
 * Sets up and drives the host. new_ creates an event loop, a shared camera, a device store and an
 * event channel, builds a renderer with a desktop window medium and a stereo headset medium, then
 * creates the ECS world and its dispatcher. load_vorns loads each path as a Vorn, runs its first
 * commands and distributes pending events once; start_clock sets the time base, and run_frame is
 * then called once per frame. Each frame publishes the times, lets each medium handle its events,
 * updates every Vorn and runs its commands, distributes events, runs the systems, draws the render
 * list and maintains the world. Both media's data are built from the same camera, device store and
 * event sender.
 */
#include "tarnwick_lib/tarnwick.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "brisolet_renderer.hpp"
#include "fatal/stop.hpp"
#include "tarnwick_lib/ecs/components.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "tarnwick_lib/medium/medium_data.hpp"
#include "tarnwick_lib/vm/vorn.hpp"
#include "tarnwick_lib/vm/vorn_exports.hpp"
#include "vornlib/utf8.hpp"

namespace tarnwick_lib {

// Used both as the window title and as the application name given to the renderer builder.
const std::string_view PACKAGE_NAME = "tarnwick";

namespace {

// Parses the whole of `text` as a decimal u16. An empty text, a sign, trailing characters or a
// value above 65535 stops the program, and the message names `part`. For example, "12" gives 12,
// but "12a" stops because parsing ends before the 'a'.
std::uint16_t parse_version_part(std::string_view text, std::string_view part) {
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        fatal::stop("The " + std::string(part) +
                    " version must be an unsigned 16-bit number, not \"" + std::string(text) +
                    "\".");
    }
    return value;
}

// Splits a span into whole seconds plus the leftover nanoseconds; for example, 2'500'000'000 ns
// gives {2, 500000000}.
ecs::Duration to_duration(std::chrono::nanoseconds span) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<std::uint64_t>(secs.count()),
            static_cast<std::uint32_t>((span - secs).count())};
}

}  // namespace

// The version is parsed once, on the first call, into a function-local static. A bad version text
// stops the program during that first call.
const brisolet::Version& PACKAGE_VERSION() {
    static const brisolet::Version version{
        parse_version_part(TARNWICK_VERSION_MAJOR, "major"),
        parse_version_part(TARNWICK_VERSION_MINOR, "minor"),
        parse_version_part(TARNWICK_VERSION_PATCH, "patch"),
    };
    return version;
}

std::unique_ptr<Tarnwick> Tarnwick::new_() {
    std::unique_ptr<Tarnwick> host(new Tarnwick());
    // The loop is shared because the window medium's data receives it as well as the host.
    std::shared_ptr<window::EventLoop> event_loop = window::EventLoop::create();
    host->device_store_ = std::make_shared<vm::event::DeviceStore>();
    // The sender is passed to both media's data. The receiver goes to the distributor, which
    // drains it in load_vorns and run_frame.
    auto [sender, receiver] = vm::event::event_channel();
    host->event_distributor_ = std::make_unique<vm::event::EventDistributor>(std::move(receiver));
    host->event_sender_ = std::make_unique<vm::event::EventSender>(std::move(sender));
    // The scale is read before the loop is moved into the host; a monitor that reports no scale
    // counts as 1.0.
    const double scale = event_loop->primary_monitor_scale_factor().value_or(1.0);
    host->event_loop_ = std::move(event_loop);
    host->camera_ = std::make_shared<brisolet::camera::PitchYawCamera3>();

    // 1280 by 720 physical pixels on the primary monitor.
    if (!(std::isnormal(scale) && scale > 0.0)) {
        // Rejects zero, negative, NaN, infinite and subnormal factors before they are used as
        // divisors below.
        fatal::stop("The primary monitor's scale factor must be a positive normal number.");
    }
    brisolet::WindowAttributes attributes;
    attributes.title = std::string(PACKAGE_NAME);
    // Logical size is the physical size divided by the scale. For example, at scale 1.5 this gives
    // lround(853.33) = 853 wide and 720 / 1.5 = 480 high.
    attributes.width = static_cast<int>(std::lround(1280.0 / scale));
    attributes.height = static_cast<int>(std::lround(720.0 / scale));

    auto window_data = std::make_unique<medium::MediumData>(
        medium::UniformMediumData::new_(host->camera_, host->device_store_, *host->event_sender_),
        medium::SpecializedMediumData::new_window(host->event_loop_));

    brisolet::BrisoletBuilder<medium::MediumData> builder(std::string(PACKAGE_NAME),
                                                          PACKAGE_VERSION());
    // The builder is consumed by value at each step: OpenXR, then Vulkan, then the window medium,
    // which must be finished before the headset medium is added.
    auto with_window = std::move(builder)
                           .initialize_openxr()
                           .initialize_vulkan()
                           .add_medium_window(std::move(attributes), std::move(window_data),
                                              &medium::attach_window, &medium::quit_requested)
                           .finish_adding_mediums_window();

    auto headset_data = std::make_unique<medium::MediumData>(
        medium::UniformMediumData::new_(host->camera_, host->device_store_, *host->event_sender_),
        medium::SpecializedMediumData::new_headset());
    // The headset callback receives the XR instance, session and polled events. It first attaches
    // the session to the medium's data, then hands those events over.
    host->renderer_ =
        std::move(with_window)
            .add_medium_stereo_hmd(
                std::move(headset_data),
                [](XrInstance instance, XrSession session,
                   std::span<const XrEventDataBuffer> events, medium::MediumData& data) {
                    medium::attach_xr_session(instance, session, data);
                    medium::hand_over_polled_xr_events(events, data);
                })
            .build();
    // When the build yields no renderer, new_ returns null, and no world or dispatcher is created.
    if (host->renderer_ == nullptr) {
        return nullptr;
    }
    // This wrapper is what each Vorn container's command processing and the event distributor
    // receive in load_vorns and run_frame.
    host->vorn_renderer_ = std::make_unique<BrisoletRenderer>(*host->renderer_);

    // The time resources, the render list, the dispatcher and the root entity.
    host->world_ = std::make_unique<ecs::World>();
    // The dispatcher is built from what set_up_world returns, so the world must exist before this
    // line.
    host->dispatcher_ = std::make_unique<ecs::Dispatcher>(ecs::set_up_world(*host->world_));
    return host;
}

Tarnwick::~Tarnwick() = default;

// Every path is checked for valid UTF-8 before any file is loaded, so one bad argument stops the
// program before any Vorn is read.
void Tarnwick::load_vorns(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        if (!vornlib::is_valid_utf8(path)) {
            fatal::stop("A command-line argument is not valid UTF-8.");
        }
    }
    std::vector<vm::VornContainer> containers;
    containers.reserve(paths.size());
    for (const std::string& path : paths) {
        vm::Vorn vorn = vm::Vorn::initialize(vm::VornExports::load_file(path).expect());
        containers.push_back(vm::VornContainer::from_wasm(std::move(vorn), *world_));
    }
    // Replaces any containers from an earlier call.
    vorn_containers_ = std::move(containers);

    // With no paths the method only prints to stderr and returns; no commands run and no events
    // are distributed.
    if (vorn_containers_.empty()) {
        std::fputs("At least one tarnwick application must be specified.\n", stderr);
        return;
    }
    for (vm::VornContainer& container : vorn_containers_) {
        container.process_io();
        container.process_commands(*vorn_renderer_, *world_, *camera_, true);
    }
    // Events are distributed once, after every Vorn has processed its first commands.
    event_distributor_->distribute_events(vorn_containers_, *vorn_renderer_, *world_, *camera_);
    std::fputs("Vorns initialized.\n", stdout);
}

// run_frame measures elapsed time from start_ and delta from last_. Setting both to the same
// instant makes the first frame's delta equal its elapsed time.
void Tarnwick::start_clock() {
    start_ = std::chrono::steady_clock::now();
    last_ = start_;
}

FrameOutcome Tarnwick::run_frame() {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds elapsed = now - start_;
    const std::chrono::nanoseconds delta = now - last_;
    // last_ is advanced before any early return, so a frame that quits still moves the delta base
    // forward.
    last_ = now;
    // Both times are stored as world resources before any medium, Vorn or system runs in this
    // frame.
    world_->insert_resource(ecs::ResourceTimeElapsed{to_duration(elapsed)});
    world_->insert_resource(ecs::ResourceTimeDelta{to_duration(delta)});

    // The headset's events, then the window's: the renderer keeps its media in that order.
    for (const auto& medium : renderer_->media()) {
        // Each medium handles its events with this frame's delta and returns the commands it wants
        // run.
        const brisolet::HandleEventsCommands commands = medium->data_mut().handle_events(delta);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            switch (commands[i].kind) {
                case brisolet::HandleEventsCommand::Kind::Quit:
                    // Quit returns at once, skipping the rest of this medium's commands, the
                    // remaining media, the Vorn updates and rendering.
                    return FrameOutcome::Quit;
                case brisolet::HandleEventsCommand::Kind::MediumSpecific:
                    medium->handle_events_command();
                    break;
                case brisolet::HandleEventsCommand::Kind::RecreateViewSwapchain:
                    // The command's index picks which view's swapchain is recreated.
                    medium->recreate_view_swapchain(commands[i].index);
                    break;
            }
        }
    }

    // The Vorns receive the elapsed time as a seconds and nanoseconds pair, not the delta.
    const ecs::Duration elapsed_duration = to_duration(elapsed);
    for (vm::VornContainer& container : vorn_containers_) {
        container.vorn().update({elapsed_duration.secs, elapsed_duration.nanos});
        container.process_io();
        // An Exit command ends only this frame's command loop of that Vorn.
        container.process_commands(*vorn_renderer_, *world_, *camera_, true);
    }
    // Events reach the Vorns only after every Vorn has updated and processed its commands in this
    // frame.
    event_distributor_->distribute_events(vorn_containers_, *vorn_renderer_, *world_, *camera_);
    // The systems run after the Vorns and the events; the render list they leave is read below.
    dispatcher_->dispatch(*world_);
    {
        // The list stays held while the frame is drawn.
        const auto render_list = world_->read_resource<ecs::ResourceRenderList>();
        // One render instance is made per list entry, in list order, from its model and transform.
        std::vector<brisolet::RenderInstance> instances;
        instances.reserve(render_list->entries.size());
        for (const ecs::RenderListEntry& entry : render_list->entries) {
            instances.push_back({entry.model, entry.transform});
        }
        renderer_->render(instances, elapsed);
    }
    // The world is maintained once per frame, after drawing.
    world_->maintain();
    return FrameOutcome::Continue;
}

}  // namespace tarnwick_lib
