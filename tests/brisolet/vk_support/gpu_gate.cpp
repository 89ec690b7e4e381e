/*
 * Builds the gate's only GPU work in the constructor: an unsignalled event, a command pool for the
 * queue's family and one primary command buffer that records nothing but a wait on that event,
 * submitted without a fence. `open` sets the event from the host, and `open_` makes any later call
 * do nothing. The destructor opens the gate first, then waits for the queue before it frees the
 * Vulkan objects the submission still uses.
 */
#include "gpu_gate.hpp"

#include "brisolet/vk/structure.hpp"

namespace brisolet::testing {

GpuGate::GpuGate(std::shared_ptr<vk::Device> device, std::shared_ptr<vk::Queue> queue)
    : device_(std::move(device)), queue_(std::move(queue)) {
    const VkDevice handle = device_->handle();
    auto event_info = vk::structure<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO);
    vk::check(vkCreateEvent(handle, &event_info, nullptr, &event_), "vkCreateEvent").expect();
    auto pool_info =
        vk::structure<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.queueFamilyIndex = queue_->family();
    vk::check(vkCreateCommandPool(handle, &pool_info, nullptr, &pool_), "vkCreateCommandPool")
        .expect();
    auto allocate =
        vk::structure<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vk::check(vkAllocateCommandBuffers(handle, &allocate, &commands_), "vkAllocateCommandBuffers")
        .expect();
    auto begin =
        vk::structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vk::check(vkBeginCommandBuffer(commands_, &begin), "vkBeginCommandBuffer").expect();
    // The source stage is HOST because only `vkSetEvent` on the CPU ever signals this event;
    // ALL_COMMANDS as the destination stage keeps every later command on the queue behind the
    // wait, and no memory barriers are needed since nothing is read or written.
    vkCmdWaitEvents(commands_, 1, &event_, VK_PIPELINE_STAGE_HOST_BIT,
                    VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, nullptr, 0, nullptr, 0, nullptr);
    vk::check(vkEndCommandBuffer(commands_), "vkEndCommandBuffer").expect();
    auto submit = vk::structure<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    // No fence is passed: completion of the gate is only ever observed through later submissions
    // or the queue going idle.
    queue_->submit(std::span(&submit, 1), VK_NULL_HANDLE).expect();
}

GpuGate::~GpuGate() {
    // Opening comes first because otherwise the queue never becomes idle and the wait below would
    // never return.
    open();
    (void)queue_->with_lock([](VkQueue q) { return vkQueueWaitIdle(q); });
    // The command buffer is freed only after the queue is idle, since it must no longer be
    // pending; it goes before its pool, and the event last.
    vkFreeCommandBuffers(device_->handle(), pool_, 1, &commands_);
    vkDestroyCommandPool(device_->handle(), pool_, nullptr);
    vkDestroyEvent(device_->handle(), event_, nullptr);
}

void GpuGate::open() {
    if (!open_) {
        vk::check(vkSetEvent(device_->handle(), event_), "vkSetEvent").expect();
        open_ = true;
    }
}

}  // namespace brisolet::testing
