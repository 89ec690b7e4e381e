// The one head-mounted system: its properties, view configuration and Vulkan requirements.
#include <cstdio>
#include <cstring>

#include "api.hpp"
#include "runtime.hpp"

namespace simulated_headset::api {
namespace {

// Written into systemName by get_system_properties.
constexpr const char* system_name = "tarnwick simulated headset";
// Reported unchanged as vendorId.
constexpr uint32_t vendor_id = 0;

/// Runs `call` with the instance under the runtime's lock, once `instance` is alive and `system` is
/// its head-mounted system; otherwise returns the error that says which is not.
template <class Call>
XrResult with_system(XrInstance instance, XrSystemId system, Call call) {
    // The instance is checked before the system, so a dead instance reports HANDLE_INVALID even
    // when the system id is also wrong; call runs with the lock held.
    std::lock_guard lock(runtime().mutex);
    Instance* found = find_instance(instance);
    if (found == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (system != system_id) {
        return XR_ERROR_SYSTEM_INVALID;
    }
    return call(*found);
}

/// The Vulkan extension lists: one space-separated string whose count includes the final NUL.
/// The runtime needs no extension of its own on either level.
XrResult extension_names(XrInstance instance, XrSystemId system, uint32_t capacity, uint32_t* count,
                         char* names) {
    return with_system(instance, system, [&](Instance&) {
        constexpr const char* list = "";
        // The count is the string length plus its terminating NUL, and characters are copied one
        // at a time.
        return two_call(capacity, count, names != nullptr,
                        static_cast<uint32_t>(std::strlen(list) + 1), [&](uint32_t n) {
                            names[n] = list[n];
                            return XR_SUCCESS;
                        });
    });
}

}  // namespace

XrResult XRAPI_CALL get_system(XrInstance instance, const XrSystemGetInfo* info,
                               XrSystemId* system) {
    std::lock_guard lock(runtime().mutex);
    if (find_instance(instance) == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || system == nullptr || info->type != XR_TYPE_SYSTEM_GET_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // Head-mounted gives the one system_id; handheld is a valid form factor that is not offered;
    // any other value is not a form factor at all.
    switch (info->formFactor) {
        case XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY:
            *system = system_id;
            return XR_SUCCESS;
        case XR_FORM_FACTOR_HANDHELD_DISPLAY:
            return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
        default:
            return XR_ERROR_VALIDATION_FAILURE;
    }
}

XrResult XRAPI_CALL get_system_properties(XrInstance instance, XrSystemId system,
                                          XrSystemProperties* properties) {
    return with_system(instance, system, [&](Instance&) {
        if (properties == nullptr || properties->type != XR_TYPE_SYSTEM_PROPERTIES) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        properties->systemId = system_id;
        properties->vendorId = vendor_id;
        // snprintf cuts the name to XR_MAX_SYSTEM_NAME_SIZE and always ends it with a NUL.
        std::snprintf(properties->systemName, XR_MAX_SYSTEM_NAME_SIZE, "%s", system_name);
        // Images up to max_image_side on each side, the same bound create_swapchain enforces, and
        // up to max_layer_count layers.
        properties->graphicsProperties = {max_image_side, max_image_side, max_layer_count};
        // Both orientation and position tracking are reported, whatever the tracking setting.
        properties->trackingProperties = {XR_TRUE, XR_TRUE};
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL enumerate_environment_blend_modes(XrInstance instance, XrSystemId system,
                                                      XrViewConfigurationType type,
                                                      uint32_t capacity, uint32_t* count,
                                                      XrEnvironmentBlendMode* modes) {
    return with_system(instance, system, [&](Instance&) {
        if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
            return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
        }
        // A single blend mode, opaque, is offered.
        return two_call(capacity, count, modes != nullptr, 1, [&](uint32_t n) {
            modes[n] = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
            return XR_SUCCESS;
        });
    });
}

XrResult XRAPI_CALL enumerate_view_configurations(XrInstance instance, XrSystemId system,
                                                  uint32_t capacity, uint32_t* count,
                                                  XrViewConfigurationType* types) {
    return with_system(instance, system, [&](Instance&) {
        // A single view configuration, primary stereo, is offered.
        return two_call(capacity, count, types != nullptr, 1, [&](uint32_t n) {
            types[n] = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
            return XR_SUCCESS;
        });
    });
}

XrResult XRAPI_CALL get_view_configuration_properties(XrInstance instance, XrSystemId system,
                                                      XrViewConfigurationType type,
                                                      XrViewConfigurationProperties* properties) {
    return with_system(instance, system, [&](Instance&) {
        // Here the structure is validated before the view configuration type, so a bad structure
        // reports VALIDATION_FAILURE even for an unsupported type.
        if (properties == nullptr || properties->type != XR_TYPE_VIEW_CONFIGURATION_PROPERTIES) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
            return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
        }
        properties->viewConfigurationType = type;
        // The fields of view are the fixed eye_fov table used by locate_views.
        properties->fovMutable = XR_FALSE;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL enumerate_view_configuration_views(XrInstance instance, XrSystemId system,
                                                       XrViewConfigurationType type,
                                                       uint32_t capacity, uint32_t* count,
                                                       XrViewConfigurationView* views) {
    return with_system(instance, system, [&](Instance& i) {
        if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
            return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
        }
        return two_call(capacity, count, views != nullptr, view_count, [&](uint32_t n) {
            if (views[n].type != XR_TYPE_VIEW_CONFIGURATION_VIEW) {
                return XR_ERROR_VALIDATION_FAILURE;
            }
            // Both views get the same recommended size from settings:
            // SIMULATED_HEADSET_EYE_SIZE=1920x1080 makes each eye 1920 wide and 1080 high, while
            // the maxima stay at max_image_side.
            views[n].recommendedImageRectWidth = i.settings.eye_width;
            views[n].maxImageRectWidth = max_image_side;
            views[n].recommendedImageRectHeight = i.settings.eye_height;
            views[n].maxImageRectHeight = max_image_side;
            // The client's render pass is single-sampled, and so are the runtime's images.
            views[n].recommendedSwapchainSampleCount = 1;
            views[n].maxSwapchainSampleCount = 1;
            return XR_SUCCESS;
        });
    });
}

XrResult XRAPI_CALL get_vulkan_instance_extensions(XrInstance instance, XrSystemId system,
                                                   uint32_t capacity, uint32_t* count,
                                                   char* names) {
    // The instance and device levels answer with the same list through extension_names.
    return extension_names(instance, system, capacity, count, names);
}

XrResult XRAPI_CALL get_vulkan_device_extensions(XrInstance instance, XrSystemId system,
                                                 uint32_t capacity, uint32_t* count, char* names) {
    // Same list as the instance level.
    return extension_names(instance, system, capacity, count, names);
}

XrResult XRAPI_CALL get_vulkan_graphics_device(XrInstance instance, XrSystemId system,
                                               VkInstance vulkan_instance,
                                               VkPhysicalDevice* physical_device) {
    return with_system(instance, system, [&](Instance&) {
        if (vulkan_instance == VK_NULL_HANDLE || physical_device == nullptr) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        // The choice of physical device is left to find_graphics_device, given the client's
        // VkInstance.
        return find_graphics_device(vulkan_instance, *physical_device);
    });
}

XrResult XRAPI_CALL get_vulkan_graphics_requirements(
    XrInstance instance, XrSystemId system, XrGraphicsRequirementsVulkanKHR* requirements) {
    return with_system(instance, system, [&](Instance& i) {
        if (requirements == nullptr ||
            requirements->type != XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR) {
            return XR_ERROR_VALIDATION_FAILURE;
        }
        requirements->minApiVersionSupported = vulkan_min_version;
        requirements->maxApiVersionSupported = vulkan_max_version;
        // create_session checks this flag and returns XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING
        // until this call has succeeded on the instance.
        i.requirements_known = true;
        return XR_SUCCESS;
    });
}

}  // namespace simulated_headset::api
