// Plays arbitrary sequences of entity commands, with any ids a Vorn could send (parents that name
// no entity, cycles, the world root re-parented), interleaved with dispatches. After every
// dispatch the absolute transforms and the render list must equal a direct computation from the
// parent links: parents first, frozen where an entity left the tree or lost its transform.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "empty_model.hpp"
#include "tarnwick_lib/ecs/systems.hpp"
#include "vm/container_scene.hpp"

namespace {

using brisolet_math::Mat4;
using namespace tarnwick_lib;

// Reads the input bytes in order; past the end byte() yields 0, so a command whose operands run
// out still completes, using zeros.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return next_ >= size_; }
    std::uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

/// What the scene should hold, kept the plain way.
struct Reference {
    // The last parent set for each entity, kept as given even when it names an id never created or
    // forms a cycle; 0 is the world root.
    std::map<std::uint32_t, std::uint32_t> parent;
    std::map<std::uint32_t, Mat4> relative;
    // Filled only by dispatch and never erased, so an entity that leaves the tree or loses its
    // transform keeps its last matrix.
    std::map<std::uint32_t, Mat4> absolute;
    std::map<std::uint32_t, const void*> model;
    std::uint32_t count = 1;  // the world root

    /// Steps from `entity` up to the root, or nothing when its chain never gets there.
    std::optional<std::uint32_t> depth(std::uint32_t entity) const {
        // A chain that reaches the root needs fewer than count steps, so running out means a
        // cycle: with count 3 and links 1→2, 2→1, three steps pass and nothing is returned. A link
        // to an id with no parent entry also gives nothing.
        for (std::uint32_t steps = 1; steps <= count; ++steps) {
            const auto it = parent.find(entity);
            if (it == parent.end())
                return std::nullopt;
            if (it->second == 0)
                return steps;
            entity = it->second;
        }
        return std::nullopt;
    }

    void dispatch() {
        // Walking by depth makes each parent's absolute matrix current before its children read
        // it.
        std::multimap<std::uint32_t, std::uint32_t> by_depth;
        for (std::uint32_t e = 1; e < count; ++e) {
            if (const auto d = depth(e))
                by_depth.emplace(*d, e);
        }
        for (const auto& [d, e] : by_depth) {
            const auto r = relative.find(e);
            // Without a relative transform an entity gets no new absolute matrix and keeps any
            // older one.
            if (r == relative.end())
                continue;
            const auto a = absolute.find(parent.at(e));
            // The child's relative matrix times its parent's absolute one; a parent without an
            // absolute matrix, such as the root, leaves the relative matrix as it is.
            absolute[e] = a != absolute.end() ? r->second * a->second : r->second;
        }
    }
};

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Most bytes give an id up to count+1, so ids just past the created ones occur; with count 3, byte
// 7 gives 7 % 5 = 2. Bytes 255 and 254 give the largest 32- and 64-bit values, and 253 sets bit 32
// above a created id.
std::uint64_t pick_id(Input& in, std::uint32_t count) {
    const std::uint8_t b = in.byte();
    switch (b) {
        case 255:
            return std::numeric_limits<std::uint32_t>::max();
        case 254:
            return std::numeric_limits<std::uint64_t>::max();
        case 253:
            return (std::uint64_t{1} << 32) | in.byte() % count;  // high bits are ignored
        default:
            return b % (count + 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ecs::World world;
    ecs::Dispatcher dispatcher = ecs::set_up_world(world);
    Reference ref;
    // Two separate models, so the render list check can tell which handle each entity was given.
    const vm::ModelList models{testing_models::empty_model(), testing_models::empty_model()};

    Input in(data, size);
    while (!in.empty()) {
        // Each command is an opcode byte, an id, then any operands it needs.
        const std::uint8_t op = in.byte() % 8;
        const std::uint64_t id = pick_id(in, ref.count);
        // Truncated to 32 bits, the key the reference uses, so an id made by byte 253 counts as
        // alive.
        const auto index = static_cast<std::uint32_t>(id);
        const bool alive = index < ref.count;
        switch (op) {
            case 0:
                // The cap keeps chains and dispatches small; the world must hand out the next
                // number, so ids stay dense from 1 upward.
                if (ref.count < 200) {
                    check(vm::detail::create_entity(world) == ref.count++);
                }
                break;
            case 1:
                if (alive) {
                    const std::uint64_t parent = pick_id(in, ref.count);
                    vm::detail::set_entity_parent(world, id, parent);
                    ref.parent[index] = static_cast<std::uint32_t>(parent);
                }
                break;
            case 2:
                // Removals go to the world for any id, created or not, and the reference simply
                // erases whatever it holds under that key.
                vm::detail::set_entity_parent(world, id, std::nullopt);
                ref.parent.erase(index);
                break;
            case 3:
                if (alive) {
                    // Translations of 0 to 4 along x and yaw in quarter steps up to 1.75, so
                    // matrices stay in a small bounded range.
                    const Mat4 m = Mat4::translation(float(in.byte() % 5), 0, -1) *
                                   Mat4::rotation_yaw(0.25f * float(in.byte() % 8));
                    vm::detail::set_entity_transform(world, id, m);
                    ref.relative[index] = m;
                }
                break;
            case 4:
                vm::detail::set_entity_transform(world, id, std::nullopt);
                ref.relative.erase(index);
                break;
            case 5:
                if (alive) {
                    const std::uint8_t handle = in.byte() % 2;
                    vm::detail::set_entity_model(world, models, id, handle);
                    ref.model[index] = models[handle].get();
                }
                break;
            case 6: {
                vm::detail::set_entity_model(world, models, id, std::nullopt);
                ref.model.erase(index);
                break;
            }
            case 7:
                dispatcher.dispatch(world);
                ref.dispatch();
                // Maintaining only on some dispatches checks the scene both before and after
                // maintenance.
                if (in.byte() % 2 == 0)
                    world.maintain();
                {
                    const auto absolute = world.read_storage<ecs::ComponentTransformAbsolute>();
                    // Every created entity must have an absolute transform exactly when the
                    // reference has one, and the matrices must compare equal, so the product order
                    // has to match.
                    for (std::uint32_t e = 0; e < ref.count; ++e) {
                        const auto* actual = absolute->get(e);
                        const auto expected = ref.absolute.find(e);
                        check((actual != nullptr) == (expected != ref.absolute.end()));
                        check(actual == nullptr || actual->matrix == expected->second);
                    }
                    const auto list = world.read_resource<ecs::ResourceRenderList>();
                    std::size_t next = 0;
                    // The render list must hold, in ascending entity order, exactly the entities
                    // with a model and an absolute transform, each with that model and matrix.
                    for (const auto& [e, model] : ref.model) {
                        const auto a = ref.absolute.find(e);
                        if (a == ref.absolute.end())
                            continue;
                        check(next < list->entries.size());
                        const auto& entry = list->entries[next++];
                        check(entry.entity == e && entry.model.get() == model &&
                              entry.transform == a->second);
                    }
                    check(next == list->entries.size());
                }
                break;
        }
    }
    return 0;
}
