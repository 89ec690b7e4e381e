#pragma once

// The host's three systems and the set-up of the scene world.

#include <cstdint>
#include <optional>
#include <vector>

#include "tarnwick_lib/ecs/dispatcher.hpp"
#include "tarnwick_lib/ecs/hierarchy.hpp"

namespace tarnwick_lib::ecs {

/// Keeps the `Hierarchy` resource up to date from the change events of `ComponentParent`.
/// Setting it up registers that storage, its event reader and the resource.
class SystemHierarchy final : public System {
  public:
    void setup(World& world) override;
    void run(World& world) override;

  private:
    std::optional<EventChannel<ComponentEvent>::ReaderId> reader_;
};

/// Absolute transform = relative transform × the parent's absolute transform, for every descendant
/// of the world's root that has a relative transform, parents first. A parent without an absolute
/// transform (the root never has one) counts as the identity.
class SystemTransformInheritance final : public System {
  public:
    void setup(World& world) override;
    void run(World& world) override;

  private:
    // Kept between runs for their capacity.
    std::vector<Hierarchy::Link> order_;
    std::vector<std::size_t> level_ends_;
    std::vector<std::uint64_t> marks_;
    bool walked_ = false;
    std::uint64_t walked_version_ = 0;
    std::uint32_t walked_root_ = 0;

    void sort_by_index(std::size_t begin, std::size_t end, const Hierarchy& hierarchy);
};

/// Rebuilds `ResourceRenderList` from every entity with both an absolute transform and a model,
/// in ascending entity index. The list keeps its capacity, so a steady scene allocates nothing.
class SystemRender final : public System {
  public:
    void setup(World& world) override;
    void run(World& world) override;
};

/// Sets up a new scene world: the time resources at zero and an empty render list, the dispatcher
/// ("system_hierarchy", a barrier, "system_transform_inheritance", then `SystemRender` on the
/// calling thread) set up on the world, and the root entity as `ResourceRootEntity`.
Dispatcher set_up_world(World& world);

}  // namespace tarnwick_lib::ecs
