// The swarm: a thousand entities that share one model, every one of them moved in every frame,
// for measuring what the host spends per drawn instance.
//
// Its first command loop imports the cube once and makes the thousand entities, each with the
// cube as its model and a transform. From then on every update sets all thousand transforms: the
// cubes stand in a grid of 40 by 25 ahead of the view, each bobbing and turning in its own phase.

#include <array>
#include <cmath>

#include "example_models.h"
#include "program.hpp"

namespace example {

namespace {

// The frame benchmark builds variants: SWARM_ROWS 0 gives the empty scene it compares with, and
// SWARM_FRAME_REPORT_EVERY makes every so many updates print "Swarm: frame N" for counting frames.
#ifndef SWARM_ROWS
#define SWARM_ROWS 25
#endif

constexpr int columns = 40;
constexpr int rows = SWARM_ROWS;
constexpr int count = columns * rows;
constexpr float spacing = 0.5f;
constexpr Vec3 up{0, 1, 0};

Entity root;
Model cube;
std::array<Entity, count> cubes;

Mat4 cube_at(int i, double seconds) {
    const float phase = static_cast<float>(seconds) + 0.37f * static_cast<float>(i);
    const Vec3 place{(static_cast<float>(i % columns) - (columns - 1) / 2.0f) * spacing,
                     -1 + 0.25f * std::sin(2 * phase),
                     4 + static_cast<float>(i / columns) * spacing};
    return translation(place) * rotation(up, phase) * scaling(0.3f);
}

}  // namespace

void start(Host& host) {
    host.commands.get_root(root);
    host.commands.create_model(model_cube, cube);
    for (int i = 0; i < count; ++i) {
        host.commands.create_entity(cubes[i]);
        host.commands.set_parent(cubes[i], root);
        host.commands.set_model(cubes[i], cube);
        host.commands.set_transform(cubes[i], cube_at(i, 0));
    }
    host.commands.then([&host] {
        host.output.say("Swarm: %d cubes share one model; every frame moves them all.", count);
    });
}

void update(Host& host, double seconds) {
    for (int i = 0; i < count; ++i) {
        host.commands.set_transform(cubes[i], cube_at(i, seconds));
    }
#ifdef SWARM_FRAME_REPORT_EVERY
    static long frames = 0;
    if (++frames % SWARM_FRAME_REPORT_EVERY == 0) {
        host.output.say("Swarm: frame %ld", frames);
    }
#endif
}

void event(Host&, const json::Value&) {}

}  // namespace example
