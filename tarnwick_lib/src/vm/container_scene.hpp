#pragma once

// What a Vorn's entity commands do to the shared scene, and the relay of a Vorn's text output.
// Ids come from an untrusted Vorn: every one is bound by its low 32 bits, an index that names no
// entity never reaches a storage slot, and a model handle is looked up only within the Vorn's list.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "brisolet_math/matrix.hpp"
#include "tarnwick_lib/ecs/world.hpp"
#include "tarnwick_lib/vm/model_list.hpp"

namespace brisolet::model {
class Model;
}  // namespace brisolet::model

namespace tarnwick_lib::vm::detail {

using ModelHandle = std::shared_ptr<brisolet::model::Model>;

/// The entity that an id from a Vorn names: its low 32 bits as the index, paired with the
/// generation the world has for that index.
ecs::Entity bind_entity(const ecs::World& world, std::uint64_t id);

/// A Vorn's root entity: a new child of the world's root with the identity as its transform.
ecs::Entity create_vorn_root(ecs::World& world);

/// `EntityCreate`: a new entity with no components; answers its index.
std::uint64_t create_entity(ecs::World& world);

/// `EntityParentSet`: sets the parent (any index, even one that names no entity yet) or removes
/// it; answers the index of the parent replaced or removed.
std::optional<std::uint64_t> set_entity_parent(ecs::World& world, std::uint64_t entity,
                                               std::optional<std::uint64_t> parent);

/// `EntityModelSet`: sets the model of handle `model` from `models` or removes the model; answers
/// the handle of the model replaced or removed when it is one of `models`. A handle beyond
/// `models` names no model: the entity keeps what it has, a line on standard error names the
/// handle, and the answer is absent.
std::optional<std::uint64_t> set_entity_model(ecs::World& world, const ModelList& models,
                                              std::uint64_t entity,
                                              std::optional<std::uint64_t> model);

/// `EntityTransformSet`: sets or removes the relative transform; answers the one replaced or
/// removed.
std::optional<brisolet_math::Mat4> set_entity_transform(
    ecs::World& world, std::uint64_t entity, std::optional<brisolet_math::Mat4> transform);

/// Writes a Vorn's output bytes unchanged and flushes them: `out` to standard output, then `err` to
/// standard error. A stream that cannot take them stops the program.
void relay_output(std::span<const std::uint8_t> out, std::span<const std::uint8_t> err);

}  // namespace tarnwick_lib::vm::detail
