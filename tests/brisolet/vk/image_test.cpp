/*
 * Tests that images and image views whose sizes or subresource ranges the device cannot hold are
 * refused with fixed messages, while the largest allowed image is still made.
 */
#include <gtest/gtest.h>

#include <bit>

#include "brisolet/vk/image.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class ImageTest : public testing::VulkanTest {};
using ImageViewTest = ImageTest;

// A texture's size comes from a Vorn's image file; Vulkan leaves a create info beyond the device's
// limits undefined, so the layer refuses it instead of passing it on.
TEST_F(ImageTest, ImagesBeyondTheDevicesLimitsAreRefused) {
    const VkPhysicalDeviceLimits& limits = device()->limits();
    // One past the widest 2D image the device reports.
    const uint32_t too_wide = limits.maxImageDimension2D + 1;
    const struct {
        const char* what;
        VkExtent3D extent;
        uint32_t levels;
        uint32_t layers;
    } cases[] = {
        {"no width", {0, 4, 1}, 1, 1},
        {"no height", {4, 0, 1}, 1, 1},
        {"wider than the device allows", {too_wide, 1, 1}, 1, 1},
        {"taller than the device allows", {1, too_wide, 1}, 1, 1},
        {"more levels than the chain has", {4, 4, 1}, 4, 1},
        {"more layers than the device allows", {4, 4, 1}, 1, limits.maxImageArrayLayers + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vk::ImageCreateInfo info;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = c.extent;
        info.mip_levels = c.levels;
        info.array_layers = c.layers;
        info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        auto image = vk::Image::create(device(), info);
        // Each case must be refused, always with the same message.
        EXPECT_FALSE(image.ok());
        if (!image.ok()) {
            EXPECT_EQ(image.error().to_string(),
                      "create_image: the device cannot make an image of this size");
        }
    }
    vk::ImageCreateInfo largest;
    largest.format = VK_FORMAT_R8_UNORM;
    largest.extent = {limits.maxImageDimension2D, 1, 1};
    // bit_width gives the full chain length; e.g. a limit of 16384 = 2^14 gives 15 levels, down to
    // 1×1.
    largest.mip_levels = static_cast<uint32_t>(std::bit_width(limits.maxImageDimension2D));
    largest.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    EXPECT_TRUE(vk::Image::create(device(), largest).ok());
}

TEST_F(ImageViewTest, TakesRangesOnlyInsideTheImage) {
    // A 4×4 image with 3 mip levels and one layer.
    const auto image =
        make_image_view(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, 3, VK_IMAGE_USAGE_SAMPLED_BIT)->image();
    const struct {
        uint32_t level;
        uint32_t levels;
        uint32_t layer;
        uint32_t layers;
        bool fits;
    } cases[] = {
        {0, 3, 0, 1, true},
        {2, 1, 0, 1, true},
        {1, 3, 0, 1, false},
        {0, 1, 1, 1, false},
        // Added to the base, these counts wrap around to a number below the image's.
        {1, VK_REMAINING_MIP_LEVELS, 0, 1, false},
        {0, 1, 1, VK_REMAINING_ARRAY_LAYERS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "levels " << c.level << "+" << c.levels << ", layers "
                                          << c.layer << "+" << c.layers);
        vk::ImageViewCreateInfo info;
        info.range = VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, c.level, c.levels, c.layer,
                                             c.layers};
        auto view = vk::ImageView::create(image, info);
        // Ranges inside the image must make a view; the others must fail with exactly this
        // message.
        EXPECT_EQ(view.ok(), c.fits);
        if (!c.fits && !view.ok()) {
            EXPECT_EQ(view.error().to_string(),
                      "create_image_view: the range lies outside the image");
        }
    }
}

}  // namespace
}  // namespace brisolet
