/*
 * Keeps a parent-to-children index of entities, built from ComponentParent change events, and
 * walks it breadth first. update grows the per-entity arrays to the entity count and then moves
 * each changed entity from its old parent's list to its new one. Children whose parent index lies
 * beyond the arrays wait in a side map until the arrays grow to cover that parent. Each child's
 * position in its parent's list lets a removal be made by a swap instead of a search. Every change
 * draws a fresh version, so readers can tell whether the links have moved.
 */
#include "tarnwick_lib/ecs/hierarchy.hpp"

#include <atomic>
#include <utility>

namespace tarnwick_lib::ecs {

void Hierarchy::bump_version() {
    // The counter is shared by all Hierarchy objects. fetch_add gives each call a distinct value
    // even across threads, and the +1 means a bumped version is never 0.
    static std::atomic<std::uint64_t> last_version{0};
    version_ = last_version.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::span<const std::uint32_t> Hierarchy::waiting_children(std::uint32_t parent) const {
    const auto it = waiting_.find(parent);
    return it == waiting_.end() ? std::span<const std::uint32_t>{} : it->second;
}

void Hierarchy::descendants(std::uint32_t root, std::vector<Link>& out) const {
    // Here level_ends is only scratch space; callers that need the generation bounds use the other
    // overload.
    std::vector<std::size_t> level_ends;
    descendants(root, out, level_ends);
}

void Hierarchy::descendants(std::uint32_t root, std::vector<Link>& out,
                            std::vector<std::size_t>& level_ends) const {
    out.clear();
    level_ends.clear();
    // Every entity sits in exactly one child list, so only the root can be met twice: by a chain
    // that loops back to it.
    const auto enqueue_children = [&](std::uint32_t parent) {
        for (const std::uint32_t child : children(parent)) {
            if (child != root) {
                out.push_back(Link{child, parent});
            }
        }
    };
    enqueue_children(root);
    // Walks the tree one generation at a time and records in level_ends where each generation ends
    // in out. Example: if the root has children A and B, and A has child C, then out becomes A, B,
    // C and level_ends becomes 2, 3.
    for (std::size_t next = 0; next < out.size();) {
        const std::size_t level_end = out.size();
        level_ends.push_back(level_end);
        for (; next < level_end; ++next) {
            enqueue_children(out[next].entity);
        }
    }
}

void Hierarchy::update(const StorageOf<ComponentParent>& parents,
                       std::span<const ComponentEvent> changes, std::uint64_t entity_count) {
    // The arrays only ever grow. waiting_ is ordered by parent index, so the loop moves lists in
    // from the smallest key up and stops at the first key still beyond the new size.
    if (entity_count > children_.size()) {
        const auto count = static_cast<std::size_t>(entity_count);
        parent_of_.resize(count, no_parent);
        position_.resize(count, 0);
        children_.resize(count);
        while (!waiting_.empty() && waiting_.begin()->first < count) {
            auto node = waiting_.extract(waiting_.begin());
            children_[node.key()] = std::move(node.mapped());
            // Each list moved into children_ counts as a change to the links.
            bump_version();
        }
    }
    // Several events for one entity collapse: only the link it has now counts.
    for (const ComponentEvent& change : changes) {
        const std::uint32_t child = change.index;
        if (child >= parent_of_.size()) {
            continue;  // only live entities carry components
        }
        const ComponentParent* now = parents.get(child);
        // A removed component gives no_parent as the wanted value, so removing a parent and
        // re-parenting both go through unlink.
        const std::uint64_t wanted = now != nullptr ? now->entity.index : no_parent;
        if (parent_of_[child] == wanted) {
            continue;
        }
        bump_version();
        // The old link is undone before the new one is made, so a child sits in at most one list.
        if (parent_of_[child] != no_parent) {
            unlink(child);
        }
        if (now != nullptr) {
            link(child, now->entity.index);
        }
    }
}

std::vector<std::uint32_t>& Hierarchy::list_of(std::uint32_t parent) {
    // A parent that is not yet covered by the arrays gets its list in waiting_; operator[] creates
    // that list on first use.
    return parent < children_.size() ? children_[parent] : waiting_[parent];
}

void Hierarchy::link(std::uint32_t child, std::uint32_t parent) {
    auto& list = list_of(parent);
    parent_of_[child] = parent;
    // The child's slot is recorded so that unlink can find it without searching the list.
    position_[child] = static_cast<std::uint32_t>(list.size());
    list.push_back(child);
}

void Hierarchy::unlink(std::uint32_t child) {
    const auto parent = static_cast<std::uint32_t>(std::exchange(parent_of_[child], no_parent));
    auto& list = list_of(parent);
    // Swap-remove: the last child fills the hole. Example: for the list [4, 7, 9], removing 4 at
    // position 0 moves 9 into slot 0, sets position_[9] to 0, and leaves [9, 7]. If the removed
    // child is itself last, it overwrites its own slot before the pop.
    const std::uint32_t hole = position_[child];
    const std::uint32_t moved = list.back();
    list[hole] = moved;
    position_[moved] = hole;
    list.pop_back();
    // Empty waiting lists are erased, so waiting_ keeps only parents that still have children.
    // Lists in children_ stay in place even when they are empty.
    if (list.empty() && parent >= children_.size()) {
        waiting_.erase(parent);
    }
}

}  // namespace tarnwick_lib::ecs
