#pragma once

#include <vulkan/vulkan.h>

#include <memory>
#include <vector>

#include "brisolet/vk/error.hpp"

namespace brisolet::vk {

/// Owner of a VkInstance. Shared by everything created from it.
class Instance {
  public:
    /// Creates the instance exactly as described; the caller chooses layers and extensions.
    static Result<std::shared_ptr<Instance>> create(const VkInstanceCreateInfo& info);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VkInstance handle() const { return handle_; }
    /// The physical devices in the driver's order.
    Result<std::vector<VkPhysicalDevice>> physical_devices() const;

  private:
    explicit Instance(VkInstance handle) : handle_(handle) {}
    VkInstance handle_;
};

}  // namespace brisolet::vk
