// The soak: a scene that keeps changing for a long run, for watching the host's memory and the
// validation layers over many thousand frames (scripts/soak.sh runs it).
//
// Four hubs circle ahead of the view. Every `spawn_period` frames a group appears under one hub and
// leaves appear under groups, and some of them change parents: a group (with its leaves, a whole
// subtree) moves to another hub, and leaves move to other groups. Every `model_period` frames one
// of the example models is imported again and given to new leaves. Every frame moves the hubs and,
// in turn, `moved_per_frame` of the other entities. Once there are `live_groups` groups or
// `live_leaves` leaves, each new one retires the oldest of its kind: it loses its model and its
// parent and is never used again, so that after the first tenth of the run the drawn scene keeps
// its size while entities and models keep being added (the host keeps every one of them). After
// `soak_frames` frames the Vorn prints a summary line and ends the program with proc_exit(0).
//
// Parents are always one level up (root, hub, group, leaf), so no change of parent can close a
// cycle.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>

#include <wasi/api.h>

#include "example_models.h"
#include "program.hpp"

#ifndef SOAK_FRAMES
#define SOAK_FRAMES 20000
#endif

namespace example {

namespace {

constexpr long soak_frames = SOAK_FRAMES;
constexpr long spawn_period = 40;
constexpr long model_period = 400;
constexpr long progress_period = 500;
constexpr std::size_t moved_per_frame = 96;
constexpr std::size_t live_groups = 48;
constexpr std::size_t live_leaves = 128;
constexpr int hub_count = 4;
constexpr Vec3 centre{0, 0, 8};
constexpr Vec3 up{0, 1, 0};

constexpr std::array<const char*, 5> model_texts{model_cube, model_floor, model_pyramid,
                                                 model_crystal, model_spaceship};

/// An entity other than a hub, with where it stands under its parent.
struct Node {
    Entity entity;
    Vec3 offset;
    float phase = 0;
};

/// Nodes of one kind, the newest `live` of them in use. Retired nodes stay, since the commands
/// that name them hold references to them.
struct Nodes {
    std::deque<Node> all;
    std::size_t first_live = 0;

    std::size_t live_count() const { return all.size() - first_live; }
    Node& live(std::size_t i) { return all[first_live + i]; }
};

struct Soak {
    Entity root;
    std::array<Entity, hub_count> hubs;
    // Deques: commands hold references to their entities and models until they are sent.
    Nodes groups;
    Nodes leaves;
    std::deque<Model> models;
    std::size_t models_loaded = 0;
    long reparentings = 0;
    long retired = 0;
    long frame = 0;
    std::size_t next_moved = 0;
    std::uint32_t random_state = 12345;
};

Soak soak;

/// A small deterministic generator: the same run every time.
std::uint32_t random_below(std::uint32_t bound) {
    soak.random_state = soak.random_state * 1664525u + 1013904223u;
    return (soak.random_state >> 8) % bound;
}

float random_unit() {
    return static_cast<float>(random_below(1 << 16)) / (1 << 16);
}

Vec3 random_offset(float reach) {
    return {(random_unit() - 0.5f) * reach, (random_unit() - 0.5f) * reach,
            (random_unit() - 0.5f) * reach};
}

Mat4 hub_at(int hub, double seconds) {
    const float angle = 0.4f * static_cast<float>(seconds) + 1.5708f * static_cast<float>(hub);
    const Vec3 place =
        centre + Vec3{3 * std::cos(angle), 0.5f * std::sin(2 * angle), 3 * std::sin(angle)};
    return translation(place) * rotation(up, angle);
}

Mat4 node_at(const Node& node, double seconds, float scale) {
    const float phase = node.phase + static_cast<float>(seconds);
    return translation(node.offset + Vec3{0, 0.2f * std::sin(phase), 0}) * rotation(up, phase) *
           scaling(scale);
}

/// A new node under `parent`; the oldest live one retires when there are `live` already.
void add_node(Host& host, Nodes& nodes, std::size_t live, const Entity& parent, const Model& model,
              float reach) {
    if (nodes.live_count() == live) {
        const Entity& retired = nodes.live(0).entity;
        host.commands.remove_model(retired);
        host.commands.remove_parent(retired);
        ++nodes.first_live;
        ++soak.retired;
    }
    Node& node = nodes.all.emplace_back();
    node.offset = random_offset(reach);
    node.phase = 6.2832f * random_unit();
    host.commands.create_entity(node.entity);
    host.commands.set_parent(node.entity, parent);
    host.commands.set_model(node.entity, model);
}

const Model& some_model() {
    return soak.models[random_below(static_cast<std::uint32_t>(soak.models.size()))];
}

void load_model(Host& host) {
    const char* text = model_texts[soak.models.size() % model_texts.size()];
    Model& model = soak.models.emplace_back();
    host.commands.create_model(text, model);
    host.commands.then([] { ++soak.models_loaded; });
}

/// New entities and new parents for some of the old ones.
void spawn_and_reparent(Host& host) {
    const Entity& hub = soak.hubs[random_below(hub_count)];
    add_node(host, soak.groups, live_groups, hub, some_model(), 1.5f);
    const auto group_count = static_cast<std::uint32_t>(soak.groups.live_count());
    for (int i = 0; i < 2; ++i) {
        add_node(host, soak.leaves, live_leaves, soak.groups.live(random_below(group_count)).entity,
                 some_model(), 0.8f);
    }
    // A whole subtree moves to another hub...
    host.commands.set_parent(soak.groups.live(random_below(group_count)).entity,
                             soak.hubs[random_below(hub_count)]);
    // ...and single leaves to other groups.
    const auto leaf_count = static_cast<std::uint32_t>(soak.leaves.live_count());
    for (int i = 0; i < 2; ++i) {
        host.commands.set_parent(soak.leaves.live(random_below(leaf_count)).entity,
                                 soak.groups.live(random_below(group_count)).entity);
    }
    soak.reparentings += 3;
}

/// The hubs, then the next few of the groups and leaves in turn.
void move(Host& host, double seconds) {
    for (int hub = 0; hub < hub_count; ++hub) {
        host.commands.set_transform(soak.hubs[hub], hub_at(hub, seconds));
    }
    const std::size_t groups = soak.groups.live_count();
    const std::size_t total = groups + soak.leaves.live_count();
    const std::size_t moved = total < moved_per_frame ? total : moved_per_frame;
    for (std::size_t i = 0; i < moved; ++i) {
        const std::size_t at = soak.next_moved++ % total;
        if (at < groups) {
            const Node& group = soak.groups.live(at);
            host.commands.set_transform(group.entity, node_at(group, seconds, 0.4f));
        } else {
            const Node& leaf = soak.leaves.live(at - groups);
            host.commands.set_transform(leaf.entity, node_at(leaf, seconds, 0.25f));
        }
    }
}

std::size_t entity_count() {
    return hub_count + soak.groups.all.size() + soak.leaves.all.size();
}

}  // namespace

void start(Host& host) {
    host.commands.get_root(soak.root);
    for (Entity& hub : soak.hubs) {
        host.commands.create_entity(hub);
        host.commands.set_parent(hub, soak.root);
    }
    load_model(host);
    host.commands.then([&host] {
        host.output.say(
            "Soak: %ld frames; a group and two leaves every %ld frames, a model every %ld; at "
            "most %zu groups and %zu leaves in use.",
            soak_frames, spawn_period, model_period, live_groups, live_leaves);
    });
}

void update(Host& host, double seconds) {
    ++soak.frame;
    if (soak.frame > soak_frames) {
        // The commands of the last frame have all been answered: the scene is complete.
        std::printf(
            "Soak done: %ld frames, %zu entities, %zu models loaded, %ld re-parentings, %ld "
            "retired.\n",
            soak_frames, entity_count(), soak.models_loaded, soak.reparentings, soak.retired);
        std::fflush(stdout);
        __wasi_proc_exit(0);
    }
    if (soak.frame % model_period == 0) {
        load_model(host);
        Model& model = soak.models.back();
        const auto group_count = static_cast<std::uint32_t>(soak.groups.live_count());
        for (int i = 0; i < 2 && group_count > 0; ++i) {
            add_node(host, soak.leaves, live_leaves,
                     soak.groups.live(random_below(group_count)).entity, model, 0.8f);
        }
    }
    if (soak.frame % spawn_period == 1) {
        spawn_and_reparent(host);
    }
    move(host, seconds);
    if (soak.frame % progress_period == 0) {
        host.output.say("Soak frame %ld: %zu entities, %zu models loaded.", soak.frame,
                        entity_count(), soak.models_loaded);
    }
}

void event(Host&, const json::Value&) {}

}  // namespace example
