/*
 * Hands out Vulkan descriptor sets from per-layout pools that grow on demand, and fills them with
 * checked writes. A layout shares one standard pool through a weak pointer. Each pool creates
 * Vulkan pools of doubling capacity when its free list runs short and keeps every allocated set on
 * that list. Sets are handed back to the list rather than freed. DescriptorSet::create checks all
 * writes against the layout, then takes a set, writes it, and returns it to its pool when its last
 * reference goes. take_uniform_set instead takes its set through a FrameArena and writes one
 * uniform-buffer binding.
 */
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/structure.hpp"
#include "vk/call_array.hpp"

#include <map>
#include <string>

namespace brisolet::vk {

std::shared_ptr<DescriptorSetPool> DescriptorSetLayout::standard_pool(
    const std::shared_ptr<DescriptorSetLayout>& self) const {
    // The lock stops two concurrent callers from each building a pool when the weak pointer has
    // expired.
    std::lock_guard lock(pool_mutex_);
    // Only a weak reference is kept, because the pool holds the layout strongly and a strong
    // reference back would form a cycle. Once nothing holds the pool, the next call builds a fresh
    // one.
    auto pool = standard_pool_.lock();
    if (!pool) {
        // `self` must own this layout, since the new pool keeps it alive through its layout_
        // reference.
        pool = DescriptorSetPool::create(self);
        standard_pool_ = pool;
    }
    return pool;
}

std::shared_ptr<DescriptorSetPool> DescriptorSetPool::create(
    std::shared_ptr<DescriptorSetLayout> layout) {
    return std::shared_ptr<DescriptorSetPool>(new DescriptorSetPool(std::move(layout)));
}

// Destroying a Vulkan pool frees every set allocated from it, so sets on the free list or still
// held need no separate release.
DescriptorSetPool::~DescriptorSetPool() {
    for (VkDescriptorPool pool : pools_) {
        vkDestroyDescriptorPool(layout_->device()->handle(), pool, nullptr);
    }
}

// The caller must hold mutex_. The loop adds whole Vulkan pools until the free list covers the
// request, then pops sets off its back. If next_capacity_ were 4, successive pools would hold 4,
// 8, 16 and so on sets, up to 1024. An empty span adds no pool and takes nothing.
Result<void> DescriptorSetPool::take_locked(std::span<VkDescriptorSet> sets) {
    while (free_.size() < sets.size()) {
        const uint32_t capacity = next_capacity_;
        std::map<VkDescriptorType, uint32_t> counts;
        // Each type's pool size is the binding count times capacity, summed over bindings. Two
        // uniform-buffer bindings of count 1 at capacity 8 give 16 uniform-buffer descriptors.
        for (const auto& binding : layout_->description().bindings) {
            // Null entries are unused binding numbers.
            if (binding)
                counts[binding->type] += binding->count * capacity;
        }
        std::vector<VkDescriptorPoolSize> sizes;
        for (const auto& [type, count] : counts)
            sizes.push_back({type, count});
        if (sizes.empty()) {
            // A pool needs at least one size, even for sets without bindings.
            sizes.push_back({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1});
        }
        auto info =
            structure<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        info.maxSets = capacity;
        info.poolSizeCount = static_cast<uint32_t>(sizes.size());
        info.pPoolSizes = sizes.data();
        VkDescriptorPool pool = VK_NULL_HANDLE;
        VkDevice device = layout_->device()->handle();
        if (auto r = check(vkCreateDescriptorPool(device, &info, nullptr, &pool),
                           "vkCreateDescriptorPool");
            !r) {
            return r;
        }
        // Every set in the new pool uses the same layout, so its handle is repeated once per set.
        std::vector<VkDescriptorSetLayout> layouts(capacity, layout_->handle());
        std::vector<VkDescriptorSet> made(capacity);
        auto allocate =
            structure<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = capacity;
        allocate.pSetLayouts = layouts.data();
        if (auto r = check(vkAllocateDescriptorSets(device, &allocate, made.data()),
                           "vkAllocateDescriptorSets");
            !r) {
            // The pool is not yet in pools_, so the destructor would never release it.
            vkDestroyDescriptorPool(device, pool, nullptr);
            return r;
        }
        pools_.push_back(pool);
        // Reversed so that popping from the back hands sets out in allocation order.
        free_.insert(free_.end(), made.rbegin(), made.rend());
        // Capacity doubles per new pool but stops at 1024 sets.
        next_capacity_ = std::min<uint32_t>(capacity * 2, 1024);
    }
    for (VkDescriptorSet& set : sets) {
        set = free_.back();
        free_.pop_back();
    }
    return {};
}

Result<VkDescriptorSet> DescriptorSetPool::take() {
    std::lock_guard lock(mutex_);
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (auto r = take_locked(std::span(&set, 1)); !r) {
        return r.take_error();
    }
    return set;
}

// Nothing checks where the set came from. A set given back twice sits twice on the free list and
// can be handed out twice.
void DescriptorSetPool::give_back(VkDescriptorSet set) {
    std::lock_guard lock(mutex_);
    free_.push_back(set);
}

void DescriptorSetPool::give_back(std::span<const VkDescriptorSet> sets) {
    std::lock_guard lock(mutex_);
    free_.insert(free_.end(), sets.begin(), sets.end());
}

namespace {

/// Why a uniform-buffer descriptor cannot take [offset, offset + size) of `buffer`, or null.
const char* uniform_range_fault(const Device& device, const Buffer& buffer, VkDeviceSize offset,
                                VkDeviceSize size) {
    if (!(buffer.usage() & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) {
        return "the buffer lacks the UNIFORM_BUFFER usage";
    }
    // Vulkan makes the alignment a power of two.
    if ((offset & (device.limits().minUniformBufferOffsetAlignment - 1)) != 0) {
        return "the offset is not aligned to minUniformBufferOffsetAlignment";
    }
    // Compared without adding the offset, which could wrap around.
    if (size == 0 || offset > buffer.size() || size > buffer.size() - offset ||
        size > device.limits().maxUniformBufferRange) {
        // With a 256-byte buffer, offset 192 and size 128, the check 128 > 256 - 192 = 64 refuses
        // the range.
        return "the range does not fit the buffer";
    }
    return nullptr;
}

// Runs before any set is taken, so a refused write uses up no set. Only uniform buffers, sampled
// images, input attachments and samplers pass; every other binding type is refused.
Result<void> check_write(const Device& device, const DescriptorSetLayoutDescription& description,
                         const DescriptorWrite& write) {
    const auto fail = [&](const std::string& why) {
        return refuse("write_descriptor_set",
                      "binding " + std::to_string(write.binding) + ": " + why);
    };
    // A null entry is an unused binding number, so it counts as missing.
    if (write.binding >= description.bindings.size() || !description.bindings[write.binding]) {
        return fail("the layout has no such binding");
    }
    switch (description.bindings[write.binding]->type) {
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
            if (!write.buffer.buffer)
                return fail("a uniform buffer is expected");
            if (const char* why = uniform_range_fault(device, *write.buffer.buffer,
                                                      write.buffer.offset, write.buffer.size)) {
                return fail(why);
            }
            return {};
        case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
            if (!write.image_view)
                return fail("an image view is expected");
            if (!(write.image_view->image()->usage() & VK_IMAGE_USAGE_SAMPLED_BIT)) {
                return fail("the image lacks the SAMPLED usage");
            }
            return {};
        case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
            if (!write.image_view)
                return fail("an image view is expected");
            if (!(write.image_view->image()->usage() & VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT)) {
                return fail("the image lacks the INPUT_ATTACHMENT usage");
            }
            return {};
        case VK_DESCRIPTOR_TYPE_SAMPLER:
            if (!write.sampler)
                return fail("a sampler is expected");
            return {};
        default:
            return fail("descriptor type not supported by the renderer");
    }
}

}  // namespace

// The binding and slot are checked before mutex_ is taken. arena.next_set is then called with
// mutex_ held, and the set it yields gets the single uniform-buffer write.
Result<VkDescriptorSet> DescriptorSetPool::take_uniform_set(FrameArena& arena, uint32_t binding,
                                                            const UniformSlot& slot) {
    const auto& bindings = layout_->description().bindings;
    if (binding >= bindings.size() || !bindings[binding] ||
        bindings[binding]->type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
        return refuse("write_descriptor_set",
                      "binding " + std::to_string(binding) + ": not a uniform buffer");
    }
    const Device& device = *layout_->device();
    if (slot.buffer == nullptr) {
        return refuse("write_descriptor_set", "a uniform buffer is expected");
    }
    if (const char* why = uniform_range_fault(device, *slot.buffer, slot.offset, slot.size)) {
        return refuse("write_descriptor_set", "binding " + std::to_string(binding) + ": " + why);
    }
    std::lock_guard lock(mutex_);
    auto set = arena.next_set(*this);
    if (!set) {
        return set;
    }
    // slot.size becomes the descriptor's range, the span already checked against the buffer and
    // device limit.
    const VkDescriptorBufferInfo info{slot.buffer->handle(), slot.offset, slot.size};
    auto write = structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = *set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(device.handle(), 1, &write, 0, nullptr);
    return set;
}

// Every write is checked before a set is taken, so a refused write leaves the pool untouched.
Result<std::shared_ptr<DescriptorSet>> DescriptorSet::create(
    std::shared_ptr<DescriptorSetPool> pool, std::vector<DescriptorWrite> writes) {
    const auto& layout = pool->layout();
    const Device& device = *layout->device();
    for (const auto& write : writes) {
        if (auto r = check_write(device, layout->description(), write); !r)
            return r.take_error();
    }
    auto set = pool->take();
    if (!set)
        return set.take_error();

    // All three arrays are indexed by the write's position, so each VkWriteDescriptorSet points
    // into storage that lives until the update call. Each index uses one of the two info arrays.
    CallArray<VkDescriptorBufferInfo, 4> buffer_infos(writes.size());
    CallArray<VkDescriptorImageInfo, 4> image_infos(writes.size());
    CallArray<VkWriteDescriptorSet, 4> vk_writes(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& write = writes[i];
        auto w = structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        w.dstSet = *set;
        w.dstBinding = write.binding;
        w.descriptorCount = 1;
        // check_write already confirmed this binding exists, so the entry is not null.
        w.descriptorType = layout->description().bindings[write.binding]->type;
        switch (w.descriptorType) {
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
                buffer_infos[i] = {write.buffer.buffer->handle(), write.buffer.offset,
                                   write.buffer.size};
                w.pBufferInfo = &buffer_infos[i];
                break;
            case VK_DESCRIPTOR_TYPE_SAMPLER:
                // A sampler-only descriptor reads only the sampler; the view and layout are
                // ignored.
                image_infos[i] = {write.sampler->handle(), VK_NULL_HANDLE,
                                  VK_IMAGE_LAYOUT_UNDEFINED};
                w.pImageInfo = &image_infos[i];
                break;
            // After check_write, only sampled images and input attachments reach this branch.
            default:
                // Sampled images are read in their resting layout; input attachments in the
                // layout the render pass gives them for reading.
                image_infos[i] = {VK_NULL_HANDLE, write.image_view->handle(),
                                  w.descriptorType == VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT
                                      ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                      : write.image_view->resting_layout()};
                w.pImageInfo = &image_infos[i];
                break;
        }
        vk_writes[i] = w;
    }
    // A single call applies every write. An empty writes list gives a count of zero and a set with
    // nothing written.
    vkUpdateDescriptorSets(device.handle(), static_cast<uint32_t>(vk_writes.size()),
                           vk_writes.data(), 0, nullptr);
    // One allocation for the set and its reference count.
    struct Made : DescriptorSet {
        Made(std::shared_ptr<DescriptorSetPool> pool, VkDescriptorSet handle,
             std::vector<DescriptorWrite> writes)
            : DescriptorSet(std::move(pool), handle, std::move(writes)) {}
    };
    // Converts the Made pointer to the DescriptorSet base that callers see.
    return std::shared_ptr<DescriptorSet>(
        std::make_shared<Made>(std::move(pool), *set, std::move(writes)));
}

Result<std::shared_ptr<DescriptorSet>> DescriptorSet::create(
    const std::shared_ptr<DescriptorSetLayout>& layout, std::vector<DescriptorWrite> writes) {
    // Uses the layout's shared standard pool, creating it if no live one exists.
    return create(layout->standard_pool(layout), std::move(writes));
}

// The set goes back to the pool's free list. The pool reference held here keeps the pool alive
// until then.
DescriptorSet::~DescriptorSet() {
    pool_->give_back(handle_);
}

}  // namespace brisolet::vk
