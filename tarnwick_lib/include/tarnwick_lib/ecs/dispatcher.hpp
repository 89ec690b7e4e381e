#pragma once

// Runs systems over the world in stages. The systems of one stage run side by side on the
// dispatcher's worker pool; a barrier ends a stage. Thread-local systems run last, on the thread
// that called `dispatch`, which waits for the pool throughout.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick_lib/ecs/world.hpp"

namespace tarnwick_lib::ecs {

/// A system: plain code over the storages and resources it fetches from the world.
class System {
  public:
    virtual ~System() = default;
    /// Registers every storage and resource it needs that the world does not have yet.
    virtual void setup(World& world) { (void)world; }
    virtual void run(World& world) = 0;
};

class Dispatcher {
  public:
    Dispatcher(Dispatcher&&) noexcept;
    Dispatcher& operator=(Dispatcher&&) noexcept;
    ~Dispatcher();

    /// Lets every system register what it needs, in the order they were added.
    void setup(World& world);
    /// Runs every stage in order, then the thread-local systems; returns when all are done.
    void dispatch(World& world);

    /// The registered names of the pool's systems, stage by stage.
    std::vector<std::vector<std::string>> stage_names() const;

  private:
    friend class DispatcherBuilder;
    struct Named {
        std::string name;
        std::unique_ptr<System> system;
    };
    struct Pool;

    Dispatcher();

    std::vector<std::vector<Named>> stages_;
    std::vector<std::unique_ptr<System>> thread_local_;
    std::unique_ptr<Pool> pool_;
};

class DispatcherBuilder {
  public:
    /// Adds `system` to the current stage under `name`, which must be unique.
    DispatcherBuilder& with(std::unique_ptr<System> system, std::string_view name);
    /// Starts a new stage: nothing after it runs before everything before it is done.
    DispatcherBuilder& with_barrier();
    /// Adds a system that runs on the dispatching thread after every stage.
    DispatcherBuilder& with_thread_local(std::unique_ptr<System> system);
    Dispatcher build();

  private:
    std::vector<std::vector<Dispatcher::Named>> stages_{1};
    std::vector<std::unique_ptr<System>> thread_local_;
};

}  // namespace tarnwick_lib::ecs
