#pragma once

// The software device the renderer's benchmarks run on, without validation layers.

#include <vulkan/vulkan.h>

#include "brisolet/vk/device.hpp"
#include "brisolet/vk/instance.hpp"
#include "brisolet/vk/structure.hpp"

namespace bench {

/// A device with one queue of family 0 on the CPU device (or the first device when none is one).
inline brisolet::vk::CreatedDevice make_lavapipe_device() {
    namespace vk = brisolet::vk;
    auto app = vk::structure<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.apiVersion = VK_API_VERSION_1_1;
    auto info = vk::structure<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    auto instance = vk::Instance::create(info).expect();
    VkPhysicalDevice chosen = VK_NULL_HANDLE;
    for (VkPhysicalDevice candidate : instance->physical_devices().expect()) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        if (chosen == VK_NULL_HANDLE || properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
            chosen = candidate;
    }
    return vk::Device::create(instance, chosen, {vk::QueueRequest{0, {0.5f}}}, {},
                              VkPhysicalDeviceFeatures{})
        .expect();
}

}  // namespace bench
