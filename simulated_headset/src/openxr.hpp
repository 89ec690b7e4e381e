#pragma once

// The platform's OpenXR headers with the Vulkan binding types. No prototypes: the runtime never
// calls the loader, and declaring the loader's names here would invite binding to them.
#include <vulkan/vulkan.h>

#define XR_USE_GRAPHICS_API_VULKAN
#define XR_NO_PROTOTYPES
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
