// Costs of the Vulkan layer's per-frame and per-import paths on lavapipe, each beside the plain
// Vulkan way of doing the same thing.

#include <vulkan/vulkan.h>

#include <cstdio>
#include <vector>

#include "bench/report.hpp"
#include "brisolet/uniforms.hpp"
#include "brisolet/vk/buffer.hpp"
#include "brisolet/vk/descriptor_set.hpp"
#include "brisolet/vk/device.hpp"
#include "brisolet/vk/frame_arena_pool.hpp"
#include "lavapipe_device.hpp"

namespace vk = brisolet::vk;

int main() {
    auto created = bench::make_lavapipe_device();
    auto device = created.device;
    // Objects made per sample; this count is also passed to the timer, so results are per buffer
    // or per instance.
    constexpr int count = 256;

    // Creating and releasing small device buffers: sub-allocated versus one VkDeviceMemory each.
    bench::report("vk_buffer_suballocated",
                  bench::median_ns_per_iteration(
                      [&] {
                          // The vector owns the buffers and drops them when the lambda returns, so
                          // release is timed along with creation.
                          std::vector<std::shared_ptr<vk::Buffer>> buffers;
                          for (int i = 0; i < count; ++i) {
                              buffers.push_back(
                                  vk::Buffer::create(device, {256,
                                                              VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                                              vk::MemoryUse::DeviceOnly,
                                                              {}})
                                      .expect());
                          }
                      },
                      count),
                  "ns/buffer");
    bench::report(
        "vk_buffer_dedicated_memory_reference",
        bench::median_ns_per_iteration(
            [&] {
                std::vector<std::pair<VkBuffer, VkDeviceMemory>> buffers;
                for (int i = 0; i < count; ++i) {
                    // Per buffer, the reference does what plain Vulkan does without
                    // sub-allocation: create, query requirements, allocate exactly that size and
                    // bind at offset 0.
                    auto info =
                        vk::structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
                    info.size = 256;
                    info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
                    VkBuffer buffer;
                    vkCreateBuffer(device->handle(), &info, nullptr, &buffer);
                    VkMemoryRequirements requirements;
                    vkGetBufferMemoryRequirements(device->handle(), buffer, &requirements);
                    auto allocate =
                        vk::structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
                    allocate.allocationSize = requirements.size;
                    // The memory type is the allocator's first candidate for device-only use among
                    // the types this buffer allows.
                    allocate.memoryTypeIndex = device->allocator().candidate_types(
                        requirements.memoryTypeBits, vk::MemoryUse::DeviceOnly)[0];
                    VkDeviceMemory memory;
                    vkAllocateMemory(device->handle(), &allocate, nullptr, &memory);
                    vkBindBufferMemory(device->handle(), buffer, memory, 0);
                    buffers.emplace_back(buffer, memory);
                }
                // Each buffer is destroyed before the memory bound to it is freed; both are timed,
                // matching the release in the sub-allocated path.
                for (auto [buffer, memory] : buffers) {
                    vkDestroyBuffer(device->handle(), buffer, nullptr);
                    vkFreeMemory(device->handle(), memory, nullptr);
                }
            },
            count),
        "ns/buffer");

    // One instance uniform and its descriptor set, as every drawn instance gets per view and frame.
    using InstanceUBO = brisolet::shaders::gltf_opaque_frag::ty::InstanceUBO;
    // Arenas from this pool hand out uniform slots of one InstanceUBO's size.
    auto pool = vk::FrameArenaPool::create(device, sizeof(InstanceUBO));
    // A layout with a single uniform buffer binding of one descriptor, visible to the vertex and
    // fragment stages.
    vk::DescriptorSetLayoutDescription set1;
    set1.bindings.push_back(vk::DescriptorBindingDescription{
        VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT});
    auto layout = vk::DescriptorSetLayout::create(device, set1).expect();
    auto sets = vk::DescriptorSetPool::create(layout);
    // Built once outside the timed code, so samples measure only copying into the arena and taking
    // a set.
    const InstanceUBO ubo = InstanceUBO::new_(brisolet_math::Mat4::identity());
    // Each sample is one command buffer's worth, from an arena emptied in between, as a frame's
    // view takes an arena that a finished submission gave back.
    bench::report("vk_instance_uniform_and_set",
                  bench::median_ns_per_iteration(
                      [&] {
                          // A new arena each sample; it is dropped when the lambda returns, before
                          // the next sample takes one.
                          auto arena = pool->arena();
                          for (int i = 0; i < count; ++i) {
                              // Each instance copies its uniform into the arena, then takes a
                              // descriptor set that points at that slot; keep stops the set from
                              // being optimised away.
                              const auto slot = arena->uniform_value(ubo).expect();
                              bench::keep(sets->take_uniform_set(*arena, 0, slot).expect());
                          }
                      },
                      count),
                  "ns/instance");
    return 0;
}
