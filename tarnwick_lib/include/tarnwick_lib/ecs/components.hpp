#pragma once

// The components and resources of the scene that all Vorns share.

#include <cstdint>
#include <memory>
#include <vector>

#include "brisolet_math/matrix.hpp"
#include "tarnwick_lib/ecs/entity.hpp"
#include "tarnwick_lib/ecs/storage.hpp"

namespace brisolet::model {
class Model;
}  // namespace brisolet::model

namespace tarnwick_lib::ecs {

/// The entity's parent in the scene tree. Few entities have one compared with the index range, and
/// the hierarchy follows its changes.
struct ComponentParent {
    using Storage = FlaggedStorage<DenseVecStorage<ComponentParent>>;
    Entity entity;

    friend constexpr bool operator==(const ComponentParent&, const ComponentParent&) = default;
};

/// The transform relative to the parent.
struct alignas(64) ComponentTransformRelative {
    using Storage = FlaggedStorage<VecStorage<ComponentTransformRelative>>;
    brisolet_math::Mat4 matrix;

    friend constexpr bool operator==(const ComponentTransformRelative&,
                                     const ComponentTransformRelative&) = default;
};

/// The world transform; written only by transform inheritance and never removed.
struct alignas(64) ComponentTransformAbsolute {
    using Storage = VecStorage<ComponentTransformAbsolute>;
    brisolet_math::Mat4 matrix;

    friend constexpr bool operator==(const ComponentTransformAbsolute&,
                                     const ComponentTransformAbsolute&) = default;
};

/// The model drawn at the entity's world transform; shared with the Vorn's model list and the
/// render list.
struct ComponentModel {
    using Storage = VecStorage<ComponentModel>;
    std::shared_ptr<brisolet::model::Model> model;

    friend bool operator==(const ComponentModel&, const ComponentModel&) = default;
};

/// Whole seconds plus the nanoseconds below one second.
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

/// Time since the frame clock started.
struct ResourceTimeElapsed {
    Duration value;
};

/// Time since the previous frame began.
struct ResourceTimeDelta {
    Duration value;
};

/// One drawable entity as the last dispatch saw it. The entry keeps its model alive until the list
/// is next rebuilt.
struct RenderListEntry {
    std::uint32_t entity = 0;
    brisolet_math::Mat4 transform;
    std::shared_ptr<brisolet::model::Model> model;
};

/// What the render routine draws and ray casts hit, in ascending entity index.
struct ResourceRenderList {
    std::vector<RenderListEntry> entries;
};

/// The world's root entity: the parent of every Vorn's root entity.
struct ResourceRootEntity {
    Entity entity;
};

}  // namespace tarnwick_lib::ecs
