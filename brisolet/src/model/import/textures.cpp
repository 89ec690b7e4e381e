// Step 6 of import: the textures of the materials' slots.

#include <bit>

#include "model/import/import_model.hpp"
#include "model/import/material_slots.hpp"

namespace brisolet::model::import {

namespace {

/// The format of a texture of `layout` in a slot of the given colour space; three-channel pixels
/// are widened to four while they are uploaded.
VkFormat texture_format(PixelLayout layout, bool srgb) {
    // RGB and BGR share the four-channel formats of RGBA and BGRA, since their pixels get a fourth
    // channel on upload. srgb picks the _SRGB format over _UNORM; for example, RG in an sRGB slot
    // gives VK_FORMAT_R8G8_SRGB.
    switch (layout) {
        case PixelLayout::R:
            return srgb ? VK_FORMAT_R8_SRGB : VK_FORMAT_R8_UNORM;
        case PixelLayout::RG:
            return srgb ? VK_FORMAT_R8G8_SRGB : VK_FORMAT_R8G8_UNORM;
        case PixelLayout::RGB:
        case PixelLayout::RGBA:
            return srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        case PixelLayout::BGR:
        case PixelLayout::BGRA:
            return srgb ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
    }
    // Reached only when layout holds a value that none of the cases names.
    return VK_FORMAT_UNDEFINED;
}

/// An image's pixels, shared by all its uploads.
struct ImageRecord {
    resource::Pixels pixels;
    std::uint32_t width;
    std::uint32_t height;
    PixelLayout layout;
};

}  // namespace

// The converter is created on the first call, and that same converter is handed to every
// three-channel upload after it.
std::shared_ptr<const resource::PixelConverter> convert_double_channel_to_triple_channel() {
    static const std::shared_ptr<const resource::PixelConverter> converter =
        resource::expand_to_rgba(3);
    return converter;
}

error::Result<std::vector<std::shared_ptr<vk::ImageView>>> import_device_images(
    const std::shared_ptr<vk::Device>& device, const HelperResources& helper_resources,
    const Document& document, std::vector<ImageData> image_data, Tasks& tasks) {
    // One view per glTF image, each starting as the helper's empty image, so an image that no
    // material slot uses still has a view.
    std::vector<std::shared_ptr<vk::ImageView>> views(document.gltf.images.size(),
                                                      helper_resources.empty_image);
    std::vector<ImageRecord> records;
    records.reserve(image_data.size());
    for (ImageData& image : image_data) {
        // Each image's pixel vector is moved into shared ownership once, so every task made for
        // that image below shares the same bytes.
        records.push_back(
            {std::make_shared<const std::vector<std::uint8_t>>(std::move(image.pixels)),
             image.width, image.height, image.layout});
    }
    for (const tinygltf::Material& material : document.gltf.materials) {
        for (const MaterialSlot& slot : material_slots(material)) {
            if (slot.texture < 0) {
                continue;
            }
            // An image used by several slots gets its own Vulkan image and task for each slot;
            // views keeps the one made for the slot visited last.
            const auto source = static_cast<std::size_t>(
                document.gltf.textures[static_cast<std::size_t>(slot.texture)].source);
            const ImageRecord& record = records[source];
            // Zero sides are refused before any Vulkan image is made, since an image's extent
            // needs both sides non-zero.
            if (record.width == 0) {
                return error::Error::other(IMPORT_ERROR, "The image width must not be 0.");
            }
            if (record.height == 0) {
                return error::Error::other(IMPORT_ERROR, "The image height must not be 0.");
            }
            vk::ImageCreateInfo info;
            info.type = VK_IMAGE_TYPE_2D;
            info.format = texture_format(record.layout, slot.srgb);
            info.extent = {record.width, record.height, 1};
            // ⌊log2(max(width, height))⌋ + 1: the full chain.
            info.mip_levels =
                static_cast<std::uint32_t>(std::bit_width(std::max(record.width, record.height)));
            info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                         VK_IMAGE_USAGE_SAMPLED_BIT;
            info.resting_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            auto image = error::wrap(vk::Image::create(device, info));
            if (!image) {
                return image.take_error();
            }
            auto view = error::wrap(vk::ImageView::whole(std::move(image).value()));
            if (!view) {
                return view.take_error();
            }
            // The task takes its own copy of the view before views[source] takes the view by move;
            // with the order reversed, the task would get the moved-from view.
            const bool three_channels =
                record.layout == PixelLayout::RGB || record.layout == PixelLayout::BGR;
            tasks.emplace_back(resource::ImageWithMipmaps{
                record.pixels, *view,
                three_channels ? convert_double_channel_to_triple_channel() : nullptr});
            views[source] = std::move(view).value();
        }
    }
    return views;
}

}  // namespace brisolet::model::import
