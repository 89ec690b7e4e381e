#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>
#define XR_USE_GRAPHICS_API_VULKAN
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

// A client of the simulated headset that drives it as the renderer does, through the real OpenXR
// loader and a real Vulkan device (lavapipe), with the Vulkan validation layer always on and the
// OpenXR core validation layer on request.

/// Readable results in test messages.
void PrintTo(XrResult result, std::ostream* out);
void PrintTo(XrSessionState state, std::ostream* out);

namespace headset_test {

/// A zeroed OpenXR structure of the given type.
template <class Struct>
Struct typed(XrStructureType type) {
    Struct value{};
    value.type = type;
    return value;
}

/// Throws unless `result` is XR_SUCCESS, naming `call`; a test that meets it fails with that text.
void check(XrResult result, const char* call);

struct Colour {
    float r, g, b;
};

struct Rect {
    int32_t x, y;
    uint32_t width, height;
};

/// A read-back PPM image: width, height and red, green, blue bytes, top row first.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    /// Whether every pixel is (r, g, b).
    bool all(uint8_t r, uint8_t g, uint8_t b) const;
};

/// Reads a binary PPM as the headset writes it; nullopt when the file is missing or malformed.
std::optional<Picture> read_ppm(const std::string& path);

/// A fresh empty folder under the test's temporary folder.
std::string make_folder(const std::string& name);

/// Sets what the headset reads when the next instance is created: each eye's image size ("WxH"),
/// pacing, and the folder that receives captures (none when empty).
void set_headset(const char* eye_size, bool pacing, const std::string& capture_dir = {});

/// A Vulkan instance with the Khronos validation layer, a device picked as the renderer picks it
/// (the first whose version lies in the runtime's range) and one graphics queue.
class Vulkan {
  public:
    /// Validation messages at warning or error severity go to `messages`.
    Vulkan(const std::vector<std::string>& instance_extensions,
           const std::vector<std::string>& device_extensions, uint32_t lowest, uint32_t highest,
           std::vector<std::string>& messages);
    ~Vulkan();

    /// Renders into one layer of a swapchain image as the renderer does: a render pass that clears
    /// the whole image (initial layout UNDEFINED, final COLOR_ATTACHMENT_OPTIMAL), optionally
    /// clearing `inner` to another colour, submitted without waiting.
    void clear(VkImage image, VkFormat format, uint32_t width, uint32_t height, uint32_t layer,
               Colour colour, const std::optional<std::pair<Rect, Colour>>& inner = std::nullopt);

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;

  private:
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    std::vector<VkRenderPass> render_passes_;
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
};

/// The session's Vulkan binding: the device and its graphics queue.
XrGraphicsBindingVulkanKHR binding_of(const Vulkan& vulkan);

/// One eye's swapchain with its images.
struct Eye {
    XrSwapchain swapchain = XR_NULL_HANDLE;
    std::vector<VkImage> images;
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
};

/// The OpenXR side. Each step is one stage of the renderer's start-up; `start` takes them all.
/// Destruction waits for the device, destroys every handle in reverse order and fails the test if
/// a validation layer spoke.
class Client {
  public:
    explicit Client(bool core_validation = false);
    ~Client();

    void create_instance();
    void get_system();
    /// Vulkan requirements and extension strings, then the Vulkan instance and device.
    void create_vulkan();
    void read_view_configuration();
    void create_session();
    void create_swapchains(VkFormat format = VK_FORMAT_B8G8R8A8_SRGB, uint32_t array_size = 1);
    void begin_session();
    /// VIEW, LOCAL and STAGE, each with the renderer's half turn about x.
    void create_spaces();
    /// Every step above, the swapchains made with `format` and `array_size`.
    void start(VkFormat format = VK_FORMAT_B8G8R8A8_SRGB, uint32_t array_size = 1);

    /// xrWaitFrame; when it says to render, locates the views in STAGE into `views`; then
    /// xrBeginFrame.
    XrFrameState wait_and_begin();
    /// Acquires, waits for, clears and releases one image of each eye, in order; returns the
    /// images' indices.
    std::vector<uint32_t> render(const std::vector<Colour>& colours);
    /// The renderer's projection layer over the located views and the eyes' whole images.
    void fill_layer(XrCompositionLayerProjection& layer,
                    std::vector<XrCompositionLayerProjectionView>& views) const;
    /// xrEndFrame at `time` with the given layers, blend mode OPAQUE.
    XrResult end_frame(XrTime time, const std::vector<const XrCompositionLayerBaseHeader*>& layers);
    /// One whole frame as the renderer runs it, eye i cleared to colours[i].
    XrFrameState run_frame(const std::vector<Colour>& colours);

    /// Every session state change queued so far, in order, with the sessions they name.
    std::vector<XrEventDataSessionStateChanged> poll_states();

    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrGraphicsRequirementsVulkanKHR requirements =
        typed<XrGraphicsRequirementsVulkanKHR>(XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR);
    std::string instance_extensions;
    std::string device_extensions;
    std::vector<XrViewConfigurationView> configuration_views;
    std::unique_ptr<Vulkan> vulkan;
    XrSession session = XR_NULL_HANDLE;
    std::vector<Eye> eyes;
    XrSpace view_space = XR_NULL_HANDLE;
    XrSpace local_space = XR_NULL_HANDLE;
    XrSpace stage_space = XR_NULL_HANDLE;
    std::vector<XrView> views;
    XrFrameState frame_state = typed<XrFrameState>(XR_TYPE_FRAME_STATE);

    PFN_xrGetVulkanInstanceExtensionsKHR get_instance_extensions = nullptr;
    PFN_xrGetVulkanDeviceExtensionsKHR get_device_extensions = nullptr;
    PFN_xrGetVulkanGraphicsDeviceKHR get_graphics_device = nullptr;
    PFN_xrGetVulkanGraphicsRequirementsKHR get_requirements = nullptr;

  private:
    bool core_validation_;
    std::string core_validation_report_;
    /// What either validation layer reported; the destructor fails the test unless it is empty.
    std::vector<std::string> messages_;
};

/// A Vulkan extension list of the runtime, by the two-call idiom.
std::string extension_string(PFN_xrGetVulkanInstanceExtensionsKHR get, XrInstance instance,
                             XrSystemId system);

/// A version as the renderer packs it for comparison with a Vulkan API version.
uint32_t pack(XrVersion version);

/// Splits at white space, as the renderer does.
std::vector<std::string> split_names(const std::string& names);

}  // namespace headset_test
