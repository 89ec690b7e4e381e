#pragma once

// The commands a Vorn has for the host, queued until the host asks for them. The host asks for
// one command at a time and answers it before it asks for the next, so a command may name what
// the answers to earlier commands brought: each command's text is written only when the host
// asks for it. Entities and models are therefore passed by reference and must outlive the
// commands that name them.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "geometry.hpp"
#include "json_reader.hpp"

namespace example {

/// An entity as the host numbers it; known once the command that made it is answered.
struct Entity {
    std::uint64_t id = 0;
};

/// A model of this Vorn as the host numbers it; known once its ModelCreate is answered.
struct Model {
    std::uint64_t handle = 0;
};

class Commands {
  public:
    /// Writes the content of a command's kind (nothing for the kinds without content).
    using Content = std::function<void(std::string& out)>;
    /// Gets the content of the answer's kind (the answer of the same name as the command).
    using Answer = std::function<void(const json::Value& content)>;

    /// Queues a command of the kind `name`. Without `content` it is written as the name alone.
    void push(const char* name, Content content = {}, Answer answer = {});
    /// Calls `done` once the last command queued so far is answered.
    void then(std::function<void()> done);

    void get_root(Entity& root);
    /// Imports the GLB or glTF document whose base64 text is `base64` (which must outlive the
    /// command).
    void create_model(const char* base64, Model& model);
    void create_entity(Entity& entity);
    void set_parent(const Entity& entity, const Entity& parent);
    /// Takes `entity` out of the scene's tree: it is no longer drawn, nor are its descendants.
    void remove_parent(const Entity& entity);
    void set_model(const Entity& entity, const Model& model);
    void remove_model(const Entity& entity);
    /// Sets `entity`'s transform relative to its parent. The host places an entity at its
    /// transform applied after its parent's placement: a child's transform acts in the scene's
    /// frame, a parent's transform on the child's model first.
    void set_transform(const Entity& entity, const Mat4& transform);
    /// Asks for the views of every medium; `views` gets the list of them.
    void get_views(std::function<void(const json::Value& views_per_medium)> views);
    /// Casts a ray; `hit` gets the closest intersection, or null when nothing is hit.
    void ray_trace(Vec3 origin, Vec3 direction,
                   std::function<void(const json::Value& closest_intersection)> hit);

    /// The next command's text for the host, or "null" when there is none.
    std::string_view next();
    /// Takes the host's answer (the argument text of receive_command_response) to the command
    /// sent last; false when it is not the answer expected.
    bool answer(std::string_view text);

  private:
    struct Pending {
        const char* name;
        Content content;
        Answer answer;
    };

    std::deque<Pending> queue_;
    std::optional<Pending> sent_;
    std::uint64_t sent_id_ = 0;
    std::string text_;
};

}  // namespace example
