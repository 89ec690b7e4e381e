/*
 * Owns a VkInstance: it is created from the caller's create info, destroyed with the object, and
 * can list the physical devices it exposes.
 */
#include "brisolet/vk/instance.hpp"

namespace brisolet::vk {

Result<std::shared_ptr<Instance>> Instance::create(const VkInstanceCreateInfo& info) {
    VkInstance handle = VK_NULL_HANDLE;
    if (auto r = check(vkCreateInstance(&info, nullptr, &handle), "vkCreateInstance"); !r) {
        return r.take_error();
    }
    return std::shared_ptr<Instance>(new Instance(handle));
}

Instance::~Instance() {
    vkDestroyInstance(handle_, nullptr);
}

// Uses Vulkan's two-call pattern: the first call only counts, the second fills the vector.
Result<std::vector<VkPhysicalDevice>> Instance::physical_devices() const {
    uint32_t count = 0;
    if (auto r = check(vkEnumeratePhysicalDevices(handle_, &count, nullptr),
                       "vkEnumeratePhysicalDevices");
        !r) {
        return r.take_error();
    }
    std::vector<VkPhysicalDevice> devices(count);
    VkResult result = vkEnumeratePhysicalDevices(handle_, &count, devices.data());
    // VK_INCOMPLETE is accepted when devices appeared between the two calls. The resize then trims
    // the vector to the count actually written.
    if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
        return check(result, "vkEnumeratePhysicalDevices").take_error();
    }
    devices.resize(count);
    return devices;
}

}  // namespace brisolet::vk
