/*
 * Supports the simulated-headset tests. A Client drives an OpenXR instance, system, Vulkan device,
 * session, swapchains and reference spaces in the order start lists, and each step throws through
 * check when it fails. Vulkan holds a validation-layer instance and a device within the runtime's
 * version range, and it clears swapchain images with render passes it keeps until it is destroyed.
 * Vulkan validation messages, and with core validation the OpenXR layer's report, collect in
 * messages_; the Client's destructor tears everything down in reverse and then requires messages_
 * to be empty. Free functions set the headset's environment variables, make folders under a
 * temporary root for each process, and read captured PPM pictures back.
 */
#include "client.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <openxr/openxr_reflection.h>

// Lets gtest print an XrResult by name. The reflection macro expands to one case for each
// enumerant, and any value it does not list prints as a number.
void PrintTo(XrResult result, std::ostream* out) {
    switch (result) {
#define HEADSET_TEST_NAME(name, value) \
    case name:                         \
        *out << #name;                 \
        return;
        XR_LIST_ENUM_XrResult(HEADSET_TEST_NAME)
#undef HEADSET_TEST_NAME
                default : *out
                          << "XrResult "
                          << static_cast<int>(result);
    }
}

// Prints an XrSessionState in the same way as the XrResult printer above.
void PrintTo(XrSessionState state, std::ostream* out) {
    switch (state) {
#define HEADSET_TEST_NAME(name, value) \
    case name:                         \
        *out << #name;                 \
        return;
        XR_LIST_ENUM_XrSessionState(HEADSET_TEST_NAME)
#undef HEADSET_TEST_NAME
                default : *out
                          << "XrSessionState "
                          << static_cast<int>(state);
    }
}

namespace headset_test {
namespace {

// Throws, naming the call and the numeric VkResult, for any result other than VK_SUCCESS,
// including positive status codes.
void check_vk(VkResult result, const char* call) {
    if (result != VK_SUCCESS) {
        throw std::runtime_error(std::string(call) + " returned VkResult " +
                                 std::to_string(result));
    }
}

// Debug messenger callback. pUserData is the messages vector given to Vulkan's constructor.
// Returning VK_FALSE lets the call that raised the message carry on.
VKAPI_ATTR VkBool32 VKAPI_CALL keep_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data,
                                            void* messages) {
    static_cast<std::vector<std::string>*>(messages)->push_back(std::string("Vulkan: ") +
                                                                data->pMessage);
    return VK_FALSE;
}

// The pointers stay valid only while names lives and stays unchanged.
std::vector<const char*> pointers(const std::vector<std::string>& names) {
    std::vector<const char*> result;
    for (const std::string& name : names) {
        result.push_back(name.c_str());
    }
    return result;
}

// Looks up an extension function by name and throws through check if the instance does not provide
// it.
template <class Function>
Function instance_function(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function = nullptr;
    check(xrGetInstanceProcAddr(instance, name, &function), name);
    return reinterpret_cast<Function>(function);
}

}  // namespace

// Any result other than XR_SUCCESS throws, including success codes such as XR_FRAME_DISCARDED.
// Callers that expect those must compare the result themselves.
void check(XrResult result, const char* call) {
    if (result != XR_SUCCESS) {
        std::ostringstream text;
        text << call << " returned ";
        PrintTo(result, &text);
        throw std::runtime_error(text.str());
    }
}

// Stepping with i + 2 < size ignores an incomplete final triple. A picture with no pixels counts
// as not matching.
bool Picture::all(uint8_t r, uint8_t g, uint8_t b) const {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (rgb[i] != r || rgb[i + 1] != g || rgb[i + 2] != b) {
            return false;
        }
    }
    return !rgb.empty();
}

// Accepts only binary P6 with a maximum of 255, with a single newline after the maximum.
// Everything after that newline must be exactly width*height*3 bytes, for example 60 bytes for a
// 5x4 picture.
std::optional<Picture> read_ppm(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    Picture picture;
    unsigned maximum = 0;
    if (!(file >> magic >> picture.width >> picture.height >> maximum) || magic != "P6" ||
        maximum != 255 || file.get() != '\n') {
        return std::nullopt;
    }
    picture.rgb.assign(std::istreambuf_iterator<char>(file), {});
    // The width is widened to size_t before multiplying, so a large header cannot overflow the
    // product.
    if (picture.rgb.size() != size_t{picture.width} * picture.height * 3) {
        return std::nullopt;
    }
    return picture;
}

namespace {

// Named by process id under gtest's temporary folder, so test processes running side by side get
// separate roots.
std::filesystem::path folder_root() {
    return std::filesystem::path(testing::TempDir()) /
           ("simulated_headset_" + std::to_string(getpid()));
}

/// The test's folders go when the process ends.
struct RemoveFolders {
    // A static object, so this runs when the process exits. The error_code keeps a failed removal
    // from throwing in a destructor.
    ~RemoveFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_root(), ignored);
    }
} remove_folders;

}  // namespace

// Empties any earlier folder of the same name, so a test never reads captures or reports left
// behind by another.
std::string make_folder(const std::string& name) {
    const std::filesystem::path folder = folder_root() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

void set_headset(const char* eye_size, bool pacing, const std::string& capture_dir) {
    setenv("SIMULATED_HEADSET_EYE_SIZE", eye_size, 1);
    setenv("SIMULATED_HEADSET_PACING", pacing ? "on" : "off", 1);
    // An empty capture folder unsets the variable, so a folder set by an earlier test does not
    // carry over.
    if (capture_dir.empty()) {
        unsetenv("SIMULATED_HEADSET_CAPTURE_DIR");
    } else {
        setenv("SIMULATED_HEADSET_CAPTURE_DIR", capture_dir.c_str(), 1);
    }
}

// Repacks an XrVersion as a Vulkan API version with variant 0. The masks keep the minor to 10 bits
// and the patch to 12, so 1.3.4095 packs unchanged while a patch of 4096 would wrap to 0.
uint32_t pack(XrVersion version) {
    return VK_MAKE_API_VERSION(0, XR_VERSION_MAJOR(version), XR_VERSION_MINOR(version) & 0x3FF,
                               XR_VERSION_PATCH(version) & 0xFFF);
}

// Uses the two-call idiom. The count includes the terminating NUL, which is checked and then
// dropped; a count of 0 leaves an empty string and throws.
std::string extension_string(PFN_xrGetVulkanInstanceExtensionsKHR get, XrInstance instance,
                             XrSystemId system) {
    uint32_t count = 0;
    check(get(instance, system, 0, &count, nullptr), "extension count");
    std::string names(count, '\0');
    check(get(instance, system, count, &count, names.data()), "extension names");
    if (names.empty() || names.back() != '\0') {
        throw std::runtime_error("extension string without its terminating NUL");
    }
    names.pop_back();
    return names;
}

// Splits on whitespace. A run of separators yields no empty names, so "a  b " gives "a" and "b".
std::vector<std::string> split_names(const std::string& names) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < names.size()) {
        const size_t end = names.find_first_of(" \t\n\f\r", start);
        if (end != start) {
            result.push_back(names.substr(start, end - start));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return result;
}

// messenger_info is chained into instance creation, so messages raised while the instance itself
// is created and destroyed are also collected. The same info then makes the lasting messenger.
Vulkan::Vulkan(const std::vector<std::string>& instance_extensions,
               const std::vector<std::string>& device_extensions, uint32_t lowest, uint32_t highest,
               std::vector<std::string>& messages) {
    std::vector<const char*> extensions = pointers(instance_extensions);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    const char* layer = "VK_LAYER_KHRONOS_validation";
    VkDebugUtilsMessengerCreateInfoEXT messenger_info{};
    messenger_info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                     VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = keep_message;
    messenger_info.pUserData = &messages;
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "simulated headset test";
    application.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pNext = &messenger_info;
    instance_info.pApplicationInfo = &application;
    instance_info.enabledLayerCount = 1;
    instance_info.ppEnabledLayerNames = &layer;
    instance_info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    instance_info.ppEnabledExtensionNames = extensions.data();
    check_vk(vkCreateInstance(&instance_info, nullptr, &instance), "vkCreateInstance");
    const auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    check_vk(create_messenger(instance, &messenger_info, nullptr, &messenger_),
             "vkCreateDebugUtilsMessengerEXT");

    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // The variant is dropped, so the version compares on the same footing as pack's results.
        const uint32_t version = VK_MAKE_API_VERSION(0, VK_API_VERSION_MAJOR(properties.apiVersion),
                                                     VK_API_VERSION_MINOR(properties.apiVersion),
                                                     VK_API_VERSION_PATCH(properties.apiVersion));
        // The first device within [lowest, highest] is taken, bounds included.
        if (lowest <= version && version <= highest) {
            physical_device = candidate;
            break;
        }
    }
    if (physical_device == VK_NULL_HANDLE) {
        throw std::runtime_error("no physical device in the runtime's version range");
    }
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
    // Picks the first queue family that has graphics.
    while (queue_family < count &&
           (families[queue_family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) {
        ++queue_family;
    }
    const float priority = 0.5f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const std::vector<const char*> device_names = pointers(device_extensions);
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = static_cast<uint32_t>(device_names.size());
    device_info.ppEnabledExtensionNames = device_names.data();
    check_vk(vkCreateDevice(physical_device, &device_info, nullptr, &device), "vkCreateDevice");
    vkGetDeviceQueue(device, queue_family, 0, &queue);
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = queue_family;
    check_vk(vkCreateCommandPool(device, &pool_info, nullptr, &pool_), "vkCreateCommandPool");
}

// Waits for queued clears to finish, then destroys what clear kept: framebuffers, views and
// passes. Destroying the pool frees the command buffers clear allocated; the device, messenger and
// instance go after it.
Vulkan::~Vulkan() {
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        for (VkFramebuffer framebuffer : framebuffers_) {
            vkDestroyFramebuffer(device, framebuffer, nullptr);
        }
        for (VkImageView view : views_) {
            vkDestroyImageView(device, view, nullptr);
        }
        for (VkRenderPass pass : render_passes_) {
            vkDestroyRenderPass(device, pass, nullptr);
        }
        vkDestroyCommandPool(device, pool_, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (messenger_ != VK_NULL_HANDLE) {
        reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(vkGetInstanceProcAddr(
            instance, "vkDestroyDebugUtilsMessengerEXT"))(instance, messenger_, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

// Creates a new render pass, view and framebuffer on every call and keeps them until the
// destructor. The work is submitted with no fence and no wait, so the image is written whenever
// the queue reaches it.
void Vulkan::clear(VkImage image, VkFormat format, uint32_t width, uint32_t height, uint32_t layer,
                   Colour colour, const std::optional<std::pair<Rect, Colour>>& inner) {
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pass_info{};
    pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass_info.attachmentCount = 1;
    pass_info.pAttachments = &attachment;
    pass_info.subpassCount = 1;
    pass_info.pSubpasses = &subpass;
    pass_info.dependencyCount = 1;
    pass_info.pDependencies = &dependency;
    VkRenderPass pass = VK_NULL_HANDLE;
    check_vk(vkCreateRenderPass(device, &pass_info, nullptr, &pass), "vkCreateRenderPass");
    render_passes_.push_back(pass);

    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    // The view covers mip 0 and only the given array layer, so the single-layer framebuffer writes
    // that layer alone.
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, layer, 1};
    VkImageView view = VK_NULL_HANDLE;
    check_vk(vkCreateImageView(device, &view_info, nullptr, &view), "vkCreateImageView");
    views_.push_back(view);

    VkFramebufferCreateInfo framebuffer_info{};
    framebuffer_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebuffer_info.renderPass = pass;
    framebuffer_info.attachmentCount = 1;
    framebuffer_info.pAttachments = &view;
    framebuffer_info.width = width;
    framebuffer_info.height = height;
    framebuffer_info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    check_vk(vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer),
             "vkCreateFramebuffer");
    framebuffers_.push_back(framebuffer);

    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    check_vk(vkAllocateCommandBuffers(device, &allocate, &commands), "vkAllocateCommandBuffers");
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check_vk(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    VkClearValue clear_value{};
    clear_value.color = {{colour.r, colour.g, colour.b, 1.0f}};
    VkRenderPassBeginInfo pass_begin{};
    pass_begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass_begin.renderPass = pass;
    pass_begin.framebuffer = framebuffer;
    pass_begin.renderArea = {{0, 0}, {width, height}};
    pass_begin.clearValueCount = 1;
    pass_begin.pClearValues = &clear_value;
    vkCmdBeginRenderPass(commands, &pass_begin, VK_SUBPASS_CONTENTS_INLINE);
    if (inner) {
        const auto& [rect, inner_colour] = *inner;
        VkClearAttachment clear_attachment{};
        clear_attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        clear_attachment.colorAttachment = 0;
        clear_attachment.clearValue.color = {
            {inner_colour.r, inner_colour.g, inner_colour.b, 1.0f}};
        // The rectangle is cleared inside the pass, on top of the whole-image clear; layer 0 of
        // the framebuffer is the view's single layer.
        const VkClearRect clear_rect{{{rect.x, rect.y}, {rect.width, rect.height}}, 0, 1};
        vkCmdClearAttachments(commands, 1, &clear_attachment, 1, &clear_rect);
    }
    vkCmdEndRenderPass(commands);
    check_vk(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    check_vk(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit");
}

Client::Client(bool core_validation) : core_validation_(core_validation) {
    if (core_validation) {
        // The variable has to be set before create_instance for the core validation layer to see
        // it.
        core_validation_report_ = make_folder("core_validation") + "/report.txt";
        setenv("XR_CORE_VALIDATION_FILE_NAME", core_validation_report_.c_str(), 1);
    }
}

Client::~Client() {
    if (vulkan) {
        // Lets submitted clears finish before their swapchain images are destroyed.
        vkDeviceWaitIdle(vulkan->device);
    }
    // Null handles are skipped, which lets a test take handles over and destroy them itself.
    for (XrSpace space : {view_space, local_space, stage_space}) {
        if (space != XR_NULL_HANDLE) {
            EXPECT_EQ(xrDestroySpace(space), XR_SUCCESS);
        }
    }
    for (const Eye& eye : eyes) {
        EXPECT_EQ(xrDestroySwapchain(eye.swapchain), XR_SUCCESS);
    }
    if (session != XR_NULL_HANDLE) {
        EXPECT_EQ(xrDestroySession(session), XR_SUCCESS);
    }
    if (instance != XR_NULL_HANDLE) {
        EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    }
    // The Vulkan device goes only after the session, which was bound to it, has been destroyed.
    vulkan.reset();
    if (core_validation_) {
        // The core validation report is read after the instance is gone, and every line becomes an
        // OpenXR message that fails the test.
        std::ifstream report(core_validation_report_);
        for (std::string line; std::getline(report, line);) {
            messages_.push_back("OpenXR: " + line);
        }
        unsetenv("XR_CORE_VALIDATION_FILE_NAME");
    }
    EXPECT_TRUE(messages_.empty()) << testing::PrintToString(messages_);
}

void Client::create_instance() {
    const char* extension = XR_KHR_VULKAN_ENABLE_EXTENSION_NAME;
    const char* layer = "XR_APILAYER_LUNARG_core_validation";
    auto info = typed<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
    std::snprintf(info.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "tarnwick");
    info.applicationInfo.applicationVersion = 4096;
    std::snprintf(info.applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE, "brisolet");
    info.applicationInfo.engineVersion = 4096;
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    // With a count of 0 the layer name is never read.
    info.enabledApiLayerCount = core_validation_ ? 1 : 0;
    info.enabledApiLayerNames = &layer;
    info.enabledExtensionCount = 1;
    info.enabledExtensionNames = &extension;
    check(xrCreateInstance(&info, &instance), "xrCreateInstance");
    get_instance_extensions = instance_function<PFN_xrGetVulkanInstanceExtensionsKHR>(
        instance, "xrGetVulkanInstanceExtensionsKHR");
    get_device_extensions = instance_function<PFN_xrGetVulkanDeviceExtensionsKHR>(
        instance, "xrGetVulkanDeviceExtensionsKHR");
    get_graphics_device = instance_function<PFN_xrGetVulkanGraphicsDeviceKHR>(
        instance, "xrGetVulkanGraphicsDeviceKHR");
    get_requirements = instance_function<PFN_xrGetVulkanGraphicsRequirementsKHR>(
        instance, "xrGetVulkanGraphicsRequirementsKHR");
}

void Client::get_system() {
    auto info = typed<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
    info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    check(xrGetSystem(instance, &info, &system), "xrGetSystem");
}

void Client::create_vulkan() {
    instance_extensions = extension_string(get_instance_extensions, instance, system);
    // Reading the requirements here is also what session creation needs first, as
    // NeedsTheVulkanRequirementsFirst shows.
    check(get_requirements(instance, system, &requirements), "xrGetVulkanGraphicsRequirementsKHR");
    device_extensions = extension_string(get_device_extensions, instance, system);
    vulkan =
        std::make_unique<Vulkan>(split_names(instance_extensions), split_names(device_extensions),
                                 pack(requirements.minApiVersionSupported),
                                 pack(requirements.maxApiVersionSupported), messages_);
}

void Client::read_view_configuration() {
    uint32_t count = 0;
    check(xrEnumerateViewConfigurationViews(
              instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count, nullptr),
          "xrEnumerateViewConfigurationViews");
    // The views are typed before the second call fills them in.
    configuration_views.assign(count,
                               typed<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
    check(xrEnumerateViewConfigurationViews(instance, system,
                                            XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, count,
                                            &count, configuration_views.data()),
          "xrEnumerateViewConfigurationViews");
}

XrGraphicsBindingVulkanKHR binding_of(const Vulkan& vulkan) {
    auto binding = typed<XrGraphicsBindingVulkanKHR>(XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR);
    binding.instance = vulkan.instance;
    binding.physicalDevice = vulkan.physical_device;
    binding.device = vulkan.device;
    binding.queueFamilyIndex = vulkan.queue_family;
    // Queue 0 is the single queue Vulkan's constructor created.
    binding.queueIndex = 0;
    return binding;
}

void Client::create_session() {
    const XrGraphicsBindingVulkanKHR binding = binding_of(*vulkan);
    auto info = typed<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    info.next = &binding;
    info.systemId = system;
    check(xrCreateSession(instance, &info, &session), "xrCreateSession");
}

// Makes one swapchain per configuration view at its recommended size and sample count.
void Client::create_swapchains(VkFormat format, uint32_t array_size) {
    for (const XrViewConfigurationView& view : configuration_views) {
        Eye eye;
        eye.width = view.recommendedImageRectWidth;
        eye.height = view.recommendedImageRectHeight;
        eye.format = format;
        auto info = typed<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
        info.usageFlags = 0x3F;
        info.format = format;
        info.sampleCount = view.recommendedSwapchainSampleCount;
        info.width = eye.width;
        info.height = eye.height;
        info.faceCount = 1;
        info.arraySize = array_size;
        info.mipCount = 1;
        check(xrCreateSwapchain(session, &info, &eye.swapchain), "xrCreateSwapchain");
        // The eye is stored before its images are enumerated, so the destructor still destroys its
        // swapchain if enumeration throws; the images are therefore added to eyes.back().
        eyes.push_back(eye);
        uint32_t count = 0;
        check(xrEnumerateSwapchainImages(eye.swapchain, 0, &count, nullptr),
              "xrEnumerateSwapchainImages");
        std::vector<XrSwapchainImageVulkanKHR> images(
            count, typed<XrSwapchainImageVulkanKHR>(XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR));
        check(xrEnumerateSwapchainImages(
                  eye.swapchain, count, &count,
                  reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              "xrEnumerateSwapchainImages");
        for (const XrSwapchainImageVulkanKHR& image : images) {
            eyes.back().images.push_back(image.image);
        }
    }
}

void Client::begin_session() {
    auto info = typed<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    check(xrBeginSession(session, &info), "xrBeginSession");
}

void Client::create_spaces() {
    const std::pair<XrReferenceSpaceType, XrSpace*> spaces[] = {
        {XR_REFERENCE_SPACE_TYPE_VIEW, &view_space},
        {XR_REFERENCE_SPACE_TYPE_LOCAL, &local_space},
        {XR_REFERENCE_SPACE_TYPE_STAGE, &stage_space},
    };
    for (const auto& [type, space] : spaces) {
        auto info = typed<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
        info.referenceSpaceType = type;
        info.poseInReferenceSpace = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        check(xrCreateReferenceSpace(session, &info, space), "xrCreateReferenceSpace");
    }
}

// begin_session has to come before create_spaces, and creating the session needs the requirements
// that create_vulkan reads.
void Client::start(VkFormat format, uint32_t array_size) {
    create_instance();
    get_system();
    create_vulkan();
    read_view_configuration();
    create_session();
    create_swapchains(format, array_size);
    begin_session();
    create_spaces();
}

XrFrameState Client::wait_and_begin() {
    // Kept in frame_state for the end_frame calls that follow.
    frame_state = typed<XrFrameState>(XR_TYPE_FRAME_STATE);
    check(xrWaitFrame(session, nullptr, &frame_state), "xrWaitFrame");
    // Views are located only for a frame that should render, in stage space and one per eye.
    // fill_layer reads them, so it needs such a frame to have come first.
    if (frame_state.shouldRender) {
        auto info = typed<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
        info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
        info.displayTime = frame_state.predictedDisplayTime;
        info.space = stage_space;
        auto state = typed<XrViewState>(XR_TYPE_VIEW_STATE);
        uint32_t count = 0;
        views.assign(eyes.size(), typed<XrView>(XR_TYPE_VIEW));
        check(xrLocateViews(session, &info, &state, static_cast<uint32_t>(views.size()), &count,
                            views.data()),
              "xrLocateViews");
    }
    // The frame is begun even when it should not render, so it still has to be ended.
    check(xrBeginFrame(session, nullptr), "xrBeginFrame");
    return frame_state;
}

// colours.at(i) throws when there are fewer colours than eyes. Each release follows the clear's
// submission without waiting for it.
std::vector<uint32_t> Client::render(const std::vector<Colour>& colours) {
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < eyes.size(); ++i) {
        const Eye& eye = eyes[i];
        uint32_t index = 0;
        check(xrAcquireSwapchainImage(eye.swapchain, nullptr, &index), "xrAcquireSwapchainImage");
        auto wait = typed<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
        wait.timeout = XR_INFINITE_DURATION;
        check(xrWaitSwapchainImage(eye.swapchain, &wait), "xrWaitSwapchainImage");
        vulkan->clear(eye.images.at(index), eye.format, eye.width, eye.height, 0, colours.at(i));
        check(xrReleaseSwapchainImage(eye.swapchain, nullptr), "xrReleaseSwapchainImage");
        indices.push_back(index);
    }
    return indices;
}

// layer.views points into projection_views, so the vector must not change until the frame has
// ended.
void Client::fill_layer(XrCompositionLayerProjection& layer,
                        std::vector<XrCompositionLayerProjectionView>& projection_views) const {
    projection_views.assign(eyes.size(), typed<XrCompositionLayerProjectionView>(
                                             XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW));
    for (size_t i = 0; i < eyes.size(); ++i) {
        projection_views[i].pose = views.at(i).pose;
        projection_views[i].fov = views.at(i).fov;
        projection_views[i].subImage.swapchain = eyes[i].swapchain;
        projection_views[i].subImage.imageRect = {
            {0, 0}, {static_cast<int32_t>(eyes[i].width), static_cast<int32_t>(eyes[i].height)}};
        projection_views[i].subImage.imageArrayIndex = 0;
    }
    layer = typed<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    layer.space = stage_space;
    layer.viewCount = static_cast<uint32_t>(projection_views.size());
    layer.views = projection_views.data();
}

XrResult Client::end_frame(XrTime time,
                           const std::vector<const XrCompositionLayerBaseHeader*>& layers) {
    auto info = typed<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    info.displayTime = time;
    info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    info.layerCount = static_cast<uint32_t>(layers.size());
    info.layers = layers.data();
    // Returns the result unchecked, so the tests can compare refusals.
    return xrEndFrame(session, &info);
}

XrFrameState Client::run_frame(const std::vector<Colour>& colours) {
    const XrFrameState state = wait_and_begin();
    // A frame that should not render is ended with no layers.
    if (!state.shouldRender) {
        check(end_frame(state.predictedDisplayTime, {}), "xrEndFrame");
        return state;
    }
    render(colours);
    XrCompositionLayerProjection layer;
    std::vector<XrCompositionLayerProjectionView> projection_views;
    fill_layer(layer, projection_views);
    check(end_frame(state.predictedDisplayTime,
                    {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}),
          "xrEndFrame");
    return state;
}

// Drains the event queue and keeps only session state changes, dropping every other event.
// XR_EVENT_UNAVAILABLE ends the loop, and any other failure throws.
std::vector<XrEventDataSessionStateChanged> Client::poll_states() {
    std::vector<XrEventDataSessionStateChanged> states;
    while (true) {
        auto event = typed<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
        const XrResult result = xrPollEvent(instance, &event);
        if (result == XR_EVENT_UNAVAILABLE) {
            return states;
        }
        check(result, "xrPollEvent");
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            states.push_back(*reinterpret_cast<const XrEventDataSessionStateChanged*>(&event));
        }
    }
}

}  // namespace headset_test
