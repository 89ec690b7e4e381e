#pragma once

// The world: entities, one storage per component type and one value per resource type. Storages
// and resources are fetched through guards that check at run time that a writer has them alone;
// a conflicting or missing fetch is a fault of the caller and stops the program.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "tarnwick_lib/ecs/entity.hpp"
#include "tarnwick_lib/ecs/storage.hpp"

namespace tarnwick_lib::ecs {

namespace detail {

/// One storage or resource with its borrow count: readers above zero, a writer at -1.
struct Cell {
    virtual ~Cell() = default;
    virtual void maintain() {}
    virtual const std::type_info& type() const = 0;
    std::atomic<std::int32_t> borrows{0};
};

template <typename T>
struct CellOf final : Cell {
    explicit CellOf(T v) : value(std::move(v)) {}
    void maintain() override {
        if constexpr (requires(T & t) { t.maintain(); }) {
            value.maintain();
        }
    }
    const std::type_info& type() const override { return typeid(T); }
    T value;
};

[[noreturn]] void stop_missing(const std::type_info& type, bool is_storage);
void acquire_shared(Cell& cell);
void acquire_exclusive(Cell& cell);

}  // namespace detail

/// Shared access to a storage or resource; others may read at the same time, nobody may write.
template <typename T>
class Read {
  public:
    Read(Read&& other) noexcept
        : cell_(std::exchange(other.cell_, nullptr)), value_(other.value_) {}
    Read& operator=(Read&&) = delete;
    ~Read() {
        if (cell_ != nullptr) {
            cell_->borrows.fetch_sub(1, std::memory_order_release);
        }
    }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

  private:
    friend class World;
    Read(detail::Cell& cell, const T& value) : cell_(&cell), value_(&value) {
        detail::acquire_shared(cell);
    }
    detail::Cell* cell_;
    const T* value_;
};

/// Exclusive access to a storage or resource.
template <typename T>
class Write {
  public:
    Write(Write&& other) noexcept
        : cell_(std::exchange(other.cell_, nullptr)), value_(other.value_) {}
    Write& operator=(Write&&) = delete;
    ~Write() {
        if (cell_ != nullptr) {
            cell_->borrows.store(0, std::memory_order_release);
        }
    }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

  private:
    friend class World;
    Write(detail::Cell& cell, T& value) : cell_(&cell), value_(&value) {
        detail::acquire_exclusive(cell);
    }
    detail::Cell* cell_;
    T* value_;
};

/// What setting a component gave: nothing at all when the entity is not alive, else the value
/// that was replaced, if any.
template <typename C>
struct InsertResult {
    bool entity_alive = false;
    std::optional<C> replaced;

    explicit operator bool() const { return entity_alive; }
};

class World {
  public:
    World() = default;
    World(World&&) noexcept = default;
    World& operator=(World&&) noexcept = default;

    Entity create_entity() { return entities_.create(); }
    const Entities& entities() const { return entities_; }

    /// Creates the storage of `C` unless it is there already.
    template <typename C>
    void register_component() {
        cells_.try_emplace(typeid(StorageOf<C>),
                           std::make_unique<detail::CellOf<StorageOf<C>>>(StorageOf<C>{}));
    }
    template <typename C>
    Read<StorageOf<C>> read_storage() const {
        auto& cell = find<StorageOf<C>>(cells_, true);
        return Read<StorageOf<C>>{cell, cell.value};
    }
    template <typename C>
    Write<StorageOf<C>> write_storage() {
        auto& cell = find<StorageOf<C>>(cells_, true);
        return Write<StorageOf<C>>{cell, cell.value};
    }

    /// Sets `entity`'s `C`, if the entity is alive.
    template <typename C>
    InsertResult<C> insert(Entity entity, C value) {
        if (!entities_.is_alive(entity)) {
            return {};
        }
        return {true, write_storage<C>()->insert(entity.index, std::move(value))};
    }
    /// Takes `entity`'s `C` out; an entity that is not alive has none.
    template <typename C>
    std::optional<C> remove(Entity entity) {
        if (!entities_.is_alive(entity)) {
            return std::nullopt;
        }
        return write_storage<C>()->remove(entity.index);
    }

    /// Inserts the resource `R`, replacing the value there was (which must not be fetched now).
    template <typename R>
    void insert_resource(R value) {
        if (has_resource<R>()) {
            *write_resource<R>() = std::move(value);
        } else {
            resources_.emplace(typeid(R), std::make_unique<detail::CellOf<R>>(std::move(value)));
        }
    }
    template <typename R>
    bool has_resource() const {
        return resources_.contains(typeid(R));
    }
    template <typename R>
    Read<R> read_resource() const {
        auto& cell = find<R>(resources_, false);
        return Read<R>{cell, cell.value};
    }
    template <typename R>
    Write<R> write_resource() {
        auto& cell = find<R>(resources_, false);
        return Write<R>{cell, cell.value};
    }

    /// Applies what was deferred during the frame: the world defers nothing but dropping the change
    /// events that every reader has seen.
    void maintain();

  private:
    using Cells = std::unordered_map<std::type_index, std::unique_ptr<detail::Cell>>;

    template <typename T>
    static detail::CellOf<T>& find(const Cells& cells, bool is_storage) {
        const auto it = cells.find(typeid(T));
        if (it == cells.end()) {
            detail::stop_missing(typeid(T), is_storage);
        }
        return static_cast<detail::CellOf<T>&>(*it->second);
    }

    Entities entities_;
    Cells cells_;
    Cells resources_;
};

}  // namespace tarnwick_lib::ecs
