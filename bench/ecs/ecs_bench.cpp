// One dispatch of the scene systems over 100,000 entities in a tree eight levels deep, every
// entity with a relative transform and one of 16 models: hierarchy maintenance with nothing
// changed, transform inheritance and the render list. Each generation is created round-robin over
// its parents, so siblings lie far apart in the index range, the unkind case for memory. Beside it:
// a frame in which one entity changes its parent, and the bare matrix products as a reference.

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/report.hpp"
#include "empty_model.hpp"
#include "tarnwick_lib/ecs/systems.hpp"

using namespace tarnwick_lib::ecs;
using brisolet_math::Mat4;

int main() {
    constexpr std::uint32_t entity_count = 100'000;
    constexpr int depth = 8;
    constexpr std::uint32_t fan_out = 5;

    World world;
    Dispatcher dispatcher = set_up_world(world);
    const Entity root = world.read_resource<ResourceRootEntity>()->entity;

    std::vector<std::shared_ptr<brisolet::model::Model>> models;
    for (int i = 0; i < 16; ++i) {
        models.push_back(tarnwick_lib::testing_models::empty_model());
    }

    // Levels 1 to 7 fan out by five; the eighth takes what is left of the 100,000.
    std::vector<Entity> level{root};
    std::uint32_t created = 0;
    for (int d = 1; d <= depth; ++d) {
        std::vector<Entity> next;
        const std::uint64_t wanted = d == 1 ? 1 : d < depth ? level.size() * fan_out : entity_count - created;
        for (std::uint64_t i = 0; i < wanted; ++i) {
            const Entity entity = world.create_entity();
            world.insert(entity, ComponentParent{level[i % level.size()]});
            world.insert(entity, ComponentTransformRelative{Mat4::translation(0.5f, 0.25f, -1.0f) *
                                                            Mat4::rotation_yaw(0.01f * float(i % 97))});
            world.insert(entity, ComponentModel{models[i % models.size()]});
            next.push_back(entity);
        }
        created += static_cast<std::uint32_t>(wanted);
        level = std::move(next);
    }
    dispatcher.dispatch(world);
    world.maintain();
    if (world.read_resource<ResourceRenderList>()->entries.size() != entity_count) {
        return 1;
    }

    const double dispatch_ns = bench::median_ns_per_iteration([&] { dispatcher.dispatch(world); });
    bench::report("ecs_dispatch_per_entity", dispatch_ns / entity_count, "ns");
    bench::report("ecs_dispatch", dispatch_ns / 1e6, "ms");

    // A frame in which a Vorn moves one entity to another parent: the walk is made anew.
    const Entity moved{entity_count, 1};
    const Entity parents[2] = {Entity{1, 1}, Entity{2, 1}};
    int flip = 0;
    const double reparent_ns = bench::median_ns_per_iteration([&] {
        world.insert(moved, ComponentParent{parents[flip ^= 1]});
        dispatcher.dispatch(world);
        world.maintain();
    });
    bench::report("ecs_dispatch_after_reparent_per_entity", reparent_ns / entity_count, "ns");

    std::vector<Mat4> relative(entity_count, Mat4::rotation_pitch(0.3f));
    std::vector<Mat4> absolute(entity_count);
    const double products_ns = bench::median_ns_per_iteration([&] {
        for (std::uint32_t i = 1; i < entity_count; ++i) {
            absolute[i] = relative[i] * absolute[(i - 1) / fan_out];
        }
        bench::keep(absolute.back());
    });
    bench::report("mat4_product_chain_per_entity", products_ns / entity_count, "ns");
}
