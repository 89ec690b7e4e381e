// The builder's steps: OpenXR instance, Vulkan instance, window and device, headset session,
// and the renderer's own resources.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brisolet/brisolet.hpp"
#include "brisolet/model/helper_resources.hpp"
#include "brisolet/setup_choices.hpp"
#include "brisolet/vk/command_buffer.hpp"
#include "brisolet/vk/structure.hpp"
#include "fatal/stop.hpp"
#include "medium/headset.hpp"
#include "medium/window.hpp"
#include "renderer_state.hpp"
#include "swapchain/headset.hpp"
#include "swapchain/window.hpp"
#include "xr/check.hpp"

namespace brisolet::detail {

namespace {

// Given to both OpenXR and Vulkan as the engine name.
constexpr const char* engine_name = "brisolet";
// The same version is packed with into_raw_u32 for Vulkan and with into_raw_u32_xr for OpenXR.
constexpr Version engine_version{0, 1, 0};
constexpr XrVersion openxr_version = XR_MAKE_VERSION(1, 0, 0);

/// Adds the names of `names` that `list` does not hold yet.
void unite(std::vector<std::string>& list, const std::vector<std::string>& names) {
    // The order of list is kept and new names are appended in the order of names. A name repeated
    // inside names is added only once, because each push is seen by the next find.
    for (const auto& name : names) {
        if (std::find(list.begin(), list.end(), name) == list.end()) {
            list.push_back(name);
        }
    }
}

/// Pointers to the names, for a create info. A name holding a NUL byte stops the program.
std::vector<const char*> c_names(const std::vector<std::string>& names) {
    // The pointers point into the strings held by names, so names must outlive the returned vector
    // and must not change while it is used.
    std::vector<const char*> pointers;
    for (const auto& name : names) {
        // An embedded NUL would make c_str() cut the name short, so the API would see a different
        // extension than the one listed.
        if (name.find('\0') != std::string::npos) {
            fatal::stop("An extension name holds a NUL byte.");
        }
        pointers.push_back(name.c_str());
    }
    return pointers;
}

/// A Vulkan extension list of the runtime, split into names.
std::vector<std::string> runtime_extensions(XrInstance instance, XrSystemId system,
                                            const char* function_name) {
    // Uses the two-call pattern: the first call asks only for the size, and the second fills a
    // buffer of that size.
    const auto get =
        xr::instance_function<PFN_xrGetVulkanInstanceExtensionsKHR>(instance, function_name);
    uint32_t count = 0;
    xr::check(get(instance, system, 0, &count, nullptr), function_name);
    std::string names(count, '\0');
    // The count from the first call is passed back as the capacity, and the runtime overwrites
    // count with what it wrote.
    xr::check(get(instance, system, count, &count, names.data()), function_name);
    // The count includes the terminating NUL.
    names.resize(std::strlen(names.c_str()));
    // The runtime returns all names in one string, which split_extension_names turns into separate
    // names.
    return split_extension_names(names);
}

// Builds a one-line label for the log, such as "Name (discrete GPU, Vulkan 1.1.0)". Device types
// outside the four listed read "other".
std::string describe(const VkPhysicalDeviceProperties& properties) {
    const char* type = "other";
    switch (properties.deviceType) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            type = "integrated GPU";
            break;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            type = "discrete GPU";
            break;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            type = "virtual GPU";
            break;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            type = "CPU";
            break;
        default:
            break;
    }
    // apiVersion packs major, minor and patch into one number, and the VK_API_VERSION macros
    // unpack them for printing.
    const uint32_t v = properties.apiVersion;
    return std::string(properties.deviceName) + " (" + type + ", Vulkan " +
           std::to_string(VK_API_VERSION_MAJOR(v)) + "." + std::to_string(VK_API_VERSION_MINOR(v)) +
           "." + std::to_string(VK_API_VERSION_PATCH(v)) + ")";
}

/// The device the runtime renders with, which the session must use. The devices before it in
/// the driver's order are listed too, as examined.
VkPhysicalDevice choose_physical_device(const BuilderState& state, uint32_t lowest,
                                        uint32_t highest) {
    const XrInstance instance = state.xr_instance->handle();
    const auto get_device = xr::instance_function<PFN_xrGetVulkanGraphicsDeviceKHR>(
        instance, "xrGetVulkanGraphicsDeviceKHR");
    // The runtime names exactly one device. The loop only looks for it among the instance's
    // devices and checks its API version.
    VkPhysicalDevice runtime_device = VK_NULL_HANDLE;
    xr::check(get_device(instance, state.xr_instance->system(), state.vk_instance->handle(),
                         &runtime_device),
              "xrGetVulkanGraphicsDeviceKHR");
    // Each candidate is printed before it is compared, so the log shows every device up to and
    // including the runtime's, or all of them when that device is not found.
    for (VkPhysicalDevice candidate : state.vk_instance->physical_devices().expect()) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        std::printf("physical_device: %s\n", describe(properties).c_str());
        if (candidate == runtime_device) {
            // A runtime device whose version lies outside [lowest, highest] ends the search,
            // because the session may use no other device.
            if (!version_in_range(properties.apiVersion, lowest, highest)) {
                break;
            }
            return candidate;
        }
    }
    // Reached both when the runtime's device is missing from the list and when its version is out
    // of range.
    fatal::stop("No physical device available.");
}

}  // namespace

// Deleting requires the complete BuilderState, which this file sees; holders of BuilderStatePtr
// elsewhere need only the deleter's declaration.
void BuilderStateDeleter::operator()(BuilderState* state) const {
    delete state;
}

// Only the name and version are set here. The later steps fill in the rest and depend on one
// another in order: OpenXR, then Vulkan, then windows and device, then headset, then build.
BuilderStatePtr new_builder_state(std::string application_name, Version application_version) {
    BuilderStatePtr state(new BuilderState());
    state->application_name = std::move(application_name);
    state->application_version = application_version;
    return state;
}

// Must run first, because the Vulkan instance, the device choice and the session all query the
// OpenXR instance and system that it stores.
void initialize_openxr(BuilderState& state) {
    uint32_t count = 0;
    xr::check(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr),
              "xrEnumerateInstanceExtensionProperties");
    // Every element is given its type before the call, because OpenXR expects the type field to be
    // set on structures the runtime fills.
    std::vector<XrExtensionProperties> extensions(
        count, xr::typed<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
    xr::check(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, extensions.data()),
              "xrEnumerateInstanceExtensionProperties");
    std::string listed;
    bool vulkan = false;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = extensions[i].extensionName;
        // Builds a comma-separated list for the log; the first name gets no leading separator.
        listed += (listed.empty() ? "" : ", ") + name;
        // Without the Vulkan extension the runtime cannot supply the requirements, extensions and
        // device that the later steps ask for.
        vulkan = vulkan || name == XR_KHR_VULKAN_ENABLE_EXTENSION_NAME;
    }
    std::printf("Supported OpenXR extensions: {%s}\n", listed.c_str());
    if (!vulkan) {
        fatal::stop("The OpenXR runtime does not support Vulkan.");
    }

    auto info = xr::typed<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
    // snprintf truncates a name that is longer than the fixed field and always ends it with a NUL.
    std::snprintf(info.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "%s",
                  state.application_name.c_str());
    info.applicationInfo.applicationVersion = into_raw_u32(state.application_version);
    std::snprintf(info.applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE, "%s", engine_name);
    info.applicationInfo.engineVersion =
        into_raw_u32_xr({engine_version.major, engine_version.minor, engine_version.patch});
    // The renderer drives OpenXR 1.0. The headers' own version would ask a 1.0 runtime for a
    // newer one as soon as the program is built against newer headers, and be refused.
    info.applicationInfo.apiVersion = openxr_version;
    // The Vulkan extension is the only one enabled. The local pointer lives until xrCreateInstance
    // returns, which is as long as the create info needs it.
    const char* extension = XR_KHR_VULKAN_ENABLE_EXTENSION_NAME;
    info.enabledExtensionCount = 1;
    info.enabledExtensionNames = &extension;
    XrInstance instance = XR_NULL_HANDLE;
    xr::check(xrCreateInstance(&info, &instance), "xrCreateInstance");

    auto system_info = xr::typed<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
    // Only a head-mounted system is requested, so without a headset this call fails.
    system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    const XrResult got = xrGetSystem(instance, &system_info, &system);
    // The raw instance is not wrapped in xr::Instance yet, so it is destroyed by hand before the
    // failure is reported.
    if (XR_FAILED(got)) {
        xrDestroyInstance(instance);
        xr::check(got, "xrGetSystem");
    }
    state.xr_instance = std::make_shared<xr::Instance>(instance, system);
}

void initialize_vulkan(BuilderState& state) {
    // Needs initialize_openxr first. The window system must exist before its surface extensions
    // can be listed.
    state.window_system = WindowSystem::acquire();
    std::vector<std::string> extensions = state.window_system->instance_extensions();
    // The enabled extensions are the window system's surface extensions plus those the runtime
    // asks for, each listed once.
    unite(extensions, runtime_extensions(state.xr_instance->handle(), state.xr_instance->system(),
                                         "xrGetVulkanInstanceExtensionsKHR"));
    // names points into extensions, and both live until the instance has been created.
    const auto names = c_names(extensions);

    auto application = vk::structure<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    application.pApplicationName = state.application_name.c_str();
    application.applicationVersion = into_raw_u32(state.application_version);
    application.pEngineName = engine_name;
    application.engineVersion = into_raw_u32(engine_version);
    // Vulkan 1.1 is requested. The device the runtime picks is checked separately against the
    // runtime's own version range.
    application.apiVersion = VK_API_VERSION_1_1;
    auto info = vk::structure<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = static_cast<uint32_t>(names.size());
    info.ppEnabledExtensionNames = names.data();
    auto instance = vk::Instance::create(info);
    if (!instance) {
        fatal::stop("Failed to create a Vulkan instance.");
    }
    state.vk_instance = std::move(instance).value();
}

// Only records the window. Its surface is made in finish_adding_mediums_window, once the Vulkan
// instance and the window system exist.
void add_medium_window(BuilderState& state, WindowAttributes attributes,
                       std::unique_ptr<MediumData> data, WindowSurfaceCallback callback,
                       QuitRequestCheck quit_requested) {
    // A second window stops the program before anything of it is stored.
    if (!state.pending_windows.empty()) {
        fatal::stop("Only one window medium can be added.");
    }
    state.pending_windows.push_back({std::move(attributes), std::move(data), std::move(callback)});
    // An empty check is not kept, so window_quit_requested can call every stored check.
    if (quit_requested) {
        state.quit_request_checks.push_back(std::move(quit_requested));
    }
}

// Windows come before the device, because queue families are judged by whether they can present to
// every window's surface.
void finish_adding_mediums_window(BuilderState& state) {
    struct Window {
        std::shared_ptr<WindowSurface> surface;
        std::unique_ptr<MediumData> data;
    };
    std::vector<Window> windows;
    for (auto& pending : state.pending_windows) {
        auto surface =
            WindowSurface::create(state.window_system, state.vk_instance, pending.attributes);
        // The callback sees the surface before any device exists.
        if (pending.callback) {
            pending.callback(surface);
        }
        windows.push_back({std::move(surface), std::move(pending.data)});
    }
    state.pending_windows.clear();

    const XrInstance xr_instance = state.xr_instance->handle();
    const XrSystemId system = state.xr_instance->system();
    const auto get_requirements = xr::instance_function<PFN_xrGetVulkanGraphicsRequirementsKHR>(
        xr_instance, "xrGetVulkanGraphicsRequirementsKHR");
    auto requirements =
        xr::typed<XrGraphicsRequirementsVulkanKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR);
    xr::check(get_requirements(xr_instance, system, &requirements),
              "xrGetVulkanGraphicsRequirementsKHR");
    // Repacks an OpenXR version, whose major, minor and patch are 16, 16 and 32 bits wide, into
    // one 32-bit number that can be compared with a Vulkan apiVersion.
    const auto pack = [](XrVersion v) {
        return into_raw_u32_xr({static_cast<std::uint16_t>(XR_VERSION_MAJOR(v)),
                                static_cast<std::uint16_t>(XR_VERSION_MINOR(v)),
                                static_cast<std::uint32_t>(XR_VERSION_PATCH(v))});
    };
    const VkPhysicalDevice physical_device =
        choose_physical_device(state, pack(requirements.minApiVersionSupported),
                               pack(requirements.maxApiVersionSupported));

    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
    // Each family starts as presenting and loses that when the query fails or any window's surface
    // rejects it. With no windows, every family counts as presenting.
    std::vector<bool> presents(family_count, true);
    for (uint32_t i = 0; i < family_count; ++i) {
        for (const auto& window : windows) {
            VkBool32 supported = VK_FALSE;
            if (vkGetPhysicalDeviceSurfaceSupportKHR(physical_device, i, window.surface->surface(),
                                                     &supported) != VK_SUCCESS ||
                !supported) {
                presents[i] = false;
            }
        }
    }
    const QueueFamilyChoice choice = choose_queue_families(families, presents);
    // A non-empty missing holds the message that explains which role found no family.
    if (!choice.missing.empty()) {
        fatal::stop(choice.missing);
    }

    // The swapchain extension is always enabled, together with whatever the runtime requires on
    // the device.
    std::vector<std::string> extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    unite(extensions, runtime_extensions(xr_instance, system, "xrGetVulkanDeviceExtensionsKHR"));
    VkPhysicalDeviceFeatures features{};
    // independentBlend lets the colour attachments of one subpass use different blend states.
    features.independentBlend = VK_TRUE;
    // One family serving both roles gives one queue for both: a family may have only one.
    std::vector<vk::QueueRequest> requests{{choice.graphics, {0.5f}}};
    if (choice.transfer != choice.graphics) {
        requests.push_back({choice.transfer, {0.5f}});
    }
    auto created = vk::Device::create(state.vk_instance, physical_device, requests,
                                      c_names(extensions), features);
    if (!created) {
        fatal::stop("Failed to create a Vulkan device.");
    }
    state.device = created->device;
    // With a single request, front and back are the same queue, so graphics and transfer share it.
    state.graphics_queue = created->queues.front();
    state.transfer_queue = created->queues.back();

    // Each window gets its swapchain only now, because that needs the device and the graphics
    // queue.
    for (auto& window : windows) {
        auto swapchain = std::make_unique<ViewSwapchain>(
            swapchain::create_window_swapchain(state.device, state.graphics_queue, window.surface));
        state.window_media.push_back(std::make_unique<WindowMedium>(
            std::move(window.data), std::move(window.surface), std::move(swapchain)));
    }
}

namespace {

/// Whether a window's pending events end a wait of the builder, as its host says; the display's
/// news is read first.
bool window_quit_requested(const BuilderState& state) {
    state.window_system->pump_events();
    // any_of stops at the first check that returns true, so the later checks are not called.
    return std::any_of(state.quit_request_checks.begin(), state.quit_request_checks.end(),
                       [](const QuitRequestCheck& check) { return check(); });
}

/// Polls events until the session is READY and returns every event polled, in order; nothing when
/// a window's quit request ended the wait first. A session that is lost or exits before it was
/// ready stops the program. A runtime may keep the session IDLE for as long as the headset sleeps:
/// the wait is then announced once, and the windows' events are read meanwhile so that the desktop
/// does not take them for hung and so that the user can still close the program.
std::optional<std::vector<XrEventDataBuffer>> await_ready(XrInstance instance, XrSession session,
                                                          const BuilderState& state) {
    std::vector<XrEventDataBuffer> events;
    bool announced = false;
    while (true) {
        // A fresh typed buffer on each pass, because xrPollEvent overwrites it with the type of
        // the event it delivers.
        auto event = xr::typed<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
        const XrResult result = xr::check(xrPollEvent(instance, &event), "xrPollEvent");
        // When no event is pending, the wait is announced once, window events are read, and the
        // thread sleeps 10 ms so the loop does not spin.
        if (result == XR_EVENT_UNAVAILABLE) {
            if (!announced) {
                std::printf("Waiting for the headset's session to become ready.\n");
                std::fflush(stdout);
                announced = true;
            }
            if (window_quit_requested(state)) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Every event is kept in order, including those for other sessions, so that the host
        // receives all of them.
        events.push_back(event);
        if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
            fatal::stop("The OpenXR instance was lost before the session began.");
        }
        if (event.type != XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            continue;
        }
        // The buffer's type says it holds a session state change, and the buffer is large enough
        // for any event, so it is read as one.
        const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
        if (changed.session != session) {
            continue;
        }
        if (changed.state == XR_SESSION_STATE_READY) {
            return events;
        }
        if (changed.state == XR_SESSION_STATE_EXITING ||
            changed.state == XR_SESSION_STATE_LOSS_PENDING) {
            fatal::stop("The OpenXR session ended before it was ready.");
        }
    }
}

std::unique_ptr<xr::Space> reference_space(const std::shared_ptr<xr::Session>& session,
                                           XrReferenceSpaceType type) {
    auto info = xr::typed<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    info.referenceSpaceType = type;
    // A half turn about x, not the identity: frames in STAGE rely on it.
    info.poseInReferenceSpace.orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    info.poseInReferenceSpace.position = {0.0f, 0.0f, 0.0f};
    XrSpace space = XR_NULL_HANDLE;
    xr::check(xrCreateReferenceSpace(session->handle(), &info, &space), "xrCreateReferenceSpace");
    return std::make_unique<xr::Space>(session, space);
}

}  // namespace

// Must follow finish_adding_mediums_window, because the session binds to the device and graphics
// queue made there.
void add_medium_stereo_hmd(BuilderState& state, std::unique_ptr<MediumData> data,
                           SessionCallback callback) {
    const XrInstance instance = state.xr_instance->handle();
    const XrSystemId system = state.xr_instance->system();
    uint32_t count = 0;
    xr::check(xrEnumerateViewConfigurations(instance, system, 0, &count, nullptr),
              "xrEnumerateViewConfigurations");
    std::vector<XrViewConfigurationType> configurations(count);
    xr::check(xrEnumerateViewConfigurations(instance, system, count, &count, configurations.data()),
              "xrEnumerateViewConfigurations");
    if (std::find(configurations.begin(), configurations.end(),
                  XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) == configurations.end()) {
        fatal::stop("No HMD Stereo View available.");
    }
    xr::check(xrEnumerateViewConfigurationViews(
                  instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count, nullptr),
              "xrEnumerateViewConfigurationViews");
    std::vector<XrViewConfigurationView> views(
        count, xr::typed<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
    xr::check(xrEnumerateViewConfigurationViews(instance, system,
                                                XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, count,
                                                &count, views.data()),
              "xrEnumerateViewConfigurationViews");
    // More than two views stops the program; each view gets its own swapchain below.
    if (count > 2) {
        fatal::stop("The headset has more than two views.");
    }
    for (const auto& view : views) {
        // A zero width, height or sample count would leave a view with nothing to render into.
        if (view.recommendedImageRectWidth == 0 || view.recommendedImageRectHeight == 0 ||
            view.recommendedSwapchainSampleCount == 0) {
            fatal::stop("The headset recommends an empty view.");
        }
    }

    // The binding names the renderer's own Vulkan instance, device and graphics queue, so the
    // session shares them.
    auto binding = xr::typed<XrGraphicsBindingVulkanKHR>(XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR);
    binding.instance = state.vk_instance->handle();
    binding.physicalDevice = state.device->physical_device();
    binding.device = state.device->handle();
    binding.queueFamilyIndex = state.graphics_queue->family();
    binding.queueIndex = state.graphics_queue->index();
    auto session_info = xr::typed<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    session_info.next = &binding;
    session_info.systemId = system;
    XrSession handle = XR_NULL_HANDLE;
    xr::check(xrCreateSession(instance, &session_info, &handle), "xrCreateSession");
    auto session = std::make_shared<xr::Session>(state.xr_instance, state.device, handle);

    std::vector<std::unique_ptr<ViewSwapchain>> swapchains;
    for (const auto& view : views) {
        // Only what the renderer does with the images: real runtimes refuse usages that the
        // format cannot carry.
        constexpr VkImageUsageFlags usage =
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        // Each view gets a swapchain at its recommended size and sample count, with only the
        // colour-attachment and transfer-source usages.
        swapchains.push_back(
            std::make_unique<ViewSwapchain>(std::make_unique<swapchain::XrSwapchain>(
                state.device, session,
                std::array<std::uint32_t, 2>{view.recommendedImageRectWidth,
                                             view.recommendedImageRectHeight},
                1, usage, view.recommendedSwapchainSampleCount)));
    }

    // A session may only begin once it is READY; what is polled meanwhile goes to the host. A
    // quit meanwhile lets go of the eyes' swapchains, then of the session (each holds what it was
    // made from), which never began.
    const auto events = await_ready(instance, handle, state);
    // Setting quit_requested makes build return null.
    if (!events) {
        state.quit_requested = true;
        return;
    }
    auto begin = xr::typed<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
    begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    // Begun only after READY, as the wait above ensures.
    xr::check(xrBeginSession(handle, &begin), "xrBeginSession");

    // All three spaces use the half-turn pose set in reference_space.
    std::array<std::unique_ptr<xr::Space>, 3> spaces{
        reference_space(session, XR_REFERENCE_SPACE_TYPE_VIEW),
        reference_space(session, XR_REFERENCE_SPACE_TYPE_LOCAL),
        reference_space(session, XR_REFERENCE_SPACE_TYPE_STAGE)};
    // The host receives the events polled before READY, after the session has begun.
    if (callback) {
        callback(instance, handle, *events);
    }
    if (!state.headset_media.empty()) {
        fatal::stop("Only one headset medium can be added.");
    }
    state.headset_media.push_back(std::make_unique<XrMedium>(
        std::move(data), std::move(session), std::move(spaces), std::move(swapchains)));
}

std::unique_ptr<Brisolet> build(BuilderStatePtr builder) {
    // A quit during the headset wait yields no renderer, and the caller gets null.
    if (builder->quit_requested) {
        return nullptr;
    }
    auto state = std::make_unique<Brisolet::State>();
    state->window_system = std::move(builder->window_system);
    state->vk_instance = std::move(builder->vk_instance);
    state->xr_instance = std::move(builder->xr_instance);
    state->device = std::move(builder->device);
    state->graphics_queue = std::move(builder->graphics_queue);
    state->transfer_queue = std::move(builder->transfer_queue);
    // Headset media come first in media, followed by window media.
    for (auto& medium : builder->headset_media) {
        state->media.push_back(std::move(medium));
    }
    for (auto& medium : builder->window_media) {
        state->media.push_back(std::move(medium));
    }
    // Collects the format of every view swapchain, in media order, so the pipeline cache can build
    // pipelines for each format.
    std::vector<VkFormat> formats;
    for (const auto& medium : state->media) {
        for (const auto& view_swapchain : medium->swapchains()) {
            formats.push_back(view_swapchain->swapchain->format());
        }
    }
    // No medium means no swapchain, and so nothing to render to.
    if (formats.empty()) {
        fatal::stop("No mediums were specified during the creation of the Brisolet instance.");
    }

    const uint32_t family = state->graphics_queue->family();
    const std::vector<uint32_t> families{family, state->transfer_queue->family()};
    // One primary command buffer is passed along: the helper resources record their uploads, then
    // the pipeline cache adds its own, and only then is it built and submitted once.
    auto commands = vk::CommandBufferBuilder::primary(state->device, family).expect();
    auto helpers = model::HelperResources::new_(state->device, families);
    if (!helpers) {
        model::error::stop_with(helpers.error());
    }
    auto with_helpers =
        std::move(helpers).value().initialize_resource(state->device, family, std::move(commands));
    if (!with_helpers) {
        model::error::stop_with(with_helpers.error());
    }
    auto [helper_resources, after_helpers] = std::move(with_helpers).value();
    auto with_cache = pipeline::GraphicsPipelineSetCache::create(
                          state->device, formats, std::move(helper_resources), families)
                          .initialize_resource(state->device, family, std::move(after_helpers));
    if (!with_cache) {
        model::error::stop_with(with_cache.error());
    }
    auto [cache, after_cache] = std::move(with_cache).value();
    state->cache = std::move(cache);
    auto uploads = std::move(after_cache).build().expect();
    // The first frame future starts from now and covers that one upload submission, ending with a
    // fence so that later frames can wait on it.
    state->frame_future = vk::GpuFuture::now(state->device)
                              .then_execute(state->graphics_queue, std::move(uploads))
                              .expect()
                              .then_signal_fence_and_flush()
                              .expect();
    // Each arena slot is sized for one InstanceUBO of the opaque fragment program.
    state->instance_pool = vk::FrameArenaPool::create(
        state->device, sizeof(shaders::gltf_opaque_frag::ty::InstanceUBO));
    return std::unique_ptr<Brisolet>(new Brisolet(std::move(state)));
}

}  // namespace brisolet::detail
