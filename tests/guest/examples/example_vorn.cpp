/*
 * ExampleVorn loads a Vorn from a wasm file into a VornContainer whose RendererCommands drive the
 * fixture's renderer, world and camera. start, frame and deliver each advance it one step and
 * return what it printed to standard output, and they fail the test if anything reached standard
 * error. The renderer's load hook checks that each uploaded model is one of the example GLB files,
 * records its name, and returns an empty model. The model lookups later map that model back to the
 * recorded name to describe entities in the world.
 */
#include "example_vorn.hpp"

#include <gmock/gmock.h>

#include <cstdio>
#include <stdexcept>

#include "empty_model.hpp"
#include "example_models.hpp"
#include "glb_check.hpp"
#include "renderer_commands.hpp"

namespace guest_examples {

namespace ecs = tarnwick_lib::ecs;
namespace vm = tarnwick_lib::vm;

namespace {

/// Runs `work` and returns what it wrote to standard output. Nothing may reach standard error:
/// neither the Vorn's complaints about what it was sent nor the host's about what it was asked.
template <typename Work>
std::string stdout_of(Work&& work) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both streams are flushed before the captures are read, so buffered output from the work is
    // included.
    work();
    std::fflush(stdout);
    std::fflush(stderr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

ExampleVorn::ExampleVorn() {
    // V8 runs threads of its own: a death test must start a new process, not fork this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook stands in for loading a real model. It checks the bytes the host decoded, records
    // which example file they are, and returns an empty model.
    renderer.load = [this](std::span<const std::uint8_t> bytes) {
        // The host decoded the base64 text; the bytes must be one of the example files, whole.
        EXPECT_THAT(check_glb(bytes).problems, ::testing::IsEmpty());
        std::string name = "(not an example model)";
        // Every name is tried, and the last file whose bytes match wholly wins. The name stays
        // "(not an example model)" when none matches.
        for (const char* candidate : example_model_names) {
            const std::vector<std::uint8_t> file = read_example_model(candidate);
            if (std::equal(bytes.begin(), bytes.end(), file.begin(), file.end())) {
                name = candidate;
            }
        }
        imported.push_back(name);
        auto model = tarnwick_lib::testing_models::empty_model();
        // The model's address is the key, so model_of can turn an entity's ComponentModel back
        // into the file name.
        model_names_[model.get()] = name;
        return model;
    };
}

void ExampleVorn::load(const char* path) {
    auto loaded = vm::VornExports::load_file(path);
    // A load failure throws with the loader's message rather than stopping the process.
    if (!loaded) {
        throw std::runtime_error(std::string(path) + " did not load: " + loaded.error().message);
    }
    auto vorn = std::make_unique<vm::Vorn>(vm::Vorn::initialize(std::move(loaded).value()));
    // Each load appends a container. transforms() starts counting from the first container's root
    // entity.
    containers_.push_back(vm::VornContainer::new_(
        std::make_unique<RendererCommands>(std::move(vorn), renderer, world), world));
}

std::string ExampleVorn::start() {
    return stdout_of([&] {
        // The Vorn's output and commands are processed before the dispatcher runs, so entities it
        // creates exist when the world's systems run.
        vorn().process_io();
        vorn().process_commands(renderer, world, camera, true);
        dispatcher.dispatch(world);
    });
}

std::string ExampleVorn::frame(double seconds) {
    return stdout_of([&] {
        // The time is split into whole seconds and nanoseconds. For example, 2.5 gives {2,
        // 500000000}.
        const auto secs = static_cast<std::uint64_t>(seconds);
        vorn().vorn().update(
            {secs, static_cast<std::uint32_t>((seconds - static_cast<double>(secs)) * 1e9)});
        vorn().process_io();
        vorn().process_commands(renderer, world, camera, true);
        dispatcher.dispatch(world);
    });
}

std::string ExampleVorn::deliver(vornlib::event::Event event) {
    return stdout_of([&] {
        // The event is queued on the channel first. distribute_events then hands queued events to
        // the containers, and the Vorn's printed reply is captured.
        channel_.first.send(std::move(event));
        distributor_.distribute_events(containers_, renderer, world, camera);
    });
}

std::string ExampleVorn::model_of(std::uint32_t entity) const {
    const auto* model = world.read_storage<ecs::ComponentModel>()->get(entity);
    // An entity with a model the load hook did not make makes at() throw. An entity with no model
    // gets "".
    return model != nullptr ? model_names_.at(model->model.get()) : "";
}

std::vector<std::uint32_t> ExampleVorn::entities_with_model(const std::string& name) const {
    std::vector<std::uint32_t> found;
    // Entities are checked by index from 0 up to the world's count, so results come in the order
    // entities were made.
    for (std::uint32_t entity = 0; entity < world.entities().count(); ++entity) {
        if (model_of(entity) == name) {
            found.push_back(entity);
        }
    }
    return found;
}

std::optional<std::uint32_t> ExampleVorn::parent_of(std::uint32_t entity) const {
    const auto* parent = world.read_storage<ecs::ComponentParent>()->get(entity);
    return parent != nullptr ? std::optional(parent->entity.index) : std::nullopt;
}

brisolet_math::Mat4 ExampleVorn::transform_of(std::uint32_t entity) const {
    const auto* transform = world.read_storage<ecs::ComponentTransformRelative>()->get(entity);
    // An entity without a relative transform reads as the identity matrix.
    return transform != nullptr ? transform->matrix : brisolet_math::Mat4::identity();
}

std::map<std::uint32_t, brisolet_math::Mat4> ExampleVorn::transforms() const {
    std::map<std::uint32_t, brisolet_math::Mat4> all;
    const auto storage = world.read_storage<ecs::ComponentTransformRelative>();
    // Starting one past the first container's root entity leaves out the root and every entity
    // made before it.
    for (std::uint32_t entity = containers_.front().root_entity().index + 1;
         entity < world.entities().count(); ++entity) {
        if (const auto* transform = storage->get(entity)) {
            all[entity] = transform->matrix;
        }
    }
    return all;
}

namespace events {

using namespace vornlib::event;

Event key(VirtualKeyCode key, ElementState state) {
    return {Event::Window{{WindowEvent::KeyboardInput{0, KeyboardInput{0, state, key}, false}}}};
}

Event mouse(MouseButton button, ElementState state) {
    return {Event::Window{{WindowEvent::MouseInput{0, state, button}}}};
}

}  // namespace events

}  // namespace guest_examples
