/*
 * Sets up a fresh Vulkan instance and software device for each test and turns validation output
 * into test failures. `VulkanEnvironment` creates the instance with the Khronos validation layer
 * and synchronization validation, installs a debug messenger that both prints and stores every
 * warning and error, and then picks the first CPU-type physical device and its first graphics
 * family, with one queue. `VulkanTest` owns one environment per test; its destructor shuts the
 * environment down and reports each stored message with ADD_FAILURE. The remaining helpers build,
 * submit and wait for command buffers, and create buffers and images or copy their contents back
 * to the host for checking.
 */
#include "vulkan_test.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brisolet/vk/structure.hpp"
#include "fatal/stop.hpp"

namespace brisolet::testing {

VulkanEnvironment::VulkanEnvironment() {
    auto app = vk::structure<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "brisolet tests";
    app.apiVersion = VK_API_VERSION_1_1;

    // Synchronization validation is an opt-in feature of the layer, enabled through
    // VkValidationFeaturesEXT in the instance's pNext chain.
    const VkValidationFeatureEnableEXT enables[] = {
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    auto features =
        vk::structure<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = enables;

    auto messenger_info = vk::structure<VkDebugUtilsMessengerCreateInfoEXT>(
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    // Info and verbose severities are not requested, so only warnings and errors ever reach
    // `on_message`.
    messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                     VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
    messenger_info.pfnUserCallback = &VulkanEnvironment::on_message;
    // `on_message` is static and reaches this object only through pUserData, so the environment
    // must stay at one address for its whole life; it cannot be copied, and `VulkanTest` holds it
    // through a unique_ptr.
    messenger_info.pUserData = this;
    // Chaining the messenger info into instance creation also reports messages raised inside
    // vkCreateInstance and vkDestroyInstance, which the separate messenger created below cannot
    // cover.
    features.pNext = &messenger_info;

    const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME,
                                VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME};
    auto info =
        vk::structure<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, &features);
    info.pApplicationInfo = &app;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = layers;
    info.enabledExtensionCount = 2;
    info.ppEnabledExtensionNames = extensions;
    instance = vk::Instance::create(info).expect();

    // Debug utils functions are extension entry points, so they are looked up through the instance
    // rather than linked directly.
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance->handle(), "vkCreateDebugUtilsMessengerEXT"));
    vk::check(create_messenger(instance->handle(), &messenger_info, nullptr, &messenger_),
              "vkCreateDebugUtilsMessengerEXT")
        .expect();

    // Only a device whose type is CPU is accepted, and the loop keeps the first such device it
    // finds.
    VkPhysicalDevice chosen = VK_NULL_HANDLE;
    for (VkPhysicalDevice candidate : instance->physical_devices().expect()) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
            chosen = candidate;
            break;
        }
    }
    if (chosen == VK_NULL_HANDLE) {
        fatal::stop("No software Vulkan device (lavapipe) found.");
    }
    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(chosen, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(chosen, &family_count, families.data());
    // The index of the first queue family that supports graphics.
    uint32_t graphics = 0;
    while (graphics < family_count && !(families[graphics].queueFlags & VK_QUEUE_GRAPHICS_BIT))
        ++graphics;

    // Only independentBlend is enabled; every other core feature stays off, so validation reports
    // any use of them.
    VkPhysicalDeviceFeatures enabled{};
    enabled.independentBlend = VK_TRUE;
    // One queue with priority 0.5 is requested from that family, so queues.front() is that queue.
    auto created =
        vk::Device::create(instance, chosen, {vk::QueueRequest{graphics, {0.5f}}}, {}, enabled)
            .expect();
    device = created.device;
    queue = created.queues.front();
}

VulkanEnvironment::~VulkanEnvironment() {
    shut_down();
}

std::vector<std::string> VulkanEnvironment::shut_down() {
    // Waiting idle before dropping anything means no submitted work still uses objects that are
    // about to be released; the result is ignored.
    if (queue)
        (void)queue->wait_idle();
    queue.reset();
    device.reset();
    // Only the first call finds the instance set. The second call, from this class's destructor
    // after `VulkanTest`'s destructor already ran it, just returns the messages again.
    if (instance) {
        auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance->handle(), "vkDestroyDebugUtilsMessengerEXT"));
        // The messenger belongs to the instance, so it is destroyed before the instance is
        // released; messages from instance destruction still arrive through the chained create
        // info.
        destroy_messenger(instance->handle(), messenger_, nullptr);
        instance.reset();
    }
    return messages();
}

std::vector<std::string> VulkanEnvironment::messages() const {
    // The callback can run on whatever thread makes a Vulkan call, so the list is copied under the
    // same lock it is appended under.
    std::lock_guard lock(mutex_);
    return messages_;
}

VkBool32 VulkanEnvironment::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                       VkDebugUtilsMessageTypeFlagsEXT,
                                       const VkDebugUtilsMessengerCallbackDataEXT* data,
                                       void* self) {
    auto* env = static_cast<VulkanEnvironment*>(self);
    const char* message = data->pMessage ? data->pMessage : "(no message)";
    // Also on standard error at once: a death test's child ends before its messages could fail
    // the test, but its expected output then no longer matches.
    std::fprintf(stderr, "Vulkan validation: %s\n", message);
    std::lock_guard lock(env->mutex_);
    env->messages_.emplace_back(message);
    // Returning VK_FALSE lets the Vulkan call that triggered the message go on normally.
    return VK_FALSE;
}

VulkanTest::VulkanTest() : env_(std::make_unique<VulkanEnvironment>()) {}

VulkanTest::~VulkanTest() {
    // Each collected message becomes its own non-fatal failure, so the test reports every message,
    // not only the first.
    for (const auto& message : env_->shut_down()) {
        ADD_FAILURE() << "Vulkan validation: " << message;
    }
}

vk::CommandBufferBuilder VulkanTest::builder() const {
    auto builder = vk::CommandBufferBuilder::primary(device(), family());
    // The error text is recorded as a test failure before `expect` runs, so it is reported even if
    // `expect` ends the run.
    if (!builder) {
        ADD_FAILURE() << builder.error().to_string();
    }
    return std::move(builder).expect();
}

// Each ASSERT returns from this function at the first failing step, so later steps never run on an
// invalid result.
void VulkanTest::submit_and_wait(vk::CommandBufferBuilder builder) const {
    auto command_buffer = std::move(builder).build();
    ASSERT_TRUE(command_buffer.ok()) << command_buffer.error().to_string();
    auto future =
        vk::GpuFuture::now(device()).then_execute(queue(), std::move(command_buffer).value());
    ASSERT_TRUE(future.ok()) << future.error().to_string();
    auto flushed = std::move(future).value().then_signal_fence_and_flush();
    ASSERT_TRUE(flushed.ok()) << flushed.error().to_string();
    ASSERT_TRUE(flushed->wait().ok());
    // Runs only after the fence wait succeeded, when the submission is known to be finished.
    queue()->cleanup_finished();
}

std::shared_ptr<vk::Buffer> VulkanTest::make_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                    vk::MemoryUse memory,
                                                    std::vector<uint32_t> queue_families) const {
    return vk::Buffer::create(device(), {size, usage, memory, std::move(queue_families)}).expect();
}

std::shared_ptr<vk::ImageView> VulkanTest::make_image_view(VkFormat format, uint32_t width,
                                                           uint32_t height, uint32_t levels,
                                                           VkImageUsageFlags usage) const {
    // Fields not set here keep their ImageCreateInfo defaults; the depth of 1 makes the extent 2D.
    vk::ImageCreateInfo info;
    info.format = format;
    info.extent = {width, height, 1};
    info.mip_levels = levels;
    info.usage = usage;
    return vk::ImageView::whole(vk::Image::create(device(), info).expect()).expect();
}

std::vector<std::byte> VulkanTest::read_all(const vk::Buffer& buffer) {
    std::vector<std::byte> bytes(buffer.size());
    // Reads from offset 0 over the whole size; on error the failure is recorded and the
    // zero-filled vector is still returned.
    auto r = buffer.read(0, bytes);
    if (!r)
        ADD_FAILURE() << r.error().to_string();
    return bytes;
}

std::vector<uint8_t> VulkanTest::download(const std::shared_ptr<vk::Buffer>& buffer) const {
    // The readback buffer has the source's full size, and the whole slice of each buffer is
    // copied.
    auto readback =
        make_buffer(buffer->size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    auto b = builder();
    EXPECT_TRUE(
        b.copy_buffer(vk::BufferSlice::whole(buffer), vk::BufferSlice::whole(readback)).ok());
    submit_and_wait(std::move(b));
    auto bytes = read_all(*readback);
    return {reinterpret_cast<const uint8_t*>(bytes.data()),
            reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size()};
}

std::vector<uint8_t> VulkanTest::download_level(const std::shared_ptr<vk::ImageView>& texture,
                                                uint32_t level) const {
    const auto& image = texture->image();
    vk::ImageViewCreateInfo info;
    // A view covering only `level` and layer 0, so the copy below reads that one mip level.
    info.range = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
    auto view = vk::ImageView::create(image, info).expect();
    const VkExtent3D extent = image->level_extent(level);
    // Sized for 4-byte texels at that level's extent; a level whose extent is 8×4 needs 4 × 8 × 4
    // = 128 bytes.
    auto readback = make_buffer(VkDeviceSize{4} * extent.width * extent.height,
                                VK_BUFFER_USAGE_TRANSFER_DST_BIT, vk::MemoryUse::Readback);
    auto b = builder();
    auto copied = b.copy_image_to_buffer(view, vk::BufferSlice::whole(readback));
    EXPECT_TRUE(copied.ok()) << copied.error().to_string();
    submit_and_wait(std::move(b));
    auto bytes = read_all(*readback);
    return {reinterpret_cast<const uint8_t*>(bytes.data()),
            reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size()};
}

}  // namespace brisolet::testing
