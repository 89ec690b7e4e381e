#pragma once

// Component storages. Each holds at most one value per entity index plus a membership mask, and
// hands back the value it replaces or removes. Storages know nothing of entity liveness: the world
// checks it before it lets a value in, so no storage ever grows for an index that is not alive.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarnwick_lib::ecs {

/// The storage type that a component type declares for itself.
template <typename C>
using StorageOf = typename C::Storage;

/// A growable set of entity indices, one bit each; the membership mask of a storage.
class BitSet {
  public:
    bool contains(std::uint32_t index) const {
        const std::size_t word = index / 64;
        return word < words_.size() && ((words_[word] >> (index % 64)) & 1u) != 0;
    }
    void insert(std::uint32_t index) {
        const std::size_t word = index / 64;
        if (word >= words_.size()) {
            words_.resize(word + 1, 0);
        }
        words_[word] |= std::uint64_t{1} << (index % 64);
    }
    void remove(std::uint32_t index) {
        const std::size_t word = index / 64;
        if (word < words_.size()) {
            words_[word] &= ~(std::uint64_t{1} << (index % 64));
        }
    }
    std::span<const std::uint64_t> words() const { return words_; }

  private:
    std::vector<std::uint64_t> words_;
};

/// Calls `f(index)` for every index in both `a` and `b`, in ascending order: the join of two
/// storages.
template <typename F>
void for_each_in_both(const BitSet& a, const BitSet& b, F&& f) {
    const auto wa = a.words();
    const auto wb = b.words();
    const std::size_t n = std::min(wa.size(), wb.size());
    for (std::size_t w = 0; w < n; ++w) {
        std::uint64_t bits = wa[w] & wb[w];
        while (bits != 0) {
            const int bit = std::countr_zero(bits);
            bits &= bits - 1;
            f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(bit)));
        }
    }
}

/// One slot per entity index: the fastest lookup, for components most entities have.
template <typename T>
class VecStorage {
  public:
    using Value = T;

    bool contains(std::uint32_t index) const { return mask_.contains(index); }
    const T* get(std::uint32_t index) const { return contains(index) ? &slots_[index] : nullptr; }
    T* get_mut(std::uint32_t index) { return contains(index) ? &slots_[index] : nullptr; }

    /// Sets the value of `index` (which must belong to a live entity); returns the one replaced.
    std::optional<T> insert(std::uint32_t index, T value) {
        if (T* slot = get_mut(index)) {
            return std::exchange(*slot, std::move(value));
        }
        if (index >= slots_.size()) {
            slots_.resize(std::size_t{index} + 1);
        }
        slots_[index] = std::move(value);
        mask_.insert(index);
        return std::nullopt;
    }
    /// Takes the value of `index` out, if there is one; the slot is left holding a default value so
    /// that nothing it owned stays alive.
    std::optional<T> remove(std::uint32_t index) {
        if (!contains(index)) {
            return std::nullopt;
        }
        mask_.remove(index);
        return std::exchange(slots_[index], T{});
    }
    const BitSet& mask() const { return mask_; }

  private:
    BitSet mask_;
    std::vector<T> slots_;
};

/// Values packed together plus an index map, for components few entities have.
template <typename T>
class DenseVecStorage {
  public:
    using Value = T;

    bool contains(std::uint32_t index) const { return mask_.contains(index); }
    const T* get(std::uint32_t index) const {
        return contains(index) ? &values_[dense_of_[index]] : nullptr;
    }
    T* get_mut(std::uint32_t index) {
        return contains(index) ? &values_[dense_of_[index]] : nullptr;
    }

    std::optional<T> insert(std::uint32_t index, T value) {
        if (T* slot = get_mut(index)) {
            return std::exchange(*slot, std::move(value));
        }
        if (index >= dense_of_.size()) {
            dense_of_.resize(std::size_t{index} + 1, absent);
        }
        dense_of_[index] = static_cast<std::uint32_t>(values_.size());
        values_.push_back(std::move(value));
        indices_.push_back(index);
        mask_.insert(index);
        return std::nullopt;
    }
    /// Moves the last packed value into the hole, so the values stay packed.
    std::optional<T> remove(std::uint32_t index) {
        if (!contains(index)) {
            return std::nullopt;
        }
        mask_.remove(index);
        const std::uint32_t hole = std::exchange(dense_of_[index], absent);
        std::optional<T> removed{std::move(values_[hole])};
        if (hole + std::size_t{1} != values_.size()) {
            values_[hole] = std::move(values_.back());
            indices_[hole] = indices_.back();
            dense_of_[indices_[hole]] = hole;
        }
        values_.pop_back();
        indices_.pop_back();
        return removed;
    }
    const BitSet& mask() const { return mask_; }

  private:
    static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();
    BitSet mask_;
    std::vector<std::uint32_t> dense_of_;
    std::vector<T> values_;
    std::vector<std::uint32_t> indices_;
};

/// A queue of events that any number of readers consume at their own pace. Events published
/// while nobody is registered are dropped, since nobody could ever read them.
template <typename E>
class EventChannel {
  public:
    /// A reader's place in the channel.
    class ReaderId {
        friend class EventChannel;
        explicit ReaderId(std::size_t slot) : slot_(slot) {}
        std::size_t slot_;
    };

    /// A new reader sees the events published from now on.
    ReaderId register_reader() {
        cursors_.push_back(first_ + events_.size());
        return ReaderId{cursors_.size() - 1};
    }
    void publish(E event) {
        if (!cursors_.empty()) {
            events_.push_back(std::move(event));
        }
    }
    /// The events `reader` has not seen yet, oldest first; they count as seen from now on. The span
    /// stays valid until the next `publish` or `maintain`.
    std::span<const E> read(const ReaderId& reader) {
        std::uint64_t& cursor = cursors_[reader.slot_];
        const std::size_t from = static_cast<std::size_t>(cursor - first_);
        cursor = first_ + events_.size();
        return std::span<const E>{events_}.subspan(from);
    }
    /// Drops the events that every reader has seen.
    void maintain() {
        if (cursors_.empty()) {
            return;
        }
        const std::uint64_t seen = *std::min_element(cursors_.begin(), cursors_.end());
        const auto count = static_cast<std::ptrdiff_t>(seen - first_);
        events_.erase(events_.begin(), events_.begin() + count);
        first_ = seen;
    }
    /// Events kept for readers that have not seen them all.
    std::size_t pending() const { return events_.size(); }

  private:
    std::vector<E> events_;
    std::uint64_t first_ = 0;  // running number of events_[0]
    std::vector<std::uint64_t> cursors_;
};

/// One change of a flagged storage, by entity index.
struct ComponentEvent {
    enum class Kind : std::uint8_t { Inserted, Modified, Removed };
    Kind kind;
    std::uint32_t index;

    friend constexpr bool operator==(const ComponentEvent&, const ComponentEvent&) = default;
};

/// A storage that publishes one event per change: inserted (no value before), modified (a value
/// replaced) or removed. Values are only reachable read-only, so no change goes unreported.
template <typename Inner>
class FlaggedStorage {
  public:
    using Value = typename Inner::Value;

    bool contains(std::uint32_t index) const { return inner_.contains(index); }
    const Value* get(std::uint32_t index) const { return inner_.get(index); }
    const BitSet& mask() const { return inner_.mask(); }
    const Inner& inner() const { return inner_; }

    std::optional<Value> insert(std::uint32_t index, Value value) {
        std::optional<Value> replaced = inner_.insert(index, std::move(value));
        using enum ComponentEvent::Kind;
        channel_.publish(ComponentEvent{replaced ? Modified : Inserted, index});
        return replaced;
    }
    std::optional<Value> remove(std::uint32_t index) {
        std::optional<Value> removed = inner_.remove(index);
        if (removed) {
            channel_.publish(ComponentEvent{ComponentEvent::Kind::Removed, index});
        }
        return removed;
    }

    EventChannel<ComponentEvent>& channel() { return channel_; }
    void maintain() { channel_.maintain(); }

  private:
    Inner inner_;
    EventChannel<ComponentEvent> channel_;
};

}  // namespace tarnwick_lib::ecs
