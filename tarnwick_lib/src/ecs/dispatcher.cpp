/*
 * Runs systems in stages made by DispatcherBuilder. The systems of a stage run together as tasks
 * in a TBB arena, the stages run one after another, and the thread-local systems run last on the
 * calling thread. The builder appends each system to its last stage, and a barrier opens a new
 * stage. build moves the stages out and leaves the builder with one empty stage, ready for reuse.
 * setup calls each system's setup in the same order that dispatch runs them.
 */
#include "tarnwick_lib/ecs/dispatcher.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "fatal/stop.hpp"

namespace tarnwick_lib::ecs {

struct Dispatcher::Pool {
    tbb::task_arena arena;  // the library's default size: one slot per hardware thread
};

Dispatcher::Dispatcher() : pool_(std::make_unique<Pool>()) {}
Dispatcher::Dispatcher(Dispatcher&&) noexcept = default;
Dispatcher& Dispatcher::operator=(Dispatcher&&) noexcept = default;
Dispatcher::~Dispatcher() = default;

void Dispatcher::setup(World& world) {
    for (auto& stage : stages_) {
        for (auto& named : stage) {
            named.system->setup(world);
        }
    }
    for (auto& system : thread_local_) {
        system->setup(world);
    }
}

void Dispatcher::dispatch(World& world) {
    // The calling thread joins the arena as one of its slots rather than idling while it waits;
    // what a system spreads out with the library's algorithms runs on the arena's workers.
    pool_->arena.execute([&] {
        for (auto& stage : stages_) {
            // A lone system runs directly, with no task group, but still inside the arena, so its
            // parallel algorithms use the arena's workers.
            if (stage.size() == 1) {
                stage.front().system->run(world);
                continue;
            }
            tbb::task_group group;
            for (auto& named : stage) {
                System& system = *named.system;
                group.run([&system, &world] { system.run(world); });
            }
            // This wait is the barrier: no system of the next stage starts until every system of
            // this stage has returned.
            group.wait();
        }
    });
    // Thread-local systems run outside the arena, on the calling thread, after every stage has
    // finished.
    for (auto& system : thread_local_) {
        system->run(world);
    }
}

std::vector<std::vector<std::string>> Dispatcher::stage_names() const {
    std::vector<std::vector<std::string>> names;
    for (const auto& stage : stages_) {
        auto& list = names.emplace_back();
        for (const auto& named : stage) {
            list.push_back(named.name);
        }
    }
    return names;
}

DispatcherBuilder& DispatcherBuilder::with(std::unique_ptr<System> system, std::string_view name) {
    // Names are unique across all stages, not just the current one; a duplicate stops the program.
    for (const auto& stage : stages_) {
        for (const auto& named : stage) {
            if (named.name == name) {
                fatal::stop("A system named \"" + std::string(name) + "\" was added twice.");
            }
        }
    }
    // Appends to the current last stage. build always leaves one stage behind, so back() has an
    // element to refer to.
    stages_.back().push_back(Dispatcher::Named{std::string(name), std::move(system)});
    return *this;
}

DispatcherBuilder& DispatcherBuilder::with_barrier() {
    // A barrier after an empty stage does nothing, so consecutive barriers never produce empty
    // stages in the middle.
    if (!stages_.back().empty()) {
        stages_.emplace_back();
    }
    return *this;
}

DispatcherBuilder& DispatcherBuilder::with_thread_local(std::unique_ptr<System> system) {
    thread_local_.push_back(std::move(system));
    return *this;
}

Dispatcher DispatcherBuilder::build() {
    Dispatcher dispatcher;
    // A final barrier leaves an empty last stage, which is dropped here so it never reaches
    // dispatch or stage_names.
    if (stages_.back().empty()) {
        stages_.pop_back();
    }
    dispatcher.stages_ = std::move(stages_);
    dispatcher.thread_local_ = std::move(thread_local_);
    // The moved-from vectors are in a valid but unspecified state, so they are cleared and the
    // single empty stage is restored for the next build.
    stages_.clear();
    stages_.emplace_back();
    return dispatcher;
}

}  // namespace tarnwick_lib::ecs
