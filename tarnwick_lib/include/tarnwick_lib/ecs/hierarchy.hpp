#pragma once

// The parent/child relations of `ComponentParent`, kept as child lists so that the descendants of
// an entity can be walked parents first. The hierarchy is a resource brought up to date once per
// dispatch by "system_hierarchy"; in between it shows the links as that run saw them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tarnwick_lib/ecs/components.hpp"

namespace tarnwick_lib::ecs {

class Hierarchy {
  public:
    /// An entity reached by a walk, with the parent it was reached from.
    struct Link {
        std::uint32_t entity;
        std::uint32_t parent;
    };

    /// Changes whenever a link changes; no two hierarchies ever show the same version, so a walk
    /// remembered with it can be reused as long as it matches.
    std::uint64_t version() const { return version_; }

    /// The parent index of `child` as of the last update, if it has one.
    std::optional<std::uint32_t> parent(std::uint32_t child) const {
        if (child >= parent_of_.size() || parent_of_[child] == no_parent) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(parent_of_[child]);
    }
    /// The children of `parent` in no particular order.
    std::span<const std::uint32_t> children(std::uint32_t parent) const {
        return parent < children_.size() ? std::span<const std::uint32_t>{children_[parent]}
                                         : waiting_children(parent);
    }

    /// Replaces the contents of `out` with every entity whose parent chain leads to `root`, each
    /// after its parent; `root` itself is left out. A parent chain that loops back to `root` is
    /// cut there, and loops that never meet `root` are never entered, so every walk ends. `out`
    /// doubles as the walk's queue: no recursion, whatever the depth.
    void descendants(std::uint32_t root, std::vector<Link>& out) const;
    /// The same walk, also telling where each generation ends: `out[0, level_ends[0])` are the
    /// children of `root`, the next range their children, and so on.
    void descendants(std::uint32_t root, std::vector<Link>& out,
                     std::vector<std::size_t>& level_ends) const;

    /// Takes in the links of the entities named by `changes` as `parents` holds them now.
    /// `entity_count` is the number of entities in the world: a link to an index beyond it is kept
    /// aside until that entity exists.
    void update(const StorageOf<ComponentParent>& parents, std::span<const ComponentEvent> changes,
                std::uint64_t entity_count);

  private:
    static constexpr std::uint64_t no_parent = ~std::uint64_t{0};

    void link(std::uint32_t child, std::uint32_t parent);
    void unlink(std::uint32_t child);
    std::vector<std::uint32_t>& list_of(std::uint32_t parent);

    void bump_version();
    std::span<const std::uint32_t> waiting_children(std::uint32_t parent) const;

    std::uint64_t version_ = 0;
    std::vector<std::uint64_t> parent_of_;  // by child index, or no_parent
    std::vector<std::uint32_t> position_;   // by child index: its place in its parent's list
    std::vector<std::vector<std::uint32_t>> children_;  // by parent index, up to the count
    std::map<std::uint32_t, std::vector<std::uint32_t>> waiting_;  // parents not created yet
};

}  // namespace tarnwick_lib::ecs
