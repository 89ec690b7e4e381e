// The one exported symbol: the loader's negotiation call, and the name lookup it hands back.
#include <array>
#include <cstring>
#include <string_view>

#include "api.hpp"
#include "runtime.hpp"

// The loader's side of the negotiation, as the OpenXR loader documents it; no platform header
// carries these.
extern "C" {

// These numbers are compared with the structType fields the loader sends, so the order of the
// enumerants fixes their values.
enum XrLoaderInterfaceStructs {
    XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
    XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
    XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO,
    XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO,
};

// Filled in by the loader and only read here. Its structSize must equal this struct's size, or
// negotiation fails.
struct XrNegotiateLoaderInfo {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};

// The loader sets the three header fields. The runtime writes the last three once negotiation
// succeeds.
struct XrNegotiateRuntimeRequest {
    XrLoaderInterfaceStructs structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

// Default visibility keeps this symbol exported from the shared library even where other symbols
// are hidden.
__attribute__((visibility("default"))) XrResult XRAPI_CALL xrNegotiateLoaderRuntimeInterface(
    const XrNegotiateLoaderInfo* loader_info, XrNegotiateRuntimeRequest* request);

}  // extern "C"

namespace simulated_headset {
namespace {

// The loader must send exactly these struct versions, and its interface range must include this
// runtime interface version.
constexpr uint32_t loader_info_version = 1;
constexpr uint32_t runtime_request_version = 1;
constexpr uint32_t runtime_interface_version = 1;

/// Who may ask for a function: anyone before an instance exists, any instance, or only an
/// instance that enabled XR_KHR_vulkan_enable.
enum class Needs { nothing, instance, vulkan };

// One name that xrGetInstanceProcAddr can resolve, with the function it returns and who may ask
// for it.
struct Entry {
    std::string_view name;
    PFN_xrVoidFunction function;
    Needs needs;
};

// The caller casts the pointer back to the named function's type, so each name must be paired with
// a function of that signature.
template <class Function>
Entry entry(std::string_view name, Function function, Needs needs = Needs::instance) {
    return {name, reinterpret_cast<PFN_xrVoidFunction>(function), needs};
}

/// Stands in for a core function the headset does not offer. The loader calls every core function
/// through its table without checking for a gap, so each needs an entry that answers.
template <class Function>
struct Unsupported;

template <class... Arguments>
struct Unsupported<XrResult(XRAPI_PTR*)(Arguments...)> {
    // The argument list is deduced from the PFN type, so the stub has exactly the signature the
    // loader calls it with.
    static XrResult XRAPI_CALL call(Arguments...) { return XR_ERROR_FUNCTION_UNSUPPORTED; }
};

// For example, SIMULATED_HEADSET_UNSUPPORTED(xrSyncActions) becomes entry("xrSyncActions",
// Unsupported<PFN_xrSyncActions>::call), which needs an instance.
#define SIMULATED_HEADSET_UNSUPPORTED(name) entry(#name, Unsupported<PFN_##name>::call)

// Three functions besides xrGetInstanceProcAddr answer without an instance, and the four Vulkan
// functions need the extension. Every other entry needs only a live instance.
const std::array entries = {
    entry("xrGetInstanceProcAddr", api::get_instance_proc_addr, Needs::nothing),
    entry("xrEnumerateInstanceExtensionProperties", api::enumerate_instance_extension_properties,
          Needs::nothing),
    entry("xrCreateInstance", api::create_instance, Needs::nothing),
    entry("xrDestroyInstance", api::destroy_instance),
    entry("xrGetInstanceProperties", api::get_instance_properties),
    entry("xrPollEvent", api::poll_event),
    entry("xrResultToString", api::result_to_string),
    entry("xrStructureTypeToString", api::structure_type_to_string),
    entry("xrGetSystem", api::get_system),
    entry("xrGetSystemProperties", api::get_system_properties),
    entry("xrEnumerateEnvironmentBlendModes", api::enumerate_environment_blend_modes),
    entry("xrEnumerateViewConfigurations", api::enumerate_view_configurations),
    entry("xrGetViewConfigurationProperties", api::get_view_configuration_properties),
    entry("xrEnumerateViewConfigurationViews", api::enumerate_view_configuration_views),
    entry("xrCreateSession", api::create_session),
    entry("xrDestroySession", api::destroy_session),
    entry("xrBeginSession", api::begin_session),
    entry("xrEndSession", api::end_session),
    entry("xrRequestExitSession", api::request_exit_session),
    entry("xrEnumerateReferenceSpaces", api::enumerate_reference_spaces),
    entry("xrCreateReferenceSpace", api::create_reference_space),
    entry("xrDestroySpace", api::destroy_space),
    entry("xrLocateSpace", api::locate_space),
    entry("xrLocateViews", api::locate_views),
    entry("xrEnumerateSwapchainFormats", api::enumerate_swapchain_formats),
    entry("xrCreateSwapchain", api::create_swapchain),
    entry("xrDestroySwapchain", api::destroy_swapchain),
    entry("xrEnumerateSwapchainImages", api::enumerate_swapchain_images),
    entry("xrAcquireSwapchainImage", api::acquire_swapchain_image),
    entry("xrWaitSwapchainImage", api::wait_swapchain_image),
    entry("xrReleaseSwapchainImage", api::release_swapchain_image),
    entry("xrWaitFrame", api::wait_frame),
    entry("xrBeginFrame", api::begin_frame),
    entry("xrEndFrame", api::end_frame),
    entry("xrGetVulkanInstanceExtensionsKHR", api::get_vulkan_instance_extensions, Needs::vulkan),
    entry("xrGetVulkanDeviceExtensionsKHR", api::get_vulkan_device_extensions, Needs::vulkan),
    entry("xrGetVulkanGraphicsDeviceKHR", api::get_vulkan_graphics_device, Needs::vulkan),
    entry("xrGetVulkanGraphicsRequirementsKHR", api::get_vulkan_graphics_requirements,
          Needs::vulkan),
    // No input, actions or play-area bounds: the headset has no controllers and a fixed pose.
    SIMULATED_HEADSET_UNSUPPORTED(xrGetReferenceSpaceBoundsRect),
    SIMULATED_HEADSET_UNSUPPORTED(xrCreateActionSpace),
    SIMULATED_HEADSET_UNSUPPORTED(xrStringToPath),
    SIMULATED_HEADSET_UNSUPPORTED(xrPathToString),
    SIMULATED_HEADSET_UNSUPPORTED(xrCreateActionSet),
    SIMULATED_HEADSET_UNSUPPORTED(xrDestroyActionSet),
    SIMULATED_HEADSET_UNSUPPORTED(xrCreateAction),
    SIMULATED_HEADSET_UNSUPPORTED(xrDestroyAction),
    SIMULATED_HEADSET_UNSUPPORTED(xrSuggestInteractionProfileBindings),
    SIMULATED_HEADSET_UNSUPPORTED(xrAttachSessionActionSets),
    SIMULATED_HEADSET_UNSUPPORTED(xrGetCurrentInteractionProfile),
    SIMULATED_HEADSET_UNSUPPORTED(xrGetActionStateBoolean),
    SIMULATED_HEADSET_UNSUPPORTED(xrGetActionStateFloat),
    SIMULATED_HEADSET_UNSUPPORTED(xrGetActionStateVector2f),
    SIMULATED_HEADSET_UNSUPPORTED(xrGetActionStatePose),
    SIMULATED_HEADSET_UNSUPPORTED(xrSyncActions),
    SIMULATED_HEADSET_UNSUPPORTED(xrEnumerateBoundSourcesForAction),
    SIMULATED_HEADSET_UNSUPPORTED(xrGetInputSourceLocalizedName),
    SIMULATED_HEADSET_UNSUPPORTED(xrApplyHapticFeedback),
    SIMULATED_HEADSET_UNSUPPORTED(xrStopHapticFeedback),
};

bool supports(XrVersion low, XrVersion high) {
    // Only major and minor tell API versions apart for compatibility.
    const auto key = [](XrVersion v) { return v >> 32; };
    return key(low) <= key(api_version) && key(api_version) <= key(high);
}

}  // namespace

XrResult XRAPI_CALL api::get_instance_proc_addr(XrInstance instance, const char* name,
                                                PFN_xrVoidFunction* function) {
    if (name == nullptr || function == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    *function = nullptr;
    // Each name appears once in the table, so the last match the scan finds is the only one.
    const Entry* found = nullptr;
    for (const Entry& e : entries) {
        if (e.name == name) {
            found = &e;
        }
    }
    // Without an instance, only entries that need nothing are handed out. Any other name, known or
    // not, counts as a bad handle.
    if (instance == XR_NULL_HANDLE) {
        if (found == nullptr || found->needs != Needs::nothing) {
            return XR_ERROR_HANDLE_INVALID;
        }
        *function = found->function;
        return XR_SUCCESS;
    }
    bool vulkan = false;
    {
        std::lock_guard lock(runtime().mutex);
        const Instance* i = find_instance(instance);
        if (i == nullptr) {
            return XR_ERROR_HANDLE_INVALID;
        }
        vulkan = i->vulkan_enabled;
    }
    // An unknown name, or a Vulkan function on an instance without the extension, leaves function
    // null, as it was reset above.
    if (found == nullptr || (found->needs == Needs::vulkan && !vulkan)) {
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    *function = found->function;
    return XR_SUCCESS;
}

}  // namespace simulated_headset

extern "C" XrResult XRAPI_CALL xrNegotiateLoaderRuntimeInterface(
    const XrNegotiateLoaderInfo* loader_info, XrNegotiateRuntimeRequest* request) {
    using namespace simulated_headset;
    // Every header field, version and range must match what this runtime speaks. Any mismatch
    // fails the negotiation, and request is left as it was.
    if (loader_info == nullptr || request == nullptr ||
        loader_info->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
        loader_info->structVersion != loader_info_version ||
        loader_info->structSize != sizeof(XrNegotiateLoaderInfo) ||
        request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        request->structVersion != runtime_request_version ||
        request->structSize != sizeof(XrNegotiateRuntimeRequest) ||
        loader_info->minInterfaceVersion > runtime_interface_version ||
        loader_info->maxInterfaceVersion < runtime_interface_version ||
        !supports(loader_info->minApiVersion, loader_info->maxApiVersion)) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    // This answers with the interface version and API version the runtime implements and with its
    // own lookup, through which the loader finds every other function.
    request->runtimeInterfaceVersion = runtime_interface_version;
    request->runtimeApiVersion = api_version;
    request->getInstanceProcAddr = api::get_instance_proc_addr;
    return XR_SUCCESS;
}
