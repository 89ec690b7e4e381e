/*
 * Drives the client's own Vulkan device on the runtime's behalf. open checks the graphics binding,
 * resolves entry points through the client's instance and device, takes one queue, and creates one
 * command pool with a single reusable command buffer and one fence. It also records which offered
 * formats can be colour attachments. create_images makes swapchain images and leaves them in
 * COLOR_ATTACHMENT_OPTIMAL; read_back copies image regions into a host-visible buffer grown on
 * demand and returns packed texels. All GPU work goes through run, which records, submits and
 * waits on the fence, so each call finishes before it returns and calls must not overlap.
 */
#include "gpu.hpp"

#include <array>
#include <cstring>

namespace simulated_headset {

// X-macro lists: each name becomes both a member pointer and a load step, so adding a name here
// declares and resolves it. Instance names go through vkGetInstanceProcAddr, device names through
// the loaded vkGetDeviceProcAddr.
#define SIMULATED_HEADSET_INSTANCE_FUNCTIONS(X) \
    X(vkGetDeviceProcAddr)                      \
    X(vkEnumeratePhysicalDevices)               \
    X(vkGetPhysicalDeviceProperties)            \
    X(vkGetPhysicalDeviceQueueFamilyProperties) \
    X(vkGetPhysicalDeviceFormatProperties)      \
    X(vkGetPhysicalDeviceImageFormatProperties) \
    X(vkGetPhysicalDeviceMemoryProperties)

#define SIMULATED_HEADSET_DEVICE_FUNCTIONS(X) \
    X(vkGetDeviceQueue)                       \
    X(vkCreateImage)                          \
    X(vkDestroyImage)                         \
    X(vkGetImageMemoryRequirements)           \
    X(vkBindImageMemory)                      \
    X(vkCreateBuffer)                         \
    X(vkDestroyBuffer)                        \
    X(vkGetBufferMemoryRequirements)          \
    X(vkBindBufferMemory)                     \
    X(vkAllocateMemory)                       \
    X(vkFreeMemory)                           \
    X(vkMapMemory)                            \
    X(vkInvalidateMappedMemoryRanges)         \
    X(vkCreateCommandPool)                    \
    X(vkDestroyCommandPool)                   \
    X(vkAllocateCommandBuffers)               \
    X(vkBeginCommandBuffer)                   \
    X(vkEndCommandBuffer)                     \
    X(vkCmdPipelineBarrier)                   \
    X(vkCmdCopyImageToBuffer)                 \
    X(vkCreateFence)                          \
    X(vkDestroyFence)                         \
    X(vkResetFences)                          \
    X(vkWaitForFences)                        \
    X(vkQueueSubmit)

// Resolved through the client's instance and device, so that layers the client enabled (the
// validation layer in tests) see the runtime's calls as well.
struct Gpu::Functions {
// Every pointer starts null until a load call fills it.
#define SIMULATED_HEADSET_DECLARE(name) PFN_##name name = nullptr;
    SIMULATED_HEADSET_INSTANCE_FUNCTIONS(SIMULATED_HEADSET_DECLARE)
    SIMULATED_HEADSET_DEVICE_FUNCTIONS(SIMULATED_HEADSET_DECLARE)
#undef SIMULATED_HEADSET_DECLARE

    bool load_instance(VkInstance instance) {
        // Every name is looked up even after one fails; the result is false if any came back null.
        bool complete = true;
#define SIMULATED_HEADSET_LOAD(name)                                             \
    name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name)); \
    complete = complete && name != nullptr;
        SIMULATED_HEADSET_INSTANCE_FUNCTIONS(SIMULATED_HEADSET_LOAD)
#undef SIMULATED_HEADSET_LOAD
        return complete;
    }

    // The unqualified vkGetDeviceProcAddr here is the member that load_instance fills, so
    // load_instance must succeed first or this calls through a null pointer.
    bool load_device(VkDevice device) {
        bool complete = true;
#define SIMULATED_HEADSET_LOAD(name)                                         \
    name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name)); \
    complete = complete && name != nullptr;
        SIMULATED_HEADSET_DEVICE_FUNCTIONS(SIMULATED_HEADSET_LOAD)
#undef SIMULATED_HEADSET_LOAD
        return complete;
    }
};

namespace {

/// A zeroed Vulkan structure of the given type.
template <class Struct>
Struct make(VkStructureType type) {
    // Value-initialisation zeroes every field, pNext included, so callers set only what they need.
    Struct value{};
    value.sType = type;
    return value;
}

// Only success and the two out-of-memory codes map directly; every other code, non-error ones such
// as VK_TIMEOUT included, becomes XR_ERROR_RUNTIME_FAILURE.
XrResult from_vulkan(VkResult result) {
    switch (result) {
        case VK_SUCCESS:
            return XR_SUCCESS;
        case VK_ERROR_OUT_OF_HOST_MEMORY:
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return XR_ERROR_OUT_OF_MEMORY;
        default:
            return XR_ERROR_RUNTIME_FAILURE;
    }
}

/// The client packs versions this way when it compares a device with the runtime's range: major,
/// minor and patch, the patch counting.
uint32_t pack(XrVersion version) {
    // Major from bit 22, minor in 10 bits from bit 12, patch in the low 12 bits, the layout of
    // VK_MAKE_API_VERSION with variant 0; e.g. 1.3.250 packs to (1<<22)|(3<<12)|250.
    return (static_cast<uint32_t>(XR_VERSION_MAJOR(version)) << 22) |
           ((static_cast<uint32_t>(XR_VERSION_MINOR(version)) & 0x3FF) << 12) |
           (static_cast<uint32_t>(XR_VERSION_PATCH(version)) & 0xFFF);
}

bool in_range(uint32_t api_version) {
    // Rebuilding with variant 0 keeps a device's variant bits out of the comparison; the range is
    // inclusive at both ends, and the patch counts, so 1.3.200 is below 1.3.250.
    const uint32_t version =
        VK_MAKE_API_VERSION(0, VK_API_VERSION_MAJOR(api_version), VK_API_VERSION_MINOR(api_version),
                            VK_API_VERSION_PATCH(api_version));
    return pack(vulkan_min_version) <= version && version <= pack(vulkan_max_version);
}

std::vector<VkPhysicalDevice> physical_devices(PFN_vkEnumeratePhysicalDevices enumerate,
                                               VkInstance instance) {
    // Uses the usual count-then-fill pair of calls. The second call tolerates positive codes such
    // as VK_INCOMPLETE, and the resize keeps only the entries actually written; any error yields
    // an empty list.
    uint32_t count = 0;
    if (enumerate(instance, &count, nullptr) != VK_SUCCESS) {
        return {};
    }
    std::vector<VkPhysicalDevice> devices(count);
    if (enumerate(instance, &count, devices.data()) < VK_SUCCESS) {
        return {};
    }
    devices.resize(count);
    return devices;
}

/// Offered in this order when the device can render to them; 4-byte texels each.
constexpr std::array<VkFormat, 4> offered_formats = {
    VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM};
// Every offered format has 4-byte texels; read_back's sizes and offsets rely on this.
constexpr VkDeviceSize texel_size = 4;

// Builds a layout transition with no queue-family ownership transfer.
VkImageMemoryBarrier image_barrier(VkImage image, VkImageLayout from, VkImageLayout to,
                                   VkAccessFlags source_access, VkAccessFlags target_access,
                                   VkImageSubresourceRange range) {
    auto barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = source_access;
    barrier.dstAccessMask = target_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    return barrier;
}

}  // namespace

// Picks the first device in enumeration order whose API version is in range, looking at nothing
// else. Missing entry points give XR_ERROR_VALIDATION_FAILURE; no match, including a failed
// enumeration, gives XR_ERROR_RUNTIME_FAILURE.
XrResult find_graphics_device(VkInstance instance, VkPhysicalDevice& device) {
    const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
        vkGetInstanceProcAddr(instance, "vkEnumeratePhysicalDevices"));
    const auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceProperties"));
    if (enumerate == nullptr || properties == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    for (VkPhysicalDevice candidate : physical_devices(enumerate, instance)) {
        VkPhysicalDeviceProperties p{};
        properties(candidate, &p);
        if (in_range(p.apiVersion)) {
            device = candidate;
            return XR_SUCCESS;
        }
    }
    return XR_ERROR_RUNTIME_FAILURE;
}

Gpu::Gpu() : vk_(std::make_unique<Functions>()) {}

// Each failure returns early, leaving gpu untouched; the half-built Gpu is then destroyed, and its
// destructor frees only what has been created, doing nothing while device_ is still null.
XrResult Gpu::open(const XrGraphicsBindingVulkanKHR& binding, std::unique_ptr<Gpu>& gpu) {
    if (binding.instance == VK_NULL_HANDLE || binding.physicalDevice == VK_NULL_HANDLE ||
        binding.device == VK_NULL_HANDLE) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    std::unique_ptr<Gpu> g(new Gpu());
    Functions& vk = *g->vk_;
    if (!vk.load_instance(binding.instance)) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    // The physical device must be one this instance enumerates.
    bool known = false;
    for (VkPhysicalDevice candidate :
         physical_devices(vk.vkEnumeratePhysicalDevices, binding.instance)) {
        known = known || candidate == binding.physicalDevice;
    }
    if (!known) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    uint32_t family_count = 0;
    vk.vkGetPhysicalDeviceQueueFamilyProperties(binding.physicalDevice, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vk.vkGetPhysicalDeviceQueueFamilyProperties(binding.physicalDevice, &family_count,
                                                families.data());
    // The queue family and queue index must exist on that physical device before vkGetDeviceQueue
    // is called with them.
    if (binding.queueFamilyIndex >= family_count ||
        binding.queueIndex >= families[binding.queueFamilyIndex].queueCount) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    if (!vk.load_device(binding.device)) {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    g->physical_device_ = binding.physicalDevice;
    g->device_ = binding.device;
    vk.vkGetDeviceQueue(binding.device, binding.queueFamilyIndex, binding.queueIndex, &g->queue_);
    // Cached once for memory_type, which every later allocation uses.
    vk.vkGetPhysicalDeviceMemoryProperties(binding.physicalDevice, &g->memory_);

    auto pool_info = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // This flag lets each vkBeginCommandBuffer in run implicitly reset the single command buffer
    // for reuse.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = binding.queueFamilyIndex;
    if (XrResult r =
            from_vulkan(vk.vkCreateCommandPool(g->device_, &pool_info, nullptr, &g->pool_));
        r != XR_SUCCESS) {
        return r;
    }
    auto allocate =
        make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = g->pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (XrResult r = from_vulkan(vk.vkAllocateCommandBuffers(g->device_, &allocate, &g->commands_));
        r != XR_SUCCESS) {
        return r;
    }
    // Created unsignalled, matching run's pattern of submitting, waiting and then resetting it.
    auto fence_info = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (XrResult r = from_vulkan(vk.vkCreateFence(g->device_, &fence_info, nullptr, &g->fence_));
        r != XR_SUCCESS) {
        return r;
    }

    // formats_ keeps offered_formats' order and may end up empty if the device renders to none of
    // them.
    for (VkFormat format : offered_formats) {
        VkFormatProperties properties{};
        vk.vkGetPhysicalDeviceFormatProperties(binding.physicalDevice, format, &properties);
        if (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) {
            g->formats_.push_back(format);
        }
    }
    gpu = std::move(g);
    return XR_SUCCESS;
}

// The device and queue belong to the client and are never destroyed here; the command buffer goes
// with its pool, and the read-back buffer is released first.
Gpu::~Gpu() {
    if (device_ == VK_NULL_HANDLE) {
        return;
    }
    release_read_back();
    if (fence_ != VK_NULL_HANDLE) {
        vk_->vkDestroyFence(device_, fence_, nullptr);
    }
    if (pool_ != VK_NULL_HANDLE) {
        vk_->vkDestroyCommandPool(device_, pool_, nullptr);
    }
}

// Clears each wanted usage bit whose format feature is missing under optimal tiling; bits absent
// from the table pass through unchanged. E.g. wanting COLOR_ATTACHMENT|SAMPLED on a format with
// only the sampled-image feature returns SAMPLED.
VkImageUsageFlags Gpu::usable(VkFormat format, VkImageUsageFlags wanted) const {
    VkFormatProperties properties{};
    vk_->vkGetPhysicalDeviceFormatProperties(physical_device_, format, &properties);
    const VkFormatFeatureFlags features = properties.optimalTilingFeatures;
    const std::array<std::pair<VkImageUsageFlags, VkFormatFeatureFlags>, 4> needs = {{
        {VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT},
        {VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
         VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT},
        {VK_IMAGE_USAGE_STORAGE_BIT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT},
        {VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT},
    }};
    VkImageUsageFlags usage = wanted;
    for (const auto& [bit, feature] : needs) {
        if ((features & feature) == 0) {
            usage &= ~bit;
        }
    }
    return usage;
}

// Makes two passes, first demanding required|preferred and then required alone, and takes the
// lowest allowed index in each pass. E.g. with allowed 0b0110, type 1 host-visible and type 2
// host-visible|cached, the first pass picks 2. On false, index is left unchanged.
bool Gpu::memory_type(uint32_t allowed, VkMemoryPropertyFlags required,
                      VkMemoryPropertyFlags preferred, uint32_t& index) const {
    for (VkMemoryPropertyFlags wanted : {required | preferred, required}) {
        for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
            if ((allowed & (1u << i)) &&
                (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) {
                index = i;
                return true;
            }
        }
    }
    return false;
}

// Records through the callback, submits with the fence and waits without a time limit. The fence
// is reset even when the wait fails, and the wait's result is returned.
XrResult Gpu::run(const std::function<void(VkCommandBuffer)>& record) {
    auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (XrResult r = from_vulkan(vk_->vkBeginCommandBuffer(commands_, &begin)); r != XR_SUCCESS) {
        return r;
    }
    record(commands_);
    if (XrResult r = from_vulkan(vk_->vkEndCommandBuffer(commands_)); r != XR_SUCCESS) {
        return r;
    }
    auto submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    if (XrResult r = from_vulkan(vk_->vkQueueSubmit(queue_, 1, &submit, fence_)); r != XR_SUCCESS) {
        return r;
    }
    const XrResult waited =
        from_vulkan(vk_->vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX));
    vk_->vkResetFences(device_, 1, &fence_);
    return waited;
}

// Checks format, usage, flags and size limits first. It then creates, allocates and binds each
// image, and on any failure destroys every image made so far, so images is assigned only on full
// success.
XrResult Gpu::create_images(const ImageRequest& request, std::vector<GpuImage>& images) {
    VkImageFormatProperties limits{};
    if (vk_->vkGetPhysicalDeviceImageFormatProperties(
            physical_device_, request.format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
            request.usage, request.flags, &limits) != VK_SUCCESS) {
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    }
    if (request.width > limits.maxExtent.width || request.height > limits.maxExtent.height ||
        request.array_size > limits.maxArrayLayers || request.mip_count > limits.maxMipLevels) {
        return XR_ERROR_VALIDATION_FAILURE;
    }

    std::vector<GpuImage> made;
    const auto fail = [&](XrResult r) {
        destroy_images(made);
        return r;
    };
    for (uint32_t i = 0; i < request.count; ++i) {
        auto info = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        info.flags = request.flags;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = request.format;
        info.extent = {request.width, request.height, 1};
        info.mipLevels = request.mip_count;
        info.arrayLayers = request.array_size;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = request.usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        GpuImage image;
        if (XrResult r = from_vulkan(vk_->vkCreateImage(device_, &info, nullptr, &image.image));
            r != XR_SUCCESS) {
            return fail(r);
        }
        // The image is pushed before its memory exists so that fail() also destroys an image whose
        // allocation or bind fails.
        made.push_back(image);
        VkMemoryRequirements needs{};
        vk_->vkGetImageMemoryRequirements(device_, image.image, &needs);
        auto allocate = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        allocate.allocationSize = needs.size;
        // Nothing is required, so any allowed type qualifies; device-local is only preferred.
        if (!memory_type(needs.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                         allocate.memoryTypeIndex)) {
            return fail(XR_ERROR_RUNTIME_FAILURE);
        }
        if (XrResult r = from_vulkan(
                vk_->vkAllocateMemory(device_, &allocate, nullptr, &made.back().memory));
            r != XR_SUCCESS) {
            return fail(r);
        }
        if (XrResult r =
                from_vulkan(vk_->vkBindImageMemory(device_, image.image, made.back().memory, 0));
            r != XR_SUCCESS) {
            return fail(r);
        }
    }

    const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                        VK_REMAINING_ARRAY_LAYERS};
    // A single submission moves all the new images from UNDEFINED into COLOR_ATTACHMENT_OPTIMAL
    // across every mip and layer, the layout read_back expects to find them in.
    const XrResult moved = run([&](VkCommandBuffer commands) {
        std::vector<VkImageMemoryBarrier> barriers;
        for (const GpuImage& image : made) {
            barriers.push_back(image_barrier(
                image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, whole));
        }
        vk_->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0,
                                  nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
    });
    if (moved != XR_SUCCESS) {
        return fail(moved);
    }
    images = std::move(made);
    return XR_SUCCESS;
}

void Gpu::destroy_images(std::vector<GpuImage>& images) {
    for (GpuImage& image : images) {
        vk_->vkDestroyImage(device_, image.image, nullptr);
        if (image.memory != VK_NULL_HANDLE) {
            vk_->vkFreeMemory(device_, image.memory, nullptr);
        }
    }
    images.clear();
}

// The buffer only grows: a request that fits reuses it, and a larger one frees it and allocates
// anew without keeping contents. E.g. 1 MiB, then 512 KiB, reuses the buffer; a later 2 MiB
// replaces it. A failure leaves nothing reserved.
XrResult Gpu::reserve_read_back(VkDeviceSize size) {
    if (size <= read_back_size_) {
        return XR_SUCCESS;
    }
    release_read_back();
    auto info = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (XrResult r = from_vulkan(vk_->vkCreateBuffer(device_, &info, nullptr, &read_back_buffer_));
        r != XR_SUCCESS) {
        return r;
    }
    VkMemoryRequirements needs{};
    vk_->vkGetBufferMemoryRequirements(device_, read_back_buffer_, &needs);
    auto allocate = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    // Host visibility is required for mapping; cached memory is preferred for faster CPU reads.
    if (!memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                     VK_MEMORY_PROPERTY_HOST_CACHED_BIT, allocate.memoryTypeIndex)) {
        release_read_back();
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // Decides whether read_back must invalidate the mapping before copying out.
    read_back_coherent_ = (memory_.memoryTypes[allocate.memoryTypeIndex].propertyFlags &
                           VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    XrResult r =
        from_vulkan(vk_->vkAllocateMemory(device_, &allocate, nullptr, &read_back_memory_));
    if (r == XR_SUCCESS) {
        r = from_vulkan(vk_->vkBindBufferMemory(device_, read_back_buffer_, read_back_memory_, 0));
    }
    if (r == XR_SUCCESS) {
        r = from_vulkan(
            vk_->vkMapMemory(device_, read_back_memory_, 0, VK_WHOLE_SIZE, 0, &read_back_mapping_));
    }
    if (r != XR_SUCCESS) {
        release_read_back();
        return r;
    }
    // The size is set last, so any failure above leaves it at 0 and forces a new allocation next
    // time.
    read_back_size_ = size;
    return XR_SUCCESS;
}

// Resetting every field lets it be called repeatedly and makes the next reserve allocate from
// scratch.
void Gpu::release_read_back() {
    if (read_back_buffer_ != VK_NULL_HANDLE) {
        vk_->vkDestroyBuffer(device_, read_back_buffer_, nullptr);
    }
    if (read_back_memory_ != VK_NULL_HANDLE) {
        vk_->vkFreeMemory(device_, read_back_memory_, nullptr);  // unmaps as well
    }
    read_back_buffer_ = VK_NULL_HANDLE;
    read_back_memory_ = VK_NULL_HANDLE;
    read_back_mapping_ = nullptr;
    read_back_size_ = 0;
}

// Packs regions back to back in the given order, each tightly with rows of width*4 bytes. E.g.
// regions of 100x50 and 20x10 take 20000 and 800 bytes, the second starting at 20000, for 20800 in
// total. A zero total clears pixels and skips the GPU.
XrResult Gpu::read_back(std::span<const CopyRegion> regions, std::vector<std::byte>& pixels) {
    VkDeviceSize total = 0;
    for (const CopyRegion& region : regions) {
        total += VkDeviceSize{region.width} * region.height * texel_size;
    }
    if (total == 0) {
        pixels.clear();
        return XR_SUCCESS;
    }
    if (XrResult r = reserve_read_back(total); r != XR_SUCCESS) {
        return r;
    }
    const XrResult copied = run([&](VkCommandBuffer commands) {
        VkDeviceSize offset = 0;
        for (const CopyRegion& region : regions) {
            // Mip 0 and only the region's own array layer are transitioned and copied.
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, region.layer, 1};
            // The client's rendering was submitted before; its writes must land before the copy.
            const VkImageMemoryBarrier to_source = image_barrier(
                region.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_ACCESS_TRANSFER_READ_BIT, range);
            vk_->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                      VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                                      &to_source);
            VkBufferImageCopy copy{};
            copy.bufferOffset = offset;
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, region.layer, 1};
            copy.imageOffset = {region.x, region.y, 0};
            copy.imageExtent = {region.width, region.height, 1};
            vk_->vkCmdCopyImageToBuffer(commands, region.image,
                                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, read_back_buffer_, 1,
                                        &copy);
            // Restores COLOR_ATTACHMENT_OPTIMAL so the client's next rendering and any later
            // capture find the layout unchanged; no source access is needed because the transfer
            // only read the image.
            const VkImageMemoryBarrier back = image_barrier(
                region.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, range);
            vk_->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr,
                                      0, nullptr, 1, &back);
            offset += VkDeviceSize{region.width} * region.height * texel_size;
        }
        // Makes the transfer writes visible to host reads, which happen after run's fence wait.
        auto to_host = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vk_->vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0,
                                  nullptr);
    });
    if (copied != XR_SUCCESS) {
        return copied;
    }
    // Non-coherent memory must be invalidated before the CPU reads what the GPU wrote.
    if (!read_back_coherent_) {
        auto range = make<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = read_back_memory_;
        range.size = VK_WHOLE_SIZE;
        if (XrResult r = from_vulkan(vk_->vkInvalidateMappedMemoryRanges(device_, 1, &range));
            r != XR_SUCCESS) {
            return r;
        }
    }
    // Copies out of the mapping so the caller's bytes survive the next read_back reusing the
    // buffer.
    pixels.resize(total);
    std::memcpy(pixels.data(), read_back_mapping_, total);
    return XR_SUCCESS;
}

}  // namespace simulated_headset
