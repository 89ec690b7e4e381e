/*
 * Hands out per-frame uniform slots and descriptor sets that are reused rather than freed. uniform
 * writes into consecutive slots of upload buffers and adds a chunk when all of them are full.
 * next_set draws sets from each pool in doubling runs. reset rewinds the cursors and keeps
 * everything held, and the destructor returns every held set, used or not, to its pool.
 */
#include "brisolet/vk/frame_arena.hpp"

#include <algorithm>

#include "brisolet/vk/descriptor_set.hpp"

namespace brisolet::vk {

namespace {

/// Sets taken from a pool at least at once: a run then doubles what the arena holds of that pool.
constexpr std::size_t smallest_set_run = 64;

}  // namespace

FrameArena::FrameArena(std::shared_ptr<Device> device, UniformSlotShape shape)
    : device_(std::move(device)), shape_(shape) {}

FrameArena::~FrameArena() {
    for (SetRun& run : set_runs_) {
        run.pool->give_back(run.sets);
    }
}

Result<UniformSlot> FrameArena::uniform(std::span<const std::byte> bytes) {
    // Smaller values fit because the stride is at least element_size.
    if (bytes.size() > shape_.element_size) {
        return refuse("frame_arena_uniform", "the value is larger than a slot");
    }
    // With 4 slots per chunk, the fifth call after a reset moves to chunk 1, slot 0.
    if (next_slot_ == shape_.slots_per_chunk) {
        ++next_chunk_;
        next_slot_ = 0;
    }
    // After a reset the existing chunks are reused. A buffer is created only when the cursor
    // passes the last one.
    if (next_chunk_ == uniform_chunks_.size()) {
        auto buffer = Buffer::create(
            device_,
            BufferCreateInfo{
                shape_.stride * shape_.slots_per_chunk, shape_.usage, MemoryUse::Upload, {}});
        if (!buffer) {
            return buffer.take_error();
        }
        uniform_chunks_.push_back(std::move(buffer).value());
    }
    Buffer& buffer = *uniform_chunks_[next_chunk_];
    // With a stride of 256, slot 3 starts at byte 768.
    const VkDeviceSize offset = shape_.stride * next_slot_;
    if (auto r = buffer.write(offset, bytes); !r) {
        return r.take_error();
    }
    // The cursor advances only after the write succeeds, so a failed write leaves the slot free
    // for the next call.
    ++next_slot_;
    return UniformSlot{this, &buffer, offset, shape_.element_size};
}

Result<VkDescriptorSet> FrameArena::next_set(DescriptorSetPool& pool) {
    auto run = std::find_if(set_runs_.begin(), set_runs_.end(),
                            [&](const SetRun& r) { return r.pool.get() == &pool; });
    if (run == set_runs_.end()) {
        run = set_runs_.insert(set_runs_.end(), SetRun{pool.shared_from_this(), {}, 0});
    }
    if (run->used == run->sets.size()) {
        const std::size_t held = run->sets.size();
        // The run grows from 0 to 64, then 128, then 256 held sets, doubling once past 64.
        run->sets.resize(held + std::max(smallest_set_run, held));
        if (auto r = pool.take_locked(std::span(run->sets).subspan(held)); !r) {
            // On failure the run shrinks back, so sets holds only sets the pool actually handed
            // out.
            run->sets.resize(held);
            return r.take_error();
        }
    }
    return run->sets[run->used++];
}

void FrameArena::reset() {
    next_chunk_ = 0;
    next_slot_ = 0;
    for (SetRun& run : set_runs_) {
        // The sets stay held, so the next frame reuses them without asking the pool.
        run.used = 0;
    }
}

std::size_t FrameArena::sets_used() const {
    std::size_t used = 0;
    for (const SetRun& run : set_runs_) {
        used += run.used;
    }
    return used;
}

std::size_t FrameArena::sets_held() const {
    std::size_t held = 0;
    for (const SetRun& run : set_runs_) {
        held += run.sets.size();
    }
    return held;
}

}  // namespace brisolet::vk
