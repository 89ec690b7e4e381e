#include "tarnwick_lib/ecs/systems.hpp"

namespace tarnwick_lib::ecs {

void SystemHierarchy::setup(World& world) {
    world.register_component<ComponentParent>();
    if (!reader_) {
        reader_ = world.write_storage<ComponentParent>()->channel().register_reader();
    }
    if (!world.has_resource<Hierarchy>()) {
        world.insert_resource(Hierarchy{});
    }
}

void SystemHierarchy::run(World& world) {
    auto parents = world.write_storage<ComponentParent>();
    auto hierarchy = world.write_resource<Hierarchy>();
    hierarchy->update(*parents, parents->channel().read(*reader_), world.entities().count());
}

void SystemTransformInheritance::setup(World& world) {
    world.register_component<ComponentParent>();
    world.register_component<ComponentTransformRelative>();
    world.register_component<ComponentTransformAbsolute>();
}

void SystemTransformInheritance::run(World& world) {
    const auto hierarchy = world.read_resource<Hierarchy>();
    const auto root = world.read_resource<ResourceRootEntity>();
    const auto relative = world.read_storage<ComponentTransformRelative>();
    auto absolute = world.write_storage<ComponentTransformAbsolute>();

    hierarchy->descendants(root->entity.index, order_);
    for (const Hierarchy::Link& link : order_) {
        const ComponentTransformRelative* r = relative->get(link.entity);
        if (r == nullptr) {
            continue;
        }
        const ComponentTransformAbsolute* a = absolute->get(link.parent);
        const brisolet_math::Mat4 world_transform = a != nullptr ? r->matrix * a->matrix : r->matrix;
        if (ComponentTransformAbsolute* slot = absolute->get_mut(link.entity)) {
            slot->matrix = world_transform;
        } else {
            absolute->insert(link.entity, ComponentTransformAbsolute{world_transform});
        }
    }
}

void SystemRender::setup(World& world) {
    world.register_component<ComponentTransformAbsolute>();
    world.register_component<ComponentModel>();
    if (!world.has_resource<ResourceRenderList>()) {
        world.insert_resource(ResourceRenderList{});
    }
}

void SystemRender::run(World& world) {
    auto list = world.write_resource<ResourceRenderList>();
    const auto absolute = world.read_storage<ComponentTransformAbsolute>();
    const auto models = world.read_storage<ComponentModel>();

    list->entries.clear();
    for_each_in_both(absolute->mask(), models->mask(), [&](std::uint32_t index) {
        list->entries.push_back(
            RenderListEntry{index, absolute->get(index)->matrix, models->get(index)->model});
    });
}

Dispatcher set_up_world(World& world) {
    world.insert_resource(ResourceTimeElapsed{});
    world.insert_resource(ResourceTimeDelta{});
    world.insert_resource(ResourceRenderList{});

    Dispatcher dispatcher = DispatcherBuilder{}
                                .with(std::make_unique<SystemHierarchy>(), "system_hierarchy")
                                .with_barrier()
                                .with(std::make_unique<SystemTransformInheritance>(),
                                      "system_transform_inheritance")
                                .with_thread_local(std::make_unique<SystemRender>())
                                .build();
    dispatcher.setup(world);

    world.insert_resource(ResourceRootEntity{world.create_entity()});
    return dispatcher;
}

}  // namespace tarnwick_lib::ecs
