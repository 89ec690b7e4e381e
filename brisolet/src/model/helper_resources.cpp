/*
 * Creates a small set of helper Vulkan objects and returns them as an uninitialised resource: a
 * single-channel sampled image with a view over all of it, a 64-byte device-only buffer usable as
 * a transfer destination and vertex buffer, and two repeat-addressed samplers, one nearest and one
 * linear. Each creation step returns its error at once if it fails. The contents are not written
 * here. The result carries two tasks that supply them: one zero byte of pixel data for the image
 * and 64 zero bytes for the buffer.
 */
#include "brisolet/model/helper_resources.hpp"

namespace brisolet::model {

namespace {

// Settings shared by both samplers; only the filter and mipmap mode differ. Because minLod and
// maxLod are both 0, the level of detail is clamped to the base level.
VkSamplerCreateInfo sampler_info(VkFilter filter, VkSamplerMipmapMode mipmap_mode) {
    VkSamplerCreateInfo info{};
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = mipmap_mode;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_NEVER;
    info.minLod = 0.0f;
    info.maxLod = 0.0f;
    // The border colour is used only with clamp-to-border addressing, so the repeat modes above
    // never read it.
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

}  // namespace

error::Result<resource::SimpleUninitializedResource<HelperResources>> HelperResources::new_(
    const std::shared_ptr<vk::Device>& device, const std::vector<uint32_t>& queue_families) {
    using error::wrap;
    // A floating-point format: the programs declare float images and sample this one through both
    // helper samplers, which an integer format (R8_UINT) allows neither.
    vk::ImageCreateInfo image_info;
    image_info.format = VK_FORMAT_R8_UNORM;
    image_info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                       VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    image_info.resting_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    auto image = wrap(vk::Image::create(device, image_info));
    if (!image)
        return image.take_error();
    auto view = wrap(vk::ImageView::whole(*image));
    if (!view)
        return view.take_error();

    // The size 64 must stay equal to the size given to the ZeroBuffer task below, or part of the
    // buffer would be left unwritten.
    auto zero = wrap(vk::Buffer::create(
        device, vk::BufferCreateInfo{
                    64, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                    vk::MemoryUse::DeviceOnly, queue_families}));
    if (!zero)
        return zero.take_error();

    auto cheapest = wrap(vk::Sampler::create(
        device, sampler_info(VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST)));
    if (!cheapest)
        return cheapest.take_error();
    auto linear = wrap(
        vk::Sampler::create(device, sampler_info(VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR)));
    if (!linear)
        return linear.take_error();

    resource::SimpleUninitializedResource<HelperResources> result;
    // Field order follows HelperResources' initialiser: view, the zero buffer typed as bytes, the
    // nearest sampler, then the linear one.
    result.output = HelperResources{*view, vk::TypedBuffer<uint8_t>(*zero), *cheapest, *linear};
    resource::Image texel;
    // One zero byte is one texel of the single-channel 8-bit format chosen above.
    texel.pixels = std::make_shared<const std::vector<uint8_t>>(1, uint8_t{0});
    texel.texture = *view;
    // The image and buffer are handed back unwritten; these tasks hold what must be uploaded into
    // them.
    result.tasks.emplace_back(std::move(texel));
    result.tasks.emplace_back(resource::ZeroBuffer{64, *zero});
    return result;
}

}  // namespace brisolet::model
