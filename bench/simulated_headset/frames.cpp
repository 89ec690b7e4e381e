// Cost of one headset frame as the renderer drives it (wait, begin, acquire, wait and release both
// eyes, end with a projection layer; the rendering itself left out), with and without capturing the
// eye images, and the frame rate that pacing holds to.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>
#define XR_USE_GRAPHICS_API_VULKAN
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include "bench/report.hpp"

namespace {

// Turns a failed condition into a std::runtime_error carrying the name of the call, so any failing
// Vulkan or OpenXR step ends the benchmark instead of being timed.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// Value-initialises the struct, zeroing every field including next, and sets only its type tag,
// which every OpenXR struct must carry before the runtime reads or fills it.
template <class Struct>
Struct typed(XrStructureType type) {
    Struct value{};
    value.type = type;
    return value;
}

// The smallest Vulkan set-up a session can bind to: one instance, the first physical device and a
// device with one queue from the first graphics-capable family; main builds it once and every
// Headset borrows it.
struct Vulkan {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t family = 0;

    Vulkan() {
        VkApplicationInfo application{};
        application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        application.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &application;
        check(vkCreateInstance(&info, nullptr, &instance) == VK_SUCCESS, "vkCreateInstance");
        // Room for one device: with none, count becomes 0 and the check throws; with several, only
        // the first is written.
        uint32_t count = 1;
        vkEnumeratePhysicalDevices(instance, &count, &physical_device);
        check(count == 1, "no Vulkan device");
        vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
        std::vector<VkQueueFamilyProperties> families(count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
        // Takes the first family with graphics; if none has it, families.at throws
        // std::out_of_range once family passes the last index.
        while ((families.at(family).queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) {
            ++family;
        }
        const float priority = 0.5f;
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueFamilyIndex = family;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{};
        device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue;
        check(vkCreateDevice(physical_device, &device_info, nullptr, &device) == VK_SUCCESS,
              "vkCreateDevice");
    }

    ~Vulkan() {
        vkDestroyDevice(device, nullptr);
        vkDestroyInstance(instance, nullptr);
    }
};

/// One instance and running session with two eye swapchains and the STAGE space.
class Headset {
  public:
    // Builds everything in the order OpenXR needs: instance, system, graphics requirements,
    // session bound to the given Vulkan objects, one swapchain per eye, begun session, STAGE
    // space, and the projection layer frame() submits unchanged.
    explicit Headset(const Vulkan& vulkan) {
        const char* extension = XR_KHR_VULKAN_ENABLE_EXTENSION_NAME;
        auto info = typed<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
        std::strcpy(info.applicationInfo.applicationName, "bench");
        info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
        info.enabledExtensionCount = 1;
        info.enabledExtensionNames = &extension;
        check(xrCreateInstance(&info, &instance_) == XR_SUCCESS, "xrCreateInstance");
        auto system_info = typed<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
        system_info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
        XrSystemId system = XR_NULL_SYSTEM_ID;
        check(xrGetSystem(instance_, &system_info, &system) == XR_SUCCESS, "xrGetSystem");
        // The requirements query is an extension function, fetched by name; OpenXR needs it called
        // before xrCreateSession, which fails otherwise.
        PFN_xrGetVulkanGraphicsRequirementsKHR requirements = nullptr;
        xrGetInstanceProcAddr(instance_, "xrGetVulkanGraphicsRequirementsKHR",
                              reinterpret_cast<PFN_xrVoidFunction*>(&requirements));
        auto needs =
            typed<XrGraphicsRequirementsVulkanKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR);
        check(requirements(instance_, system, &needs) == XR_SUCCESS,
              "xrGetVulkanGraphicsRequirementsKHR");

        auto binding = typed<XrGraphicsBindingVulkanKHR>(XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR);
        binding.instance = vulkan.instance;
        binding.physicalDevice = vulkan.physical_device;
        binding.device = vulkan.device;
        binding.queueFamilyIndex = vulkan.family;
        auto session_info = typed<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
        session_info.next = &binding;
        session_info.systemId = system;
        check(xrCreateSession(instance_, &session_info, &session_) == XR_SUCCESS,
              "xrCreateSession");

        // Capacity and count are both two, the views of the primary stereo configuration.
        uint32_t count = 2;
        std::vector<XrViewConfigurationView> views(
            2, typed<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
        check(xrEnumerateViewConfigurationViews(instance_, system,
                                                XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                                &count, views.data()) == XR_SUCCESS,
              "xrEnumerateViewConfigurationViews");
        // Each view gets a swapchain at its recommended size and a projection view over that
        // swapchain's whole image; both vectors fill in the same order, so eye i uses index i in
        // each.
        for (const XrViewConfigurationView& view : views) {
            auto swapchain_info = typed<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
            swapchain_info.usageFlags = 0x3F;
            swapchain_info.format = VK_FORMAT_B8G8R8A8_SRGB;
            swapchain_info.sampleCount = 1;
            swapchain_info.width = view.recommendedImageRectWidth;
            swapchain_info.height = view.recommendedImageRectHeight;
            swapchain_info.faceCount = swapchain_info.arraySize = swapchain_info.mipCount = 1;
            XrSwapchain swapchain = XR_NULL_HANDLE;
            check(xrCreateSwapchain(session_, &swapchain_info, &swapchain) == XR_SUCCESS,
                  "xrCreateSwapchain");
            swapchains_.push_back(swapchain);
            auto projection =
                typed<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
            projection.pose.orientation.w = 1;
            // XrFovf is ordered left, right, up, down, in radians.
            projection.fov = {-0.8f, 0.8f, 0.8f, -0.8f};
            projection.subImage.swapchain = swapchain;
            projection.subImage.imageRect.extent = {
                static_cast<int32_t>(view.recommendedImageRectWidth),
                static_cast<int32_t>(view.recommendedImageRectHeight)};
            projection_views_.push_back(projection);
        }
        auto begin = typed<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
        begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
        check(xrBeginSession(session_, &begin) == XR_SUCCESS, "xrBeginSession");
        auto space_info = typed<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
        space_info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
        space_info.poseInReferenceSpace.orientation = {1, 0, 0, 0};
        check(xrCreateReferenceSpace(session_, &space_info, &stage_) == XR_SUCCESS,
              "xrCreateReferenceSpace");
        // layer_.views points into projection_views_, so that vector must not grow or move after
        // this; it is complete here and no later code changes it.
        layer_ = typed<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
        layer_.space = stage_;
        layer_.viewCount = 2;
        layer_.views = projection_views_.data();
    }

    ~Headset() { xrDestroyInstance(instance_); }

    // Follows the renderer's order: wait, begin, acquire, wait for and release each eye's image
    // with nothing drawn, then end; with pacing on, xrWaitFrame is where a frame blocks.
    void frame() {
        auto state = typed<XrFrameState>(XR_TYPE_FRAME_STATE);
        check(xrWaitFrame(session_, nullptr, &state) == XR_SUCCESS, "xrWaitFrame");
        check(xrBeginFrame(session_, nullptr) == XR_SUCCESS, "xrBeginFrame");
        auto end = typed<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
        end.displayTime = state.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        const auto* layer = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer_);
        // When the runtime says not to render, the frame still ends, with layerCount left at zero
        // from typed(), so no image is touched.
        if (state.shouldRender) {
            for (XrSwapchain swapchain : swapchains_) {
                uint32_t index = 0;
                auto wait = typed<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
                wait.timeout = XR_INFINITE_DURATION;
                // The && chain stops at the first failure, so a failed acquire is followed by no
                // wait or release.
                check(xrAcquireSwapchainImage(swapchain, nullptr, &index) == XR_SUCCESS &&
                          xrWaitSwapchainImage(swapchain, &wait) == XR_SUCCESS &&
                          xrReleaseSwapchainImage(swapchain, nullptr) == XR_SUCCESS,
                      "swapchain image");
            }
            end.layerCount = 1;
            // Points at the local pointer, which lives until xrEndFrame below returns.
            end.layers = &layer;
        }
        check(xrEndFrame(session_, &end) == XR_SUCCESS, "xrEndFrame");
    }

  private:
    XrInstance instance_ = XR_NULL_HANDLE;
    XrSession session_ = XR_NULL_HANDLE;
    std::vector<XrSwapchain> swapchains_;
    XrSpace stage_ = XR_NULL_HANDLE;
    std::vector<XrCompositionLayerProjectionView> projection_views_;
    XrCompositionLayerProjection layer_;
};

// A fresh Headset per call, so the environment main sets before each call is in place when the
// headset is made; returns the median of at least 20 one-frame samples spanning half a second.
double frame_ns(const Vulkan& vulkan) {
    Headset headset(vulkan);
    headset.frame();  // the first frame only synchronises
    return bench::median_ns_per_iteration([&] { headset.frame(); }, 1, 0.5, 20);
}

}  // namespace

int main() {
    // Points the OpenXR loader at the simulated headset's manifest, overriding any runtime already
    // chosen.
    setenv("XR_RUNTIME_JSON", SIMULATED_HEADSET_MANIFEST, 1);
    // Cleared so no size or capture directory from the caller's environment changes the measured
    // frames.
    unsetenv("SIMULATED_HEADSET_EYE_SIZE");
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    Vulkan vulkan;

    // Pacing off, so xrWaitFrame returns at once and the figure is a frame's cost, not the wait
    // for the next one.
    setenv("SIMULATED_HEADSET_PACING", "off", 1);
    // Nanoseconds over 1,000 give microseconds; e.g. 250,000 ns is reported as 250 us.
    bench::report("simulated_headset_frame_720x800", frame_ns(vulkan) / 1e3, "us");

    const std::filesystem::path capture =
        std::filesystem::temp_directory_path() / "simulated_headset_bench";
    setenv("SIMULATED_HEADSET_CAPTURE_DIR", capture.c_str(), 1);
    bench::report("simulated_headset_captured_frame_720x800", frame_ns(vulkan) / 1e6, "ms");
    // Cleared again and the captured images removed, so the paced run writes none and nothing is
    // left behind.
    unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    std::filesystem::remove_all(capture);

    setenv("SIMULATED_HEADSET_PACING", "on", 1);
    {
        Headset headset(vulkan);
        // An untimed first frame, as in frame_ns, so timing starts in step with the pacing.
        headset.frame();
        constexpr int frames = 90;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            headset.frame();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Frames over wall-clock seconds; e.g. 90 frames in 1.0 s report 90 Hz, in 1.5 s 60 Hz.
        bench::report("simulated_headset_paced_rate", frames / seconds, "Hz");
    }
    return 0;
}
