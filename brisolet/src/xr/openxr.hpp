#pragma once

// OpenXR with its Vulkan binding: the platform header needs Vulkan's declarations first.

#include <vulkan/vulkan.h>
#define XR_USE_GRAPHICS_API_VULKAN
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include "brisolet/xr_forward.hpp"

namespace brisolet::xr {

/// A zeroed OpenXR structure with its type set.
template <typename T>
T typed(XrStructureType type) {
    T value{};
    value.type = type;
    return value;
}

}  // namespace brisolet::xr
