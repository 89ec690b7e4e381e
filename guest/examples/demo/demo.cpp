// The demo: a small scene built from the models the Vorn carries, animated every frame, and
// changed by keys and the mouse.
//
// On a tiled floor, six orange cubes ride a turntable around a glass crystal while a spaceship
// circles above with a small satellite. P stops and restarts the turntable, Up and Down change its
// speed. The left mouse button casts a ray from the window's view along its direction (the centre
// of the window, where mouse-look aims): a red pin marks the point hit, and the cube, crystal,
// ship or satellite hit rises (or sinks back when hit again).
//
// The host places an entity at its own transform applied after its parent's placement. The cubes
// and the satellite are children of one "spinner" entity whose transform turns a model about its
// own centre: that one transform, set once a frame, spins all of them alike, while each child's
// transform carries it to its place on the turntable or beside the ship.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "example_models.h"
#include "program.hpp"

namespace example {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
/// The middle of the floor: ahead of and below the view when the host starts (its camera stands at
/// the origin and looks along +Z).
constexpr Vec3 centre{0, -1.5f, 7};
constexpr Vec3 up{0, 1, 0};
constexpr int cube_count = 6;
constexpr float turntable_radius = 2.5f;
constexpr float turntable_height = 1.5f;
constexpr float lift_height = 1;

/// Something a ray can lift: it rises to `lift_height` above its place and back.
struct Body {
    explicit Body(const char* body_name) : name(body_name) {}

    const char* name;
    Entity entity;
    bool lifted = false;
    float lift = 0;
};

struct Scene {
    Model cube, floor, pyramid, crystal, spaceship;
    Entity root, floor_entity, spinner, pin;
    std::array<Body, cube_count + 3> bodies{Body("cube 1"),  Body("cube 2"),    Body("cube 3"),
                                            Body("cube 4"),  Body("cube 5"),    Body("cube 6"),
                                            Body("crystal"), Body("spaceship"), Body("satellite")};
    Body& crystal_body() { return bodies[cube_count]; }
    Body& ship_body() { return bodies[cube_count + 1]; }
    Body& satellite_body() { return bodies[cube_count + 2]; }

    // The turntable: its angle advances by `speed` radians a second unless it is stopped.
    float turntable_angle = 0;
    float speed = 0.5f;
    bool stopped = false;
    double last_seconds = -1;

    bool pin_shown = false;
    Vec3 pinned;

    // Keys held down: a key acts when it goes down, not again while the system repeats it.
    bool held_p = false, held_up = false, held_down = false;
};

Scene scene;

void add(Host& host, Entity& entity, const Entity& parent, const Model* model) {
    host.commands.create_entity(entity);
    host.commands.set_parent(entity, parent);
    if (model != nullptr) {
        host.commands.set_model(entity, *model);
    }
}

// Where everything is at a time; each function gives the entity's transform.

Mat4 spinner_at(double seconds) {
    const float s = std::sqrt(0.5f);
    return rotation({s, s, 0}, static_cast<float>(seconds * 1.3)) * scaling(0.6f);
}

Vec3 cube_place(int k) {
    const float angle = scene.turntable_angle + 2 * pi * static_cast<float>(k) / cube_count;
    return centre + Vec3{turntable_radius * std::sin(angle), turntable_height,
                         turntable_radius * std::cos(angle)};
}

Vec3 ship_place(double seconds) {
    const float angle = static_cast<float>(-0.35 * seconds);
    return centre + Vec3{4.5f * std::sin(angle),
                         3.2f + 0.2f * std::sin(static_cast<float>(seconds)),
                         4.5f * std::cos(angle)};
}

Mat4 ship_at(double seconds) {
    // Flying clockwise seen from above, nose (the model's +Z) along the way it goes, banked into
    // the turn.
    const float angle = static_cast<float>(-0.35 * seconds);
    const float heading = std::atan2(-std::cos(angle), std::sin(angle));
    return translation(ship_place(seconds) + up * scene.ship_body().lift) * rotation(up, heading) *
           rotation({0, 0, 1}, 0.35f);
}

Mat4 satellite_at(double seconds) {
    const float angle = static_cast<float>(3 * seconds);
    const Vec3 place =
        ship_place(seconds) + Vec3{1.1f * std::sin(angle), 0.4f, 1.1f * std::cos(angle)};
    return translation(place + up * scene.satellite_body().lift) * scaling(0.4f);
}

Mat4 crystal_at(double seconds) {
    const float bob = 0.15f * std::sin(static_cast<float>(2 * seconds));
    return translation(centre + Vec3{0, turntable_height + bob + scene.crystal_body().lift, 0}) *
           rotation(up, static_cast<float>(0.8 * seconds)) * scaling(1.3f);
}

Mat4 pin_at(double seconds) {
    // The pyramid upside down, its apex on the point marked.
    const float size = 0.35f;
    return translation(scene.pinned + up * size) * rotation(up, static_cast<float>(2 * seconds)) *
           rotation({1, 0, 0}, pi) * scaling(size);
}

Body* body_of(std::uint64_t entity) {
    for (Body& body : scene.bodies) {
        if (body.entity.id == entity) {
            return &body;
        }
    }
    return nullptr;
}

void say_speed(Host& host) {
    host.output.say("Demo: the turntable turns %.1f times a minute.", scene.speed * 60 / (2 * pi));
}

/// What a ray cast from the view found: marks the point and lifts or lowers what it hit.
void report_hit(Host& host, Vec3 origin, const json::Value& hit) {
    const json::Value* position = hit.find("position");
    const json::Value* entity = hit.find("entity");
    if (hit.is_null() || position == nullptr || entity == nullptr) {
        host.output.say("Demo: the ray from (%.2f, %.2f, %.2f) hit nothing.", origin.x, origin.y,
                        origin.z);
        return;
    }
    const auto coordinate = [position](std::size_t i) {
        const json::Value* value = position->at(i);
        return static_cast<float>(value != nullptr ? value->number() : 0);
    };
    const Vec3 point{coordinate(0), coordinate(1), coordinate(2)};
    const json::Value* distance = hit.find("distance_from_origin");
    const std::uint64_t id = entity->unsigned_integer();

    const char* what = "something else";
    const char* effect = "";
    if (Body* body = body_of(id)) {
        body->lifted = !body->lifted;
        what = body->name;
        effect = body->lifted ? "; it rises" : "; it sinks";
    } else if (id == scene.floor_entity.id) {
        what = "the floor";
    } else if (id == scene.pin.id) {
        what = "the pin";
    }
    if (id != scene.pin.id) {
        scene.pinned = point;
        if (!scene.pin_shown) {
            scene.pin_shown = true;
            host.commands.set_model(scene.pin, scene.pyramid);
        }
    }
    host.output.say(
        "Demo: the ray from (%.2f, %.2f, %.2f) hit %s (entity %llu) at (%.2f, %.2f, "
        "%.2f), %.2f away%s.",
        origin.x, origin.y, origin.z, what, static_cast<unsigned long long>(id), point.x, point.y,
        point.z, distance != nullptr ? distance->number() : 0, effect);
}

/// Asks for the views, then casts a ray from the window's view (the last medium's first view)
/// along the direction it looks.
void cast_ray(Host& host) {
    host.commands.get_views([&host](const json::Value& media) {
        const json::Value* view = nullptr;
        for (std::size_t i = media.size(); i-- > 0 && view == nullptr;) {
            view = media.at(i)->at(0);
        }
        const json::Value* pose = view != nullptr ? view->find("pose") : nullptr;
        if (pose == nullptr || pose->size() != 4) {
            host.output.say("Demo: there is no view to cast a ray from yet.");
            return;
        }
        // The pose takes view space into the scene: the view sits at its translation and looks
        // along its −Z axis.
        const auto column = [pose](std::size_t c) {
            const json::Value* values = pose->at(c);
            const auto element = [values](std::size_t r) {
                const json::Value* value = values->at(r);
                return static_cast<float>(value != nullptr ? value->number() : 0);
            };
            return Vec3{element(0), element(1), element(2)};
        };
        const Vec3 origin = column(3);
        const Vec3 direction = Vec3{} - column(2);
        host.commands.ray_trace(origin, direction, [&host, origin](const json::Value& hit) {
            report_hit(host, origin, hit);
        });
    });
}

/// Whether `key` went down now: pressed while it was not held.
bool went_down(bool& held, bool pressed) {
    const bool down = pressed && !held;
    held = pressed;
    return down;
}

void keyboard_input(Host& host, const json::Value& input) {
    const json::Value* key = input.find("virtual_keycode");
    const json::Value* state = input.find("state");
    if (key == nullptr || state == nullptr) {
        return;
    }
    const bool pressed = state->string() == "Pressed";
    const std::string_view name = key->string();
    if (name == "P" && went_down(scene.held_p, pressed)) {
        scene.stopped = !scene.stopped;
        host.output.say(scene.stopped ? "Demo: the turntable stops."
                                      : "Demo: the turntable turns again.");
    } else if (name == "Up" && went_down(scene.held_up, pressed)) {
        scene.speed = std::fmin(scene.speed * 1.5f, 8.0f);
        say_speed(host);
    } else if (name == "Down" && went_down(scene.held_down, pressed)) {
        scene.speed = std::fmax(scene.speed / 1.5f, 0.05f);
        say_speed(host);
    }
}

}  // namespace

void start(Host& host) {
    host.output.say(
        "Demo: six cubes on a turntable around a glass crystal, and a spaceship with its "
        "satellite. P stops or restarts the turntable, Up and Down change its speed; the left "
        "mouse button casts a ray from the view, which lifts what it hits.");
    Commands& commands = host.commands;
    commands.get_root(scene.root);
    commands.create_model(model_cube, scene.cube);
    commands.create_model(model_floor, scene.floor);
    commands.create_model(model_pyramid, scene.pyramid);
    commands.create_model(model_crystal, scene.crystal);
    commands.create_model(model_spaceship, scene.spaceship);

    add(host, scene.floor_entity, scene.root, &scene.floor);
    commands.set_transform(scene.floor_entity, translation(centre));
    add(host, scene.spinner, scene.root, nullptr);
    for (int k = 0; k < cube_count; ++k) {
        add(host, scene.bodies[k].entity, scene.spinner, &scene.cube);
    }
    add(host, scene.crystal_body().entity, scene.root, &scene.crystal);
    add(host, scene.ship_body().entity, scene.root, &scene.spaceship);
    add(host, scene.satellite_body().entity, scene.spinner, &scene.cube);
    // The pin gets its model when a ray first hits something.
    add(host, scene.pin, scene.root, nullptr);
    update(host, 0);
    commands.then([&host] { host.output.say("Demo: the scene is ready."); });
}

void update(Host& host, double seconds) {
    const float elapsed =
        scene.last_seconds < 0 ? 0 : static_cast<float>(seconds - scene.last_seconds);
    scene.last_seconds = seconds;
    if (!scene.stopped) {
        scene.turntable_angle = std::fmod(scene.turntable_angle + scene.speed * elapsed, 2 * pi);
    }
    for (Body& body : scene.bodies) {
        const float target = body.lifted ? lift_height : 0;
        body.lift += (target - body.lift) * std::fmin(1.0f, 4 * elapsed);
    }

    Commands& commands = host.commands;
    commands.set_transform(scene.spinner, spinner_at(seconds));
    for (int k = 0; k < cube_count; ++k) {
        commands.set_transform(scene.bodies[k].entity,
                               translation(cube_place(k) + up * scene.bodies[k].lift));
    }
    commands.set_transform(scene.crystal_body().entity, crystal_at(seconds));
    commands.set_transform(scene.ship_body().entity, ship_at(seconds));
    commands.set_transform(scene.satellite_body().entity, satellite_at(seconds));
    if (scene.pin_shown) {
        commands.set_transform(scene.pin, pin_at(seconds));
    }
}

void event(Host& host, const json::Value& event) {
    // Only the window's events: a device's raw keys and buttons arrive as window events too.
    const auto [kind, window_event] = event.variant();
    if (kind != "Window" || window_event == nullptr) {
        return;
    }
    const auto [name, content] = window_event->variant();
    if (content == nullptr) {
        return;
    }
    if (name == "KeyboardInput") {
        const json::Value* input = content->find("input");
        const json::Value* synthetic = content->find("is_synthetic");
        if (input != nullptr && (synthetic == nullptr || !synthetic->boolean())) {
            keyboard_input(host, *input);
        }
    } else if (name == "MouseInput") {
        const json::Value* state = content->find("state");
        const json::Value* button = content->find("button");
        if (state != nullptr && button != nullptr && state->string() == "Pressed" &&
            button->string() == "Left") {
            cast_ray(host);
        }
    }
}

}  // namespace example
