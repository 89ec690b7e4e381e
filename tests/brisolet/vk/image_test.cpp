#include <gtest/gtest.h>

#include "brisolet/vk/image.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

class ImageViewTest : public testing::VulkanTest {};

TEST_F(ImageViewTest, TakesRangesOnlyInsideTheImage) {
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
        EXPECT_EQ(view.ok(), c.fits);
        if (!c.fits && !view.ok()) {
            EXPECT_EQ(view.error().to_string(),
                      "create_image_view: the range lies outside the image");
        }
    }
}

}  // namespace
}  // namespace brisolet
