#include "tarnwick_lib/ecs/systems.hpp"

#include <algorithm>
#include <bit>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "ecs/mat4_product.hpp"

namespace tarnwick_lib::ecs {

namespace {

// Below this many entities a generation is cheaper to do on one thread than to hand out.
constexpr std::size_t parallel_level_size = 4096;
constexpr std::size_t parallel_grain = 1024;

}  // namespace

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

    // The walk only changes with the links, so a steady scene reuses the last one. Large
    // generations are put in index order, which keeps the products below on sequential memory
    // however scattered the Vorns created their entities.
    if (!walked_ || walked_version_ != hierarchy->version() || walked_root_ != root->entity.index) {
        hierarchy->descendants(root->entity.index, order_, level_ends_);
        std::size_t begin = 0;
        for (const std::size_t end : level_ends_) {
            if (end - begin >= parallel_level_size) {
                sort_by_index(begin, end, *hierarchy);
            }
            begin = end;
        }
        walked_ = true;
        walked_version_ = hierarchy->version();
        walked_root_ = root->entity.index;
    }

    // Slots are made first, one thread, so that the products below only overwrite existing slots
    // and each generation can be spread over the pool: its parents were all done before it.
    for (const Hierarchy::Link& link : order_) {
        if (relative->contains(link.entity) && !absolute->contains(link.entity)) {
            absolute->insert(link.entity, ComponentTransformAbsolute{});
        }
    }
    auto& absolute_storage = *absolute;
    const auto& relative_storage = *relative;
    const auto compute = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Hierarchy::Link link = order_[i];
            const ComponentTransformRelative* r = relative_storage.get(link.entity);
            if (r == nullptr) {
                continue;
            }
            const ComponentTransformAbsolute* a = absolute_storage.get(link.parent);
            absolute_storage.get_mut(link.entity)->matrix =
                a != nullptr ? detail::multiply(r->matrix, a->matrix) : r->matrix;
        }
    };
    std::size_t begin = 0;
    for (const std::size_t end : level_ends_) {
        if (end - begin < parallel_level_size) {
            compute(begin, end);
        } else {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, parallel_grain),
                              [&](const auto& range) { compute(range.begin(), range.end()); });
        }
        begin = end;
    }
}

void SystemTransformInheritance::sort_by_index(std::size_t begin, std::size_t end,
                                               const Hierarchy& hierarchy) {
    std::uint32_t highest = 0;
    for (std::size_t i = begin; i < end; ++i) {
        highest = std::max(highest, order_[i].entity);
    }
    marks_.assign(highest / 64 + 1, 0);
    for (std::size_t i = begin; i < end; ++i) {
        marks_[order_[i].entity / 64] |= std::uint64_t{1} << (order_[i].entity % 64);
    }
    std::size_t out = begin;
    for (std::size_t w = 0; w < marks_.size(); ++w) {
        for (std::uint64_t bits = marks_[w]; bits != 0; bits &= bits - 1) {
            const auto entity = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
            order_[out++] = Hierarchy::Link{entity, *hierarchy.parent(entity)};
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

    // Entries are overwritten in place and a handle is only replaced when the model differs: a
    // steady scene then costs no reference-count traffic at all, while the list still ends up
    // holding exactly the new entries and lets go of every handle it no longer needs.
    auto& entries = list->entries;
    std::size_t next = 0;
    for_each_in_both(absolute->mask(), models->mask(), [&](std::uint32_t index) {
        const auto& model = models->get(index)->model;
        if (next < entries.size()) {
            RenderListEntry& entry = entries[next];
            entry.entity = index;
            entry.transform = absolute->get(index)->matrix;
            if (entry.model != model) {
                entry.model = model;
            }
        } else {
            entries.push_back(RenderListEntry{index, absolute->get(index)->matrix, model});
        }
        ++next;
    });
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(next), entries.end());
}

Dispatcher set_up_world(World& world) {
    world.insert_resource(ResourceTimeElapsed{});
    world.insert_resource(ResourceTimeDelta{});
    world.insert_resource(ResourceRenderList{});

    Dispatcher dispatcher =
        DispatcherBuilder{}
            .with(std::make_unique<SystemHierarchy>(), "system_hierarchy")
            .with_barrier()
            .with(std::make_unique<SystemTransformInheritance>(), "system_transform_inheritance")
            .with_thread_local(std::make_unique<SystemRender>())
            .build();
    dispatcher.setup(world);

    world.insert_resource(ResourceRootEntity{world.create_entity()});
    return dispatcher;
}

}  // namespace tarnwick_lib::ecs
