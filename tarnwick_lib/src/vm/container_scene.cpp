/*
 * Carries out a Vorn's entity commands on the shared ECS world and relays the Vorn's captured text
 * output to the host's streams. Each command first turns the incoming 64-bit id into an entity of
 * the world with bind_entity. It then inserts a component through insert_or_stop, which ends the
 * program if storage refuses the component, or removes one. It answers with what the entity held
 * before, turned back into the index or handle the Vorn uses. Output relay locks each standard
 * stream around its write and flush, so other threads' stdio calls on that stream cannot
 * interleave with it.
 */
#include "vm/container_scene.hpp"

#include <cstdio>
#include <string>

#include "fatal/stop.hpp"
#include "tarnwick_lib/ecs/components.hpp"

namespace tarnwick_lib::vm::detail {

namespace {

constexpr const char* insert_failed = "An error occurred while inserting a component into storage.";

// Inserts value and returns the component it displaced, if any; a failed insert stops the program,
// so callers only ever see the previous component or nothing.
template <typename C>
std::optional<C> insert_or_stop(ecs::World& world, ecs::Entity entity, C value) {
    auto result = world.insert(entity, std::move(value));
    if (!result) {
        fatal::stop(insert_failed);
    }
    return std::move(result.replaced);
}

// An empty span returns before the stream is locked or checked. Otherwise the bytes are written
// and flushed under the stream's lock, and a short write, a failed flush or a set error flag stops
// the program with failure.
void write_locked(std::FILE* stream, std::span<const std::uint8_t> bytes, const char* failure) {
    if (bytes.empty()) {
        return;
    }
    flockfile(stream);
    // Clears any error flag left by earlier writes, so the ferror check below reflects only this
    // write.
    clearerr(stream);
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Flushed at once, so that a failing stream is reported now rather than never.
    const bool failed =
        written != bytes.size() || std::fflush(stream) != 0 || std::ferror(stream) != 0;
    funlockfile(stream);
    if (failed) {
        fatal::stop(failure);
    }
}

}  // namespace

ecs::Entity bind_entity(const ecs::World& world, std::uint64_t id) {
    // Only the low 32 bits are kept: id 4294967301 binds index 5, with whatever generation the
    // world holds for index 5.
    return world.entities().entity(static_cast<std::uint32_t>(id));
}

ecs::Entity create_vorn_root(ecs::World& world) {
    // The world must already hold a ResourceRootEntity resource, since its entity is read without
    // a check.
    const ecs::Entity world_root = world.read_resource<ecs::ResourceRootEntity>()->entity;
    const ecs::Entity root = world.create_entity();
    insert_or_stop(world, root, ecs::ComponentParent{world_root});
    insert_or_stop(world, root, ecs::ComponentTransformRelative{brisolet_math::Mat4::identity()});
    return root;
}

std::uint64_t create_entity(ecs::World& world) {
    // Only the index reaches the Vorn; later commands recover the generation through bind_entity.
    return world.create_entity().index;
}

std::optional<std::uint64_t> set_entity_parent(ecs::World& world, std::uint64_t entity,
                                               std::optional<std::uint64_t> parent) {
    const ecs::Entity bound = bind_entity(world, entity);
    // Both branches yield the ComponentParent the entity had before, or nothing when it had none.
    std::optional<ecs::ComponentParent> previous =
        parent ? insert_or_stop(world, bound, ecs::ComponentParent{bind_entity(world, *parent)})
               : world.remove<ecs::ComponentParent>(bound);
    if (!previous) {
        return std::nullopt;
    }
    return previous->entity.index;
}

std::optional<std::uint64_t> set_entity_model(ecs::World& world, const ModelList& models,
                                              std::uint64_t entity,
                                              std::optional<std::uint64_t> model) {
    const ecs::Entity bound = bind_entity(world, entity);
    std::optional<ecs::ComponentModel> previous;
    if (model) {
        // Handles are positions in models: with three models, handles 0 to 2 are accepted and 3 is
        // rejected here, before the entity is touched.
        if (*model >= models.size()) {
            std::fprintf(stderr,
                         "Model #%llu does not exist; the model of entity %u is left unchanged.\n",
                         static_cast<unsigned long long>(*model), bound.index);
            return std::nullopt;
        }
        previous = insert_or_stop(world, bound, ecs::ComponentModel{models[*model]});
    } else {
        previous = world.remove<ecs::ComponentModel>(bound);
    }
    if (!previous) {
        return std::nullopt;
    }
    // The previous model is mapped back by pointer identity, so a model that is not in this list
    // gives no answer even though it was replaced or removed.
    return models.handle_of(previous->model.get());
}

std::optional<brisolet_math::Mat4> set_entity_transform(
    ecs::World& world, std::uint64_t entity, std::optional<brisolet_math::Mat4> transform) {
    const ecs::Entity bound = bind_entity(world, entity);
    const std::optional<ecs::ComponentTransformRelative> previous =
        transform ? insert_or_stop(world, bound, ecs::ComponentTransformRelative{*transform})
                  : world.remove<ecs::ComponentTransformRelative>(bound);
    if (!previous) {
        return std::nullopt;
    }
    return previous->matrix;
}

void relay_output(std::span<const std::uint8_t> out, std::span<const std::uint8_t> err) {
    // stdout is written first; a stop there means err is never written.
    write_locked(stdout, out, "Could not redirect the module's stdout to the host stdout.");
    write_locked(stderr, err, "Could not redirect the module's stderr to the host stderr.");
}

}  // namespace tarnwick_lib::vm::detail
