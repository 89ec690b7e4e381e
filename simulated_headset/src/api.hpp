/*
 * Declares the OpenXR functions the simulated runtime implements. Each uses XRAPI_CALL and the
 * parameter list of its loader function-pointer type, grouped by the source file that defines it.
 * get_instance_proc_addr returns these as PFN_xrVoidFunction, and the caller casts each one back
 * to its own type, so every signature must match that type exactly. The groups follow OpenXR's
 * object order: a system is looked up from an instance, a session from both, and spaces,
 * swapchains and frames belong to a session.
 */
#pragma once

#include "openxr.hpp"

// The OpenXR functions the runtime offers, with the signatures of the loader's function pointers;
// xrGetInstanceProcAddr hands them out by name.
namespace simulated_headset::api {

// loader_interface.cpp
XrResult XRAPI_CALL get_instance_proc_addr(XrInstance instance, const char* name,
                                           PFN_xrVoidFunction* function);

// instance.cpp
XrResult XRAPI_CALL enumerate_instance_extension_properties(const char* layer, uint32_t capacity,
                                                            uint32_t* count,
                                                            XrExtensionProperties* properties);
XrResult XRAPI_CALL create_instance(const XrInstanceCreateInfo* info, XrInstance* instance);
// Takes only the handle; objects created under the instance are tied to it in OpenXR.
XrResult XRAPI_CALL destroy_instance(XrInstance instance);
XrResult XRAPI_CALL get_instance_properties(XrInstance instance, XrInstanceProperties* properties);
XrResult XRAPI_CALL poll_event(XrInstance instance, XrEventDataBuffer* event);
// buffer is an array parameter, so it decays to char*; the bound XR_MAX_RESULT_STRING_SIZE only
// documents the expected size.
XrResult XRAPI_CALL result_to_string(XrInstance instance, XrResult value,
                                     char buffer[XR_MAX_RESULT_STRING_SIZE]);
XrResult XRAPI_CALL structure_type_to_string(XrInstance instance, XrStructureType value,
                                             char buffer[XR_MAX_STRUCTURE_NAME_SIZE]);

// system.cpp
XrResult XRAPI_CALL get_system(XrInstance instance, const XrSystemGetInfo* info,
                               XrSystemId* system);
XrResult XRAPI_CALL get_system_properties(XrInstance instance, XrSystemId system,
                                          XrSystemProperties* properties);
// Uses OpenXR's two-call form, as every enumerate_ signature here does: capacity 0 asks only for
// count, and otherwise up to capacity items are written with count reporting how many.
XrResult XRAPI_CALL enumerate_environment_blend_modes(XrInstance instance, XrSystemId system,
                                                      XrViewConfigurationType type,
                                                      uint32_t capacity, uint32_t* count,
                                                      XrEnvironmentBlendMode* modes);
XrResult XRAPI_CALL enumerate_view_configurations(XrInstance instance, XrSystemId system,
                                                  uint32_t capacity, uint32_t* count,
                                                  XrViewConfigurationType* types);
XrResult XRAPI_CALL get_view_configuration_properties(XrInstance instance, XrSystemId system,
                                                      XrViewConfigurationType type,
                                                      XrViewConfigurationProperties* properties);
XrResult XRAPI_CALL enumerate_view_configuration_views(XrInstance instance, XrSystemId system,
                                                       XrViewConfigurationType type,
                                                       uint32_t capacity, uint32_t* count,
                                                       XrViewConfigurationView* views);
// names is a single char buffer. In OpenXR the Vulkan extension names come space-separated, and
// capacity and count are counted in chars including the terminator.
XrResult XRAPI_CALL get_vulkan_instance_extensions(XrInstance instance, XrSystemId system,
                                                   uint32_t capacity, uint32_t* count, char* names);
XrResult XRAPI_CALL get_vulkan_device_extensions(XrInstance instance, XrSystemId system,
                                                 uint32_t capacity, uint32_t* count, char* names);
// Gets the physical device for a VkInstance that the application created.
XrResult XRAPI_CALL get_vulkan_graphics_device(XrInstance instance, XrSystemId system,
                                               VkInstance vulkan_instance,
                                               VkPhysicalDevice* physical_device);
XrResult XRAPI_CALL get_vulkan_graphics_requirements(XrInstance instance, XrSystemId system,
                                                     XrGraphicsRequirementsVulkanKHR* requirements);

// session.cpp
XrResult XRAPI_CALL create_session(XrInstance instance, const XrSessionCreateInfo* info,
                                   XrSession* session);
// Takes only the session handle.
XrResult XRAPI_CALL destroy_session(XrSession session);
XrResult XRAPI_CALL begin_session(XrSession session, const XrSessionBeginInfo* info);
XrResult XRAPI_CALL end_session(XrSession session);
// In OpenXR this only asks the running session to end; end_session still has to be called
// afterwards.
XrResult XRAPI_CALL request_exit_session(XrSession session);

// spaces.cpp
XrResult XRAPI_CALL enumerate_reference_spaces(XrSession session, uint32_t capacity,
                                               uint32_t* count, XrReferenceSpaceType* types);
XrResult XRAPI_CALL create_reference_space(XrSession session,
                                           const XrReferenceSpaceCreateInfo* info, XrSpace* space);
XrResult XRAPI_CALL destroy_space(XrSpace space);
// Locates space relative to base at time; in OpenXR the flags in location tell which parts hold
// valid data.
XrResult XRAPI_CALL locate_space(XrSpace space, XrSpace base, XrTime time,
                                 XrSpaceLocation* location);
// In OpenXR, state gives validity flags shared by all the views, while views uses the two-call
// form.
XrResult XRAPI_CALL locate_views(XrSession session, const XrViewLocateInfo* info,
                                 XrViewState* state, uint32_t capacity, uint32_t* count,
                                 XrView* views);

// swapchain.cpp
XrResult XRAPI_CALL enumerate_swapchain_formats(XrSession session, uint32_t capacity,
                                                uint32_t* count, int64_t* formats);
XrResult XRAPI_CALL create_swapchain(XrSession session, const XrSwapchainCreateInfo* info,
                                     XrSwapchain* swapchain);
XrResult XRAPI_CALL destroy_swapchain(XrSwapchain swapchain);
// images points to an array of a graphics-specific image struct whose header is
// XrSwapchainImageBaseHeader; the element stride comes from that struct type, not the header.
XrResult XRAPI_CALL enumerate_swapchain_images(XrSwapchain swapchain, uint32_t capacity,
                                               uint32_t* count, XrSwapchainImageBaseHeader* images);
// OpenXR uses each image in the order acquire, wait, release. index is the image's position in the
// list from enumerate_swapchain_images.
XrResult XRAPI_CALL acquire_swapchain_image(XrSwapchain swapchain,
                                            const XrSwapchainImageAcquireInfo* info,
                                            uint32_t* index);
XrResult XRAPI_CALL wait_swapchain_image(XrSwapchain swapchain,
                                         const XrSwapchainImageWaitInfo* info);
XrResult XRAPI_CALL release_swapchain_image(XrSwapchain swapchain,
                                            const XrSwapchainImageReleaseInfo* info);

// frame.cpp
XrResult XRAPI_CALL wait_frame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* state);
// In OpenXR, begin_frame and end_frame bracket each frame in that order, after wait_frame.
XrResult XRAPI_CALL begin_frame(XrSession session, const XrFrameBeginInfo* info);
XrResult XRAPI_CALL end_frame(XrSession session, const XrFrameEndInfo* info);

}  // namespace simulated_headset::api
