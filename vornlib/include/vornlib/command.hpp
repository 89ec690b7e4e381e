#pragma once

// What a Vorn asks of the host (commands) and what the host answers (responses), the output record
// of a Vorn, and the shared duration. Each type's text shape is declared beside it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brisolet_math/matrix.hpp"
#include "vornlib/codec.hpp"

namespace vornlib {

/// Whole seconds and the remaining nanoseconds (below 1,000,000,000).
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    friend bool operator==(const Duration&, const Duration&) = default;
};

/// Base64 text (standard alphabet, padding optional), travelling as the string alone.
struct Base64ByteSlice {
    std::string text;

    /// Consumes the text and returns the bytes it encodes. Text that is not base64 stops the
    /// program with "Invalid base64 byte slice. Was there an error during encoding?: " and the
    /// failure.
    std::vector<std::uint8_t> into_bytes() &&;

    friend bool operator==(const Base64ByteSlice&, const Base64ByteSlice&) = default;
};

// The alternatives of an enumeration are nested structs without default member initialisers: a
// nested struct with them is not default-constructible until its enclosing class is complete, which
// std::variant needs earlier. Construct them with `{...}` (the codec value-initialises them).

/// What a command asks. Entity and model handles are unsigned 64-bit numbers.
struct CommandKind {
    /// Imports a self-contained glTF 2.0 document into the calling Vorn's model list.
    struct ModelCreate {
        Base64ByteSlice data;
        friend bool operator==(const ModelCreate&, const ModelCreate&) = default;
    };
    /// Asks for the calling Vorn's root entity.
    struct EntityRootGet {
        friend bool operator==(const EntityRootGet&, const EntityRootGet&) = default;
    };
    /// Creates an entity without a parent.
    struct EntityCreate {
        friend bool operator==(const EntityCreate&, const EntityCreate&) = default;
    };
    /// Sets the entity's parent, or removes it.
    struct EntityParentSet {
        std::uint64_t entity;
        std::optional<std::uint64_t> parent_entity;
        friend bool operator==(const EntityParentSet&, const EntityParentSet&) = default;
    };
    /// Gives the entity one of the calling Vorn's models, or removes its model.
    struct EntityModelSet {
        std::uint64_t entity;
        std::optional<std::uint64_t> model;
        friend bool operator==(const EntityModelSet&, const EntityModelSet&) = default;
    };
    /// Sets the entity's transform relative to its parent, or removes it.
    struct EntityTransformSet {
        std::uint64_t entity;
        std::optional<brisolet_math::Mat4> transform;
        friend bool operator==(const EntityTransformSet&, const EntityTransformSet&) = default;
    };
    /// Asks for the current views of every medium.
    struct GetViewOrientation {
        friend bool operator==(const GetViewOrientation&, const GetViewOrientation&) = default;
    };
    /// Casts a ray from `origin` along `direction` (x, y, z) against the drawn scene.
    struct RayTrace {
        std::array<float, 3> origin;
        std::array<float, 3> direction;
        friend bool operator==(const RayTrace&, const RayTrace&) = default;
    };
    /// Ends the calling Vorn's current command loop; never answered.
    struct Exit {
        friend bool operator==(const Exit&, const Exit&) = default;
    };

    std::variant<ModelCreate, EntityRootGet, EntityCreate, EntityParentSet, EntityModelSet,
                 EntityTransformSet, GetViewOrientation, RayTrace, Exit>
        value;
    friend bool operator==(const CommandKind&, const CommandKind&) = default;
};

struct Command {
    /// Chosen by the Vorn; the response carries it back as `command_id`.
    std::uint64_t id = 0;
    CommandKind kind;
    friend bool operator==(const Command&, const Command&) = default;
};

/// A view's four field-of-view angles in radians.
struct ViewFov {
    float angle_left = 0;
    float angle_right = 0;
    float angle_up = 0;
    float angle_down = 0;
    friend bool operator==(const ViewFov&, const ViewFov&) = default;
};

struct View {
    /// From view space to scene space.
    brisolet_math::Mat4 pose;
    ViewFov fov;
    friend bool operator==(const View&, const View&) = default;
};

struct Intersection {
    /// origin + direction × distance_from_origin.
    std::array<float, 3> position{};
    /// In units of the length of the ray's direction.
    float distance_from_origin = 0;
    std::uint64_t entity = 0;
    friend bool operator==(const Intersection&, const Intersection&) = default;
};

/// The answer to a command; each command is answered by the variant of the same name.
struct CommandResponseKind {
    struct ModelCreate {
        std::uint64_t model;
        friend bool operator==(const ModelCreate&, const ModelCreate&) = default;
    };
    struct EntityRootGet {
        std::uint64_t root_entity;
        friend bool operator==(const EntityRootGet&, const EntityRootGet&) = default;
    };
    struct EntityCreate {
        std::uint64_t entity;
        friend bool operator==(const EntityCreate&, const EntityCreate&) = default;
    };
    struct EntityParentSet {
        std::optional<std::uint64_t> previous_parent_entity;
        friend bool operator==(const EntityParentSet&, const EntityParentSet&) = default;
    };
    struct EntityModelSet {
        /// Absent when the entity had no model or its model is not the calling Vorn's.
        std::optional<std::uint64_t> previous_model;
        friend bool operator==(const EntityModelSet&, const EntityModelSet&) = default;
    };
    struct EntityTransformSet {
        std::optional<brisolet_math::Mat4> previous_transform;
        friend bool operator==(const EntityTransformSet&, const EntityTransformSet&) = default;
    };
    struct GetViewOrientation {
        /// One entry per medium, headset media first; absent while a medium has no views yet.
        std::vector<std::optional<std::vector<View>>> views_per_medium;
        friend bool operator==(const GetViewOrientation&, const GetViewOrientation&) = default;
    };
    struct RayTrace {
        /// Absent when nothing is hit.
        std::optional<Intersection> closest_intersection;
        friend bool operator==(const RayTrace&, const RayTrace&) = default;
    };
    /// Never sent.
    struct Exit {
        friend bool operator==(const Exit&, const Exit&) = default;
    };

    std::variant<ModelCreate, EntityRootGet, EntityCreate, EntityParentSet, EntityModelSet,
                 EntityTransformSet, GetViewOrientation, RayTrace, Exit>
        value;
    friend bool operator==(const CommandResponseKind&, const CommandResponseKind&) = default;
};

struct CommandResponse {
    std::uint64_t command_id = 0;
    CommandResponseKind kind;
    friend bool operator==(const CommandResponse&, const CommandResponse&) = default;
};

/// A Vorn's standard output and standard error written since the previous flush, as bytes.
struct IO {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> err;
    friend bool operator==(const IO&, const IO&) = default;
};

}  // namespace vornlib

namespace vornlib::codec {

/// Four columns of four floats.
template <>
struct Describe<brisolet_math::Mat4> {
    static constexpr auto shape = wrapper<&brisolet_math::Mat4::columns>();
};

template <>
struct Describe<Duration> {
    static constexpr auto shape = record<Duration>("Duration", field<&Duration::secs>("secs"),
                                                   field<&Duration::nanos>("nanos"));
};

template <>
struct Describe<Base64ByteSlice> {
    static constexpr auto shape = wrapper<&Base64ByteSlice::text>();
};

template <>
struct Describe<CommandKind> {
    using K = CommandKind;
    static constexpr auto shape = enumeration<K>(
        "CommandKind",
        record_variant<K::ModelCreate>("ModelCreate", field<&K::ModelCreate::data>("data")),
        unit_variant<K::EntityRootGet>("EntityRootGet"),
        unit_variant<K::EntityCreate>("EntityCreate"),
        record_variant<K::EntityParentSet>(
            "EntityParentSet", field<&K::EntityParentSet::entity>("entity"),
            field<&K::EntityParentSet::parent_entity>("parent_entity")),
        record_variant<K::EntityModelSet>("EntityModelSet",
                                          field<&K::EntityModelSet::entity>("entity"),
                                          field<&K::EntityModelSet::model>("model")),
        record_variant<K::EntityTransformSet>(
            "EntityTransformSet", field<&K::EntityTransformSet::entity>("entity"),
            field<&K::EntityTransformSet::transform>("transform")),
        record_variant<K::GetViewOrientation>("GetViewOrientation"),
        record_variant<K::RayTrace>("RayTrace", field<&K::RayTrace::origin>("origin"),
                                    field<&K::RayTrace::direction>("direction")),
        unit_variant<K::Exit>("Exit"));
};

template <>
struct Describe<Command> {
    static constexpr auto shape =
        record<Command>("Command", field<&Command::id>("id"), field<&Command::kind>("kind"));
};

template <>
struct Describe<ViewFov> {
    static constexpr auto shape = record<ViewFov>(
        "ViewFov", field<&ViewFov::angle_left>("angle_left"),
        field<&ViewFov::angle_right>("angle_right"), field<&ViewFov::angle_up>("angle_up"),
        field<&ViewFov::angle_down>("angle_down"));
};

template <>
struct Describe<View> {
    static constexpr auto shape =
        record<View>("View", field<&View::pose>("pose"), field<&View::fov>("fov"));
};

template <>
struct Describe<Intersection> {
    static constexpr auto shape =
        record<Intersection>("Intersection", field<&Intersection::position>("position"),
                             field<&Intersection::distance_from_origin>("distance_from_origin"),
                             field<&Intersection::entity>("entity"));
};

template <>
struct Describe<CommandResponseKind> {
    using K = CommandResponseKind;
    static constexpr auto shape = enumeration<K>(
        "CommandResponseKind",
        record_variant<K::ModelCreate>("ModelCreate", field<&K::ModelCreate::model>("model")),
        record_variant<K::EntityRootGet>("EntityRootGet",
                                         field<&K::EntityRootGet::root_entity>("root_entity")),
        record_variant<K::EntityCreate>("EntityCreate", field<&K::EntityCreate::entity>("entity")),
        record_variant<K::EntityParentSet>(
            "EntityParentSet",
            field<&K::EntityParentSet::previous_parent_entity>("previous_parent_entity")),
        record_variant<K::EntityModelSet>(
            "EntityModelSet", field<&K::EntityModelSet::previous_model>("previous_model")),
        record_variant<K::EntityTransformSet>(
            "EntityTransformSet",
            field<&K::EntityTransformSet::previous_transform>("previous_transform")),
        record_variant<K::GetViewOrientation>(
            "GetViewOrientation",
            field<&K::GetViewOrientation::views_per_medium>("views_per_medium")),
        record_variant<K::RayTrace>(
            "RayTrace", field<&K::RayTrace::closest_intersection>("closest_intersection")),
        unit_variant<K::Exit>("Exit"));
};

template <>
struct Describe<CommandResponse> {
    static constexpr auto shape = record<CommandResponse>(
        "CommandResponse", field<&CommandResponse::command_id>("command_id"),
        field<&CommandResponse::kind>("kind"));
};

template <>
struct Describe<IO> {
    static constexpr auto shape = record<IO>("IO", field<&IO::out>("out"), field<&IO::err>("err"));
};

}  // namespace vornlib::codec
