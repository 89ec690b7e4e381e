#pragma once

#include <cstdint>

namespace tarnwick_lib::ecs {

/// A handle to one entity of the world: the index names its slot in every storage, the generation
/// (never zero) tells incarnations of a slot apart.
struct Entity {
    std::uint32_t index = 0;
    std::int32_t generation = 1;

    friend constexpr bool operator==(const Entity&, const Entity&) = default;
};

/// The entity allocator. The host never deletes an entity, so slots are never recycled: indices go
/// out from 0 in creation order and every entity keeps the first generation for good.
class Entities {
  public:
    /// The generation of every entity; a slot would only move past it if it were freed.
    static constexpr std::int32_t first_generation = 1;

    /// Hands out the lowest index no entity has used yet. Running out of the 2^32 indices stops the
    /// program: wrapping around would alias the newest entity with the world's root.
    Entity create();

    /// Whether `entity` names a created entity of its current generation.
    bool is_alive(Entity entity) const {
        return entity.index < count_ && entity.generation == first_generation;
    }

    /// The entity that `index` names now. An index that was not handed out yet is paired with the
    /// generation it will get, so a link to it holds once the entity exists.
    Entity entity(std::uint32_t index) const { return Entity{index, first_generation}; }

    /// How many entities exist; every index below it is alive.
    std::uint64_t count() const { return count_; }

  private:
    std::uint64_t count_ = 0;
};

}  // namespace tarnwick_lib::ecs
