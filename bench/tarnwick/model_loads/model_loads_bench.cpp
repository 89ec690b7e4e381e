// What a long run of model loads leaves behind for every later frame. A Vorn's container (its
// commands scripted here) shows four cubes, moving each and giving each one of the four newest
// models in every frame; the host's phases that touch the scene run as the program runs them: the
// Vorn's commands, the systems, the render, the world's maintenance.
//
// The host measured runs in a process of its own, beside a second, alike host that never loads and
// stands for the state of the machine. The two draw their frames in turns, one frame each, so that
// whatever else the machine is doing falls on both alike; the measured host then makes 20,000 loads
// of the swarm's cube, keeping every model, and the two take turns again. Contention only ever adds
// to a frame's CPU time, so each host's figure is the tenth percentile of its main thread's CPU
// time per frame: a frame that nothing slowed down. The ratio is the measured host's figure after
// the loads over the one before, each taken relative to the other host's figure at the same time.
// The views are tiny (both eyes of the simulated headset at 64x64, pacing off, and a 64x48
// window): a software device's work for every pixel presented falls partly on the main thread and
// would otherwise outweigh the renderer's own.

#include <SDL.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/renderer.hpp"
#include "bench/report.hpp"
#include "brisolet/brisolet.hpp"
#include "brisolet/camera.hpp"
#include "brisolet/vk/gpu_future.hpp"
#include "brisolet/vk/queue.hpp"
#include "brisolet_renderer.hpp"
#include "tarnwick_lib/ecs/components.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "tarnwick_lib/vm/container.hpp"

namespace {

using vornlib::Command;
using vornlib::CommandKind;

constexpr int loads = 20000;
constexpr int loads_per_frame = 200;
constexpr std::uint64_t scene_size = 4;

/// A Vorn whose commands the benchmark queues; it ignores the answers and writes nothing.
class ScriptedVorn : public vornlib::VornInterface {
  public:
    void update(vornlib::Duration) override {}
    std::optional<Command> send_command() override {
        if (queued_.empty()) {
            return std::nullopt;
        }
        Command command = std::move(queued_.front());
        queued_.pop_front();
        return command;
    }
    void receive_command_response(vornlib::CommandResponse) override {}
    vornlib::IO flush_io() override { return {}; }
    void receive_event(vornlib::event::Event) override {}

    void queue(CommandKind kind) { queued_.push_back({next_id_++, std::move(kind)}); }

  private:
    std::deque<Command> queued_;
    std::uint64_t next_id_ = 0;
};

std::string base64_of_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

double main_thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

/// The renderer, the scene and one Vorn's container, run as the program runs them.
class Host {
  public:
    Host()
        : renderer_(bench::build_renderer("model loads bench", 64, 48)),
          vorn_renderer_(*renderer_),
          dispatcher_(tarnwick_lib::ecs::set_up_world(world_)),
          container_(
              tarnwick_lib::vm::VornContainer::new_(std::make_unique<ScriptedVorn>(), world_)),
          cube_(base64_of_file(CUBE_GLB)) {
        const std::uint64_t root = container_.root_entity().index;
        load(scene_size);
        for (std::uint64_t i = 0; i < scene_size; ++i) {
            // Entities are numbered in creation order, after the world's root and the Vorn's.
            vorn().queue({CommandKind::EntityCreate{}});
            vorn().queue({CommandKind::EntityParentSet{root + 1 + i, root}});
        }
        run_commands();
    }

    ~Host() { finish(); }

    /// One frame of the steady scene; returns the main thread's CPU nanoseconds spent on it, the
    /// Vorn's side left out.
    double frame() {
        ++frame_;
        const std::uint64_t root = container_.root_entity().index;
        const std::uint64_t models = container_.models().size();
        for (std::uint64_t i = 0; i < scene_size; ++i) {
            const float x = (static_cast<float>(i) - 1.5f) * 0.4f;
            const float y = 0.1f * static_cast<float>(frame_ % 5);
            vorn().queue({CommandKind::EntityTransformSet{
                root + 1 + i, brisolet_math::Mat4::translation(x, y, 0.5f) *
                                  brisolet_math::Mat4::diagonal(0.1f, 0.1f, 0.1f, 1.0f)}});
            vorn().queue({CommandKind::EntityModelSet{root + 1 + i, models - 1 - i}});
        }
        SDL_PumpEvents();
        const double start = main_thread_cpu_ns();
        run_commands();
        dispatcher_.dispatch(world_);
        {
            const auto render_list = world_.read_resource<tarnwick_lib::ecs::ResourceRenderList>();
            instances_.clear();
            for (const tarnwick_lib::ecs::RenderListEntry& entry : render_list->entries) {
                instances_.push_back({entry.model, entry.transform});
            }
            renderer_->render(instances_, std::chrono::milliseconds(11) * frame_);
        }
        world_.maintain();
        return main_thread_cpu_ns() - start;
    }

    /// `count` models, loaded in one command loop.
    void load(int count) {
        for (int i = 0; i < count; ++i) {
            vorn().queue({CommandKind::ModelCreate{{cube_}}});
        }
        // The container's lines about each load are not figures.
        bench::silenced([&] { run_commands(); });
    }

    void finish() {
        (void)renderer_->frame_future().wait();
        (void)renderer_->graphics_queue()->wait_idle();
    }

  private:
    ScriptedVorn& vorn() { return static_cast<ScriptedVorn&>(container_.vorn()); }
    void run_commands() { container_.process_commands(vorn_renderer_, world_, camera_, true); }

    std::unique_ptr<brisolet::Brisolet> renderer_;
    tarnwick_lib::BrisoletRenderer vorn_renderer_;
    brisolet::camera::PitchYawCamera3 camera_;
    tarnwick_lib::ecs::World world_;
    tarnwick_lib::ecs::Dispatcher dispatcher_;
    tarnwick_lib::vm::VornContainer container_;
    std::string cube_;
    std::vector<brisolet::RenderInstance> instances_;
    std::int64_t frame_ = 0;
};

/// A host in a process of its own, which does what it is asked: draw one frame, or load.
class HostProcess {
  public:
    HostProcess() {
        int ask[2];
        int answer[2];
        if (pipe(ask) != 0 || pipe(answer) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        std::fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) {
            close(ask[1]);
            close(answer[0]);
            serve(ask[0], answer[1]);
            std::fflush(stdout);
            _exit(0);
        }
        close(ask[0]);
        close(answer[1]);
        ask_ = ask[1];
        answer_ = answer[0];
    }

    ~HostProcess() {
        close(ask_);
        close(answer_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    /// Waits until the host is built and warmed up; false when it ended instead.
    bool ready() { return answered().has_value(); }

    /// The main thread's CPU nanoseconds of one frame; nothing when the host ended.
    std::optional<double> frame() { return ask(Request::Frame); }

    /// Makes the host load `loads` models, a batch in each frame as a Vorn streaming models would,
    /// and warm up again; false when it ended instead.
    bool load() { return ask(Request::Load).has_value(); }

  private:
    enum class Request : char { Frame, Load };

    std::optional<double> ask(Request request) {
        if (write(ask_, &request, 1) != 1) {
            return std::nullopt;
        }
        return answered();
    }

    std::optional<double> answered() {
        double value = 0;
        if (read(answer_, &value, sizeof value) != sizeof value) {
            return std::nullopt;
        }
        return value;
    }

    static void serve(int ask, int answer) {
        Host host;
        const auto warm_up = [&] {
            // The draw calls are built, the pools reach their steady size.
            for (int i = 0; i < 30; ++i) {
                host.frame();
            }
            host.finish();
        };
        warm_up();
        double value = 0;
        Request request = Request::Frame;
        while (write(answer, &value, sizeof value) == sizeof value && read(ask, &request, 1) == 1) {
            if (request == Request::Frame) {
                value = host.frame();
                continue;
            }
            for (int loaded = 0; loaded < loads; loaded += loads_per_frame) {
                host.load(loads_per_frame);
                host.frame();
            }
            warm_up();
        }
    }

    pid_t pid_ = -1;
    int ask_ = -1;
    int answer_ = -1;
};

double tenth_percentile(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 10, values.end());
    return values[values.size() / 10];
}

/// The tenth percentiles of the main thread's CPU nanoseconds per frame of `measured` and of
/// `reference`, drawing their frames in turns for at least eight seconds and a thousand turns each.
std::optional<std::array<double, 2>> frames_in_turns(HostProcess& measured,
                                                     HostProcess& reference) {
    std::array<std::vector<double>, 2> cpu;
    const auto start = std::chrono::steady_clock::now();
    while (cpu[0].size() < 1000 ||
           std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
        // Each goes first in every other turn.
        const std::size_t first = cpu[0].size() % 2;
        for (const std::size_t host : {first, 1 - first}) {
            const auto frame = (host == 0 ? measured : reference).frame();
            if (!frame) {
                return std::nullopt;
            }
            cpu[host].push_back(*frame);
        }
    }
    return std::array<double, 2>{tenth_percentile(cpu[0]), tenth_percentile(cpu[1])};
}

}  // namespace

int main() {
    setenv("XR_RUNTIME_JSON", SIMULATED_HEADSET_MANIFEST, 0);
    setenv("SIMULATED_HEADSET_PACING", "off", 1);
    setenv("SIMULATED_HEADSET_EYE_SIZE", "64x64", 1);
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");

    HostProcess measured;
    HostProcess reference;
    if (!measured.ready() || !reference.ready()) {
        std::fputs("A host ended before it was ready.\n", stderr);
        return 1;
    }
    const auto before = frames_in_turns(measured, reference);
    if (!before || !measured.load()) {
        std::fputs("A host ended while it was measured.\n", stderr);
        return 1;
    }
    const auto after = frames_in_turns(measured, reference);
    if (!after) {
        std::fputs("A host ended while it was measured.\n", stderr);
        return 1;
    }
    const double ratio = ((*after)[0] / (*after)[1]) / ((*before)[0] / (*before)[1]);
    bench::report("model_loads_frame_cost_ratio", ratio, "ratio");
    bench::report("model_loads_frame_cpu_before_reference", (*before)[0] / 1e3, "us");
    bench::report("model_loads_frame_cpu_after_reference", (*after)[0] / 1e3, "us");
    bench::report("model_loads_frame_cpu_host_without_loads_reference", (*after)[1] / 1e3, "us");
    return 0;
}
