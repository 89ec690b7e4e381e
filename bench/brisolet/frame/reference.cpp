/*
 * Times a bare Vulkan program doing the renderer's empty-frame GPU work: two off-screen eyes and a
 * window image, each cleared and stepped through a four-subpass render pass with no draws.
 * reference_frame_ms sets up instance, device, swapchain and prerecorded command buffers through
 * Context, which records every image, view, memory and framebuffer it creates so teardown can
 * destroy them in bulk. Each frame submits both eyes and the acquired window image's buffer
 * together, presents, and rotates over two fence slots; the median frame time comes back in
 * milliseconds.
 */
#include "reference.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "bench/report.hpp"
#include "brisolet/swapchain.hpp"

namespace bench_frame {

namespace {

// Value-initialisation zeroes every field, so pNext is null and every count, flag and enum not set
// afterwards is zero.
template <typename T>
T make(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// Any result but VK_SUCCESS throws with the call's name, positive status codes included, ending
// the measurement.
void check(VkResult result, const char* call) {
    if (result != VK_SUCCESS) {
        throw std::runtime_error(call);
    }
}

// The eyes and the window images share the sRGB colour format; both transparency attachments are
// 32-bit float RGBA.
constexpr VkFormat color_format = VK_FORMAT_B8G8R8A8_SRGB;
constexpr VkFormat transparency_format = VK_FORMAT_R32G32B32A32_SFLOAT;

// The vectors keep each object in creation order; the window framebuffers rely on the last three
// views being the ones the latest make_framebuffer made.
struct Context {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkDeviceMemory> memories;
    std::vector<VkFramebuffer> framebuffers;

    // A 2D view of mip 0 and layer 0 only, kept in `views` for teardown.
    VkImageView make_view(VkImage image, VkFormat format, VkImageAspectFlags aspect) {
        auto info = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        info.image = image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = format;
        info.subresourceRange = {aspect, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        check(vkCreateImageView(device, &info, nullptr, &view), "vkCreateImageView");
        views.push_back(view);
        return view;
    }

    // Tiling, sharing mode and initial layout stay zero from make: optimal tiling, exclusive
    // sharing, undefined layout. memoryTypeIndex also starts at zero and climbs to the lowest type
    // the image allows, with no property asked for: for memoryTypeBits 0b0110 it stops at 1.
    VkImageView make_image(VkFormat format, VkImageUsageFlags usage, uint32_t w, uint32_t h) {
        auto info = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {w, h, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.usage = usage;
        VkImage image = VK_NULL_HANDLE;
        check(vkCreateImage(device, &info, nullptr, &image), "vkCreateImage");
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device, image, &requirements);
        auto allocate = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        allocate.allocationSize = requirements.size;
        while (!(requirements.memoryTypeBits & (1u << allocate.memoryTypeIndex))) {
            ++allocate.memoryTypeIndex;
        }
        VkDeviceMemory memory = VK_NULL_HANDLE;
        check(vkAllocateMemory(device, &allocate, nullptr, &memory), "vkAllocateMemory");
        check(vkBindImageMemory(device, image, memory, 0), "vkBindImageMemory");
        images.push_back(image);
        memories.push_back(memory);
        // Only the depth format gets the depth aspect; every other format here is colour.
        return make_view(
            image, format,
            format == VK_FORMAT_D32_SFLOAT ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT);
    }

    // Four attachments, all cleared on load. Colour is stored and ends in the colour-attachment
    // layout, which the window's present barrier takes as its old layout. Depth and both
    // transparency attachments are discarded, the latter ending in the shader-read layout.
    void make_render_pass() {
        const auto attachment = [](VkFormat format, VkAttachmentStoreOp store,
                                   VkImageLayout final_layout) {
            VkAttachmentDescription a{};
            a.format = format;
            a.samples = VK_SAMPLE_COUNT_1_BIT;
            a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            a.storeOp = store;
            a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            a.stencilStoreOp = store;
            // An undefined initial layout lets the clear start from any earlier contents without a
            // transition from a known layout.
            a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            a.finalLayout = final_layout;
            return a;
        };
        constexpr VkImageLayout color = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        constexpr VkImageLayout depth = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        const std::array<VkAttachmentDescription, 4> attachments{
            attachment(color_format, VK_ATTACHMENT_STORE_OP_STORE, color),
            attachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_STORE_OP_DONT_CARE, depth),
            attachment(transparency_format, VK_ATTACHMENT_STORE_OP_DONT_CARE, read),
            attachment(transparency_format, VK_ATTACHMENT_STORE_OP_DONT_CARE, read)};
        const VkAttachmentReference color0{0, color}, depth1{1, depth};
        const VkAttachmentReference accumulate[] = {{2, color}, {3, color}};
        const VkAttachmentReference inputs[] = {{2, read}, {3, read}};
        const uint32_t keep_transparency[] = {2, 3};
        const uint32_t keep_color[] = {0};
        // All four subpasses share depth attachment 1.
        std::array<VkSubpassDescription, 4> subpasses{};
        for (auto& s : subpasses) {
            s.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
            s.pDepthStencilAttachment = &depth1;
        }
        // Subpasses 0, 1 and 3 write colour attachment 0; subpass 2 writes the two transparency
        // attachments instead, and subpass 3 then reads them as input attachments.
        for (int i : {0, 1, 3}) {
            subpasses[i].colorAttachmentCount = 1;
            subpasses[i].pColorAttachments = &color0;
        }
        // The transparency attachments are untouched in subpasses 0 and 1 and used in 2, so both
        // keep them; subpass 2 keeps colour, which 1 wrote and 3 writes again.
        for (int i : {0, 1}) {
            subpasses[i].preserveAttachmentCount = 2;
            subpasses[i].pPreserveAttachments = keep_transparency;
        }
        subpasses[2].colorAttachmentCount = 2;
        subpasses[2].pColorAttachments = accumulate;
        subpasses[2].preserveAttachmentCount = 1;
        subpasses[2].pPreserveAttachments = keep_color;
        subpasses[3].inputAttachmentCount = 2;
        subpasses[3].pInputAttachments = inputs;
        std::array<VkSubpassDependency, 3> dependencies{};
        // A chain 0→1, 1→2, 2→3 over all graphics stages and all memory reads and writes, by
        // region.
        for (uint32_t i = 0; i < 3; ++i) {
            dependencies[i] = {i,
                               i + 1,
                               VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                               VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                               VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                               VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                               VK_DEPENDENCY_BY_REGION_BIT};
        }
        auto info = make<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
        info.attachmentCount = 4;
        info.pAttachments = attachments.data();
        info.subpassCount = 4;
        info.pSubpasses = subpasses.data();
        info.dependencyCount = 3;
        info.pDependencies = dependencies.data();
        check(vkCreateRenderPass(device, &info, nullptr, &render_pass), "vkCreateRenderPass");
    }

    /// A framebuffer over `color` with the view's own depth and transparency images.
    VkFramebuffer make_framebuffer(VkImageView color, uint32_t w, uint32_t h) {
        // The transparency images live only within the pass, as attachments written in subpass 2
        // and read as inputs in subpass 3.
        constexpr VkImageUsageFlags transient = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT |
                                                VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
        // The three make_image calls append the depth view and then the two transparency views, in
        // that order, at the end of `views`.
        const VkImageView attachments[] = {
            color,
            make_image(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, w, h),
            make_image(transparency_format, transient, w, h),
            make_image(transparency_format, transient, w, h)};
        auto info = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        info.renderPass = render_pass;
        info.attachmentCount = 4;
        info.pAttachments = attachments;
        info.width = w;
        info.height = h;
        info.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        check(vkCreateFramebuffer(device, &info, nullptr, &framebuffer), "vkCreateFramebuffer");
        framebuffers.push_back(framebuffer);
        return framebuffer;
    }

    /// The render pass over `framebuffer`, stepped through its subpasses; a window image then goes
    /// to the presentation layout.
    VkCommandBuffer record(VkFramebuffer framebuffer, uint32_t w, uint32_t h,
                           VkImage present_image) {
        // Allocates a new buffer per call from the shared pool; each is recorded once here and
        // freed with the pool.
        auto allocate =
            make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocate.commandPool = pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        check(vkAllocateCommandBuffers(device, &allocate, &commands), "vkAllocateCommandBuffers");
        auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        // Submitted again while the previous frame's submission may still run.
        begin.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
        check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
        // Colour opaque black, depth 1.0, attachment 2 all zeros and attachment 3 all ones, one
        // value per attachment in order.
        std::array<VkClearValue, 4> clears{};
        clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        clears[1].depthStencil = {1.0f, 0};
        clears[2].color = {{0.0f, 0.0f, 0.0f, 0.0f}};
        clears[3].color = {{1.0f, 1.0f, 1.0f, 1.0f}};
        auto pass = make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        pass.renderPass = render_pass;
        pass.framebuffer = framebuffer;
        pass.renderArea = {{0, 0}, {w, h}};
        pass.clearValueCount = 4;
        pass.pClearValues = clears.data();
        vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
        // Three steps move from subpass 0 to 3; with no draws, the GPU work is the clears, stores
        // and layout changes alone.
        for (int i = 0; i < 3; ++i) {
            vkCmdNextSubpass(commands, VK_SUBPASS_CONTENTS_INLINE);
        }
        vkCmdEndRenderPass(commands);
        // Only window images pass a handle: the eyes pass VK_NULL_HANDLE and stay in the
        // colour-attachment layout.
        if (present_image != VK_NULL_HANDLE) {
            auto barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
            barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = present_image;
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            // The destination access mask stays zero from make: presentation is ordered by the
            // semaphore, not by this barrier.
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                 &barrier);
        }
        check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
        return commands;
    }
};

}  // namespace

// Eye dimensions are the caller's; the window's size sets the surface, and the swapchain extent is
// read back from the surface capabilities.
double reference_frame_ms(std::uint32_t eye_width, std::uint32_t eye_height, int window_width,
                          int window_height) {
    SDL_Window* window =
        SDL_CreateWindow("reference", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         window_width, window_height, SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        throw std::runtime_error(SDL_GetError());
    }
    // The first call gets the count, the second fills the vector sized to it.
    unsigned extension_count = 0;
    SDL_Vulkan_GetInstanceExtensions(window, &extension_count, nullptr);
    std::vector<const char*> extensions(extension_count);
    SDL_Vulkan_GetInstanceExtensions(window, &extension_count, extensions.data());

    Context c;
    auto application = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    application.apiVersion = VK_API_VERSION_1_1;
    auto instance_info = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instance_info.pApplicationInfo = &application;
    instance_info.enabledExtensionCount = extension_count;
    instance_info.ppEnabledExtensionNames = extensions.data();
    check(vkCreateInstance(&instance_info, nullptr, &c.instance), "vkCreateInstance");
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window, c.instance, &surface)) {
        throw std::runtime_error(SDL_GetError());
    }
    // With a count of 1 at most the first physical device is written.
    uint32_t count = 1;
    vkEnumeratePhysicalDevices(c.instance, &count, &c.physical);
    const float priority = 0.5f;
    auto queue_info = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    // `family` keeps Context's default of 0, so queue family 0 carries both the rendering and the
    // presents.
    queue_info.queueFamilyIndex = c.family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    auto device_info = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = 1;
    device_info.ppEnabledExtensionNames = &swapchain_extension;
    check(vkCreateDevice(c.physical, &device_info, nullptr, &c.device), "vkCreateDevice");
    vkGetDeviceQueue(c.device, c.family, 0, &c.queue);
    auto pool_info = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.queueFamilyIndex = c.family;
    // No flags: buffers are never reset; each prerecorded buffer is resubmitted unchanged every
    // frame.
    check(vkCreateCommandPool(c.device, &pool_info, nullptr, &c.pool), "vkCreateCommandPool");
    c.make_render_pass();

    VkSurfaceCapabilitiesKHR capabilities;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(c.physical, surface, &capabilities);
    auto swapchain_info =
        make<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    swapchain_info.surface = surface;
    // Immediate mode presents without waiting for vertical blank, so the frame rate is not capped
    // by the display.
    swapchain_info.minImageCount = capabilities.minImageCount;
    swapchain_info.imageFormat = color_format;
    swapchain_info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    swapchain_info.imageExtent = capabilities.currentExtent;
    swapchain_info.imageArrayLayers = 1;
    // The usages the renderer's window images have: how an image may be used decides how the
    // driver lays it out, and so what presenting it costs.
    VkFormatProperties format_properties;
    vkGetPhysicalDeviceFormatProperties(c.physical, color_format, &format_properties);
    swapchain_info.imageUsage = brisolet::swapchain::window_image_usage(
        capabilities.supportedUsageFlags, format_properties.optimalTilingFeatures);
    swapchain_info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    swapchain_info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    swapchain_info.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    swapchain_info.clipped = VK_TRUE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    check(vkCreateSwapchainKHR(c.device, &swapchain_info, nullptr, &swapchain),
          "vkCreateSwapchainKHR");
    // `count` is reused here; the first call overwrites it with the swapchain's image count.
    vkGetSwapchainImagesKHR(c.device, swapchain, &count, nullptr);
    std::vector<VkImage> window_images(count);
    vkGetSwapchainImagesKHR(c.device, swapchain, &count, window_images.data());
    const uint32_t w = capabilities.currentExtent.width;
    const uint32_t h = capabilities.currentExtent.height;

    // The window's images share one set of size-dependent attachments, as the renderer's do.
    std::vector<VkCommandBuffer> window_commands;
    {
        // The first window image's framebuffer creates the depth and transparency images; the
        // other images reuse those three views.
        const VkImageView first =
            c.make_view(window_images[0], color_format, VK_IMAGE_ASPECT_COLOR_BIT);
        const VkFramebuffer framebuffer = c.make_framebuffer(first, w, h);
        auto info = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        // Captured once before the loop, so the views that later make_view calls append do not
        // shift them.
        VkImageView attachments[4] = {first, c.views[c.views.size() - 3],
                                      c.views[c.views.size() - 2], c.views.back()};
        // Image 0 uses the framebuffer made above; each later image only swaps attachment 0 for
        // its own view. Every image gets its own command buffer, ending with its own present
        // barrier.
        for (std::size_t i = 0; i < window_images.size(); ++i) {
            VkFramebuffer target = framebuffer;
            if (i > 0) {
                attachments[0] =
                    c.make_view(window_images[i], color_format, VK_IMAGE_ASPECT_COLOR_BIT);
                info.renderPass = c.render_pass;
                info.attachmentCount = 4;
                info.pAttachments = attachments;
                info.width = w;
                info.height = h;
                info.layers = 1;
                check(vkCreateFramebuffer(c.device, &info, nullptr, &target),
                      "vkCreateFramebuffer");
                c.framebuffers.push_back(target);
            }
            window_commands.push_back(c.record(target, w, h, window_images[i]));
        }
    }
    // Each eye has its own colour image and, through make_framebuffer, its own depth and
    // transparency images; with the caller's 720×800, each eye image is 720×800.
    std::array<VkCommandBuffer, 2> eye_commands{};
    for (auto& commands : eye_commands) {
        const VkImageView eye =
            c.make_image(color_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, eye_width, eye_height);
        commands = c.record(c.make_framebuffer(eye, eye_width, eye_height), eye_width, eye_height,
                            VK_NULL_HANDLE);
    }

    // Two frames in flight, as the renderer keeps the GPU busy without waiting for each frame.
    // Each presentation waits for its image's own semaphore, used again once the image is
    // acquired again.
    constexpr std::size_t in_flight = 2;
    auto semaphore_info = make<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    auto fence_info = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // Created signalled, so the first wait on each slot returns at once.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    std::array<VkSemaphore, in_flight> acquired{};
    std::array<VkFence, in_flight> fences{};
    for (std::size_t i = 0; i < in_flight; ++i) {
        check(vkCreateSemaphore(c.device, &semaphore_info, nullptr, &acquired[i]),
              "vkCreateSemaphore");
        check(vkCreateFence(c.device, &fence_info, nullptr, &fences[i]), "vkCreateFence");
    }
    // Indexed by the acquired image, not by the frame slot.
    std::vector<VkSemaphore> rendered(window_images.size());
    for (auto& s : rendered) {
        check(vkCreateSemaphore(c.device, &semaphore_info, nullptr, &s), "vkCreateSemaphore");
    }
    std::size_t slot = 0;
    // Waiting on the slot's fence keeps at most two frames submitted: slot 0 is waited on again
    // only after slot 1's frame has been submitted.
    const auto frame = [&] {
        check(vkWaitForFences(c.device, 1, &fences[slot], VK_TRUE, UINT64_MAX), "vkWaitForFences");
        check(vkResetFences(c.device, 1, &fences[slot]), "vkResetFences");
        uint32_t index = 0;
        check(vkAcquireNextImageKHR(c.device, swapchain, UINT64_MAX, acquired[slot], VK_NULL_HANDLE,
                                    &index),
              "vkAcquireNextImageKHR");
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        // The eye submission waits on nothing, so it can start at once; only the window submission
        // waits for the acquired image, at colour output. One fence covers both submissions.
        std::array<VkSubmitInfo, 2> submits{make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO),
                                            make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO)};
        submits[0].commandBufferCount = 2;
        submits[0].pCommandBuffers = eye_commands.data();
        submits[1].waitSemaphoreCount = 1;
        submits[1].pWaitSemaphores = &acquired[slot];
        submits[1].pWaitDstStageMask = &stage;
        submits[1].commandBufferCount = 1;
        submits[1].pCommandBuffers = &window_commands[index];
        submits[1].signalSemaphoreCount = 1;
        submits[1].pSignalSemaphores = &rendered[index];
        check(vkQueueSubmit(c.queue, 2, submits.data(), fences[slot]), "vkQueueSubmit");
        auto present = make<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &rendered[index];
        present.swapchainCount = 1;
        present.pSwapchains = &swapchain;
        present.pImageIndices = &index;
        check(vkQueuePresentKHR(c.queue, &present), "vkQueuePresentKHR");
        slot = (slot + 1) % in_flight;
    };
    constexpr int frames_per_sample = 20;
    // Each sample renders 20 frames and then waits for the queue to go idle, so the GPU's work on
    // the last frames is inside the measured time.
    const double ns = bench::median_ns_per_iteration(
        [&] {
            for (int i = 0; i < frames_per_sample; ++i) {
                frame();
            }
            vkQueueWaitIdle(c.queue);
        },
        frames_per_sample, 2.0);

    // The device must be idle before any object is destroyed; then views go before their images,
    // images before their memory, the swapchain before the device, and the surface before the
    // instance.
    vkDeviceWaitIdle(c.device);
    for (std::size_t i = 0; i < in_flight; ++i) {
        vkDestroyFence(c.device, fences[i], nullptr);
        vkDestroySemaphore(c.device, acquired[i], nullptr);
    }
    for (auto s : rendered)
        vkDestroySemaphore(c.device, s, nullptr);
    for (auto f : c.framebuffers)
        vkDestroyFramebuffer(c.device, f, nullptr);
    for (auto v : c.views)
        vkDestroyImageView(c.device, v, nullptr);
    for (auto i : c.images)
        vkDestroyImage(c.device, i, nullptr);
    for (auto m : c.memories)
        vkFreeMemory(c.device, m, nullptr);
    vkDestroySwapchainKHR(c.device, swapchain, nullptr);
    vkDestroyCommandPool(c.device, c.pool, nullptr);
    vkDestroyRenderPass(c.device, c.render_pass, nullptr);
    vkDestroyDevice(c.device, nullptr);
    vkDestroySurfaceKHR(c.instance, surface, nullptr);
    vkDestroyInstance(c.instance, nullptr);
    SDL_DestroyWindow(window);
    // Nanoseconds to milliseconds: 8,300,000 ns returns 8.3.
    return ns / 1e6;
}

}  // namespace bench_frame
