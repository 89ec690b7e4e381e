// The renderer's pure start-up choices, and the order of the builder's steps.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "brisolet/brisolet.hpp"
#include "brisolet/setup_choices.hpp"
#include "brisolet/swapchain.hpp"

namespace brisolet {
namespace {

// The host's own medium data types; never made, only named.
class HostData : public MediumData {};
// A second data type, named only so that a callback typed for it can be shown to be refused.
class OtherHostData : public MediumData {};

// A builder exists only for a medium data type.
template <typename Data>
concept BuilderFor = requires {
    typename BrisoletBuilder<Data>;
};
// The requirement on `typename BrisoletBuilder<Data>` fails when the template's constraint rejects
// the argument, so only a type derived from MediumData yields a builder.
static_assert(BuilderFor<HostData> && !BuilderFor<int> && !BuilderFor<std::string>);

// A step is offered only on the builder of its stage.
template <typename B>
concept CanInitializeOpenXr = requires(B b) {
    // Each concept calls the step on an rvalue of B, so it holds only if the step exists and can
    // consume a moved builder.
    std::move(b).initialize_openxr();
};
template <typename B>
concept CanInitializeVulkan = requires(B b) {
    std::move(b).initialize_vulkan();
};
template <typename B>
concept CanAddWindow = requires(B b) {
    std::move(b).add_medium_window(WindowAttributes{}, std::unique_ptr<HostData>{});
};
template <typename B>
concept CanFinishWindows = requires(B b) {
    std::move(b).finish_adding_mediums_window();
};
template <typename B>
concept CanAddHeadset = requires(B b) {
    std::move(b).add_medium_stereo_hmd(std::unique_ptr<HostData>{});
};
template <typename B>
concept CanBuild = requires(B b) {
    std::move(b).build();
};

using Fresh = BrisoletBuilder<HostData>;
using WithOpenXr = BrisoletBuilder<HostData, True, False, False, False>;
using WithVulkan = BrisoletBuilder<HostData, True, True, False, False>;
using WithWindows = BrisoletBuilder<HostData, True, True, True, False>;
using WithHeadset = BrisoletBuilder<HostData, True, True, True, True>;

// A fresh builder offers only the OpenXR step; each True in the aliases above marks one more
// finished stage, in the order OpenXR, Vulkan, windows, headset.
static_assert(CanInitializeOpenXr<Fresh> && !CanInitializeVulkan<Fresh> && !CanAddWindow<Fresh> &&
              !CanFinishWindows<Fresh> && !CanAddHeadset<Fresh> && !CanBuild<Fresh>);
// Once OpenXR is up, only Vulkan may follow; windows and building stay closed.
static_assert(!CanInitializeOpenXr<WithOpenXr> && CanInitializeVulkan<WithOpenXr> &&
              !CanAddWindow<WithOpenXr> && !CanBuild<WithOpenXr>);
// After Vulkan a window may be added, or the window stage closed without one, but a headset must
// wait.
static_assert(!CanInitializeVulkan<WithVulkan> && CanAddWindow<WithVulkan> &&
              CanFinishWindows<WithVulkan> && !CanAddHeadset<WithVulkan> && !CanBuild<WithVulkan>);
// Once the window stage is closed, only the headset step remains.
static_assert(!CanAddWindow<WithWindows> && !CanFinishWindows<WithWindows> &&
              CanAddHeadset<WithWindows> && !CanBuild<WithWindows>);
// Building is offered only when every stage is done, and the headset cannot be added twice.
static_assert(!CanAddHeadset<WithHeadset> && CanBuild<WithHeadset>);

// The callbacks receive the medium data as the host's own type, and only as that type.
template <typename Data>
using WindowCallbackOf = void (*)(const std::shared_ptr<WindowSurface>&, Data&);
// Same shape as the window callback: the host's data comes last, as a reference to its own type.
template <typename Data>
using HmdCallbackOf = void (*)(XrInstance, XrSession, std::span<const XrEventDataBuffer>, Data&);
template <typename B, typename Callback>
concept TakesWindowCallback = requires(B b, Callback callback) {
    std::move(b).add_medium_window(WindowAttributes{}, std::unique_ptr<HostData>{}, callback);
};
template <typename B, typename Callback>
concept TakesHmdCallback = requires(B b, Callback callback) {
    std::move(b).add_medium_stereo_hmd(std::unique_ptr<HostData>{}, callback);
};
// A callback written for OtherHostData does not fit a HostData builder, so the data is never
// handed over as a type other than the host's.
static_assert(TakesWindowCallback<WithVulkan, WindowCallbackOf<HostData>> &&
              !TakesWindowCallback<WithVulkan, WindowCallbackOf<OtherHostData>>);
static_assert(TakesHmdCallback<WithWindows, HmdCallbackOf<HostData>> &&
              !TakesHmdCallback<WithWindows, HmdCallbackOf<OtherHostData>>);

// From these numbers, major sits at bit 22, minor at bit 12 and patch in the low bits: {1, 2, 131}
// gives 4194304 + 8192 + 131 = 4202627 in both packings. Excess bits are cut: {1025, 1024, 4096}
// keeps only major 1, and the OpenXR packing keeps 0x345 of patch 0x12345.
TEST(VersionTest, PacksTenBitsOfMajorAndComparesMajorAndMinorOnly) {
    EXPECT_EQ(into_raw_u32({0, 1, 0}), 4096u);
    EXPECT_EQ(into_raw_u32_xr({0, 1, 0}), 4096u);
    EXPECT_EQ(into_raw_u32({1, 2, 131}), (1u << 22) + (2u << 12) + 131u);
    EXPECT_EQ(into_raw_u32_xr({1, 2, 131}), 4202627u);
    EXPECT_EQ(into_raw_u32({1025, 1024, 4096}), 1u << 22);
    EXPECT_EQ(into_raw_u32_xr({1, 0, 0x12345}), (1u << 22) + 0x345u);

    struct Case {
        Version device, lowest, highest;
        bool accepted;
    };
    // The patch is ignored at both ends of the range, while a higher minor or any other major is
    // refused even where the highest minor is 1023.
    const Case cases[] = {
        {{1, 1, 126}, {1, 0, 0}, {1, 2, 0}, true},
        {{1, 2, 131}, {1, 0, 0}, {1, 2, 0}, true},  // a patch above the runtime's highest
        {{1, 3, 0}, {1, 0, 0}, {1, 2, 0}, false},
        {{1, 0, 0}, {1, 1, 0}, {1, 3, 0}, false},
        {{1, 1, 0}, {1, 1, 5}, {1, 3, 0}, true},  // a patch below the runtime's lowest
        {{2, 0, 0}, {1, 0, 0}, {1, 1023, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_in_range(into_raw_u32(c.device), into_raw_u32(c.lowest),
                                   into_raw_u32(c.highest)),
                  c.accepted)
            << c.device.major << "." << c.device.minor << "." << c.device.patch;
    }
}

// Space, tab, newline, form feed and carriage return separate names, and runs of them give no
// empty names; a vertical tab stays inside a name.
TEST(ExtensionNamesTest, SplitAtAsciiWhiteSpaceButNotVerticalTab) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(split_extension_names("VK_A  VK_B\n"), (Names{"VK_A", "VK_B"}));
    EXPECT_EQ(split_extension_names(""), Names{});
    EXPECT_EQ(split_extension_names(" \t\n\f\r"), Names{});
    EXPECT_EQ(split_extension_names("\tVK_A\rVK_B\fVK_C"), (Names{"VK_A", "VK_B", "VK_C"}));
    EXPECT_EQ(split_extension_names("VK_A\vVK_B"), (Names{"VK_A\vVK_B"}));
}

// Every other field stays zero; only flags and queue count matter to the choice.
VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t queues) {
    VkQueueFamilyProperties properties{};
    properties.queueFlags = flags;
    properties.queueCount = queues;
    return properties;
}

// Rules read from the cases: more queues win and ties keep the lower index; graphics needs
// presentation; transfer prefers a family without graphics and then without compute; compute
// prefers one without graphics. In "transfer prefers no compute", transfer takes family 2 with 1
// queue, compute takes family 1 with 8, and graphics keeps family 0 with 16.
TEST(QueueFamilyTest, EachRoleTakesTheStrictlyBestFamilyInOrder) {
    constexpr VkQueueFlags all =
        VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    constexpr VkQueueFlags transfer = VK_QUEUE_TRANSFER_BIT;
    constexpr VkQueueFlags compute = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    struct Case {
        const char* name;
        std::vector<VkQueueFamilyProperties> families;
        std::vector<bool> presents;
        uint32_t graphics, transfer, compute;
    };
    const Case cases[] = {
        {"more queues win", {family(all, 1), family(all, 16)}, {true, true}, 1, 1, 1},
        {"ties keep the first", {family(all, 4), family(all, 4)}, {true, true}, 0, 0, 0},
        {"graphics needs presentation", {family(all, 16), family(all, 1)}, {false, true}, 1, 0, 0},
        {"transfer-only beats graphics",
         {family(all, 16), family(transfer, 2)},
         {true, true},
         0,
         1,
         0},
        {"transfer prefers no compute",
         {family(all, 16), family(compute, 8), family(transfer, 1)},
         {true, true, true},
         0,
         2,
         1},
        {"one family serves all", {family(all, 1)}, {true}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto choice = choose_queue_families(c.families, c.presents);
        // An empty message means every role found a family.
        EXPECT_EQ(choice.missing, "") << c.name;
        EXPECT_EQ(choice.graphics, c.graphics) << c.name;
        EXPECT_EQ(choice.transfer, c.transfer) << c.name;
        EXPECT_EQ(choice.compute, c.compute) << c.name;
    }
}

// Roles are checked in the order graphics, transfer, compute, and only the first one missing is
// reported.
TEST(QueueFamilyTest, AMissingRoleNamesTheFirstOneMissing) {
    const std::vector<VkQueueFamilyProperties> graphics_only{family(VK_QUEUE_GRAPHICS_BIT, 1)};
    // Without presentation the single family cannot serve graphics, so graphics is reported even
    // though transfer is missing too.
    EXPECT_EQ(choose_queue_families(graphics_only, {false}).missing,
              "Could not find a suitable graphics queue family.");
    // With presentation, graphics is found and the family's lack of a transfer bit is reported
    // next.
    EXPECT_EQ(choose_queue_families(graphics_only, {true}).missing,
              "Could not find a suitable transfer queue family.");
    const std::vector<VkQueueFamilyProperties> no_compute{
        family(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT, 1)};
    EXPECT_EQ(choose_queue_families(no_compute, {true}).missing,
              "Could not find a suitable compute queue family.");
}

// B8G8R8A8_SRGB is taken wherever it is offered, then R8G8B8A8_SRGB, then B8G8R8_SRGB. Among only
// the two non-sRGB formats shown, B8G8R8A8_UNORM is chosen.
TEST(SurfaceChoiceTest, WindowFormatPrefersTheHeadsetsThenTheRankedOrder) {
    const auto format = [](VkFormat f) {
        return VkSurfaceFormatKHR{f, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    };
    struct Case {
        std::vector<VkSurfaceFormatKHR> offered;
        VkFormat chosen;
    };
    const Case cases[] = {
        // The headset's format wins even where an R8G8B8A8 sRGB format ranks first.
        {{format(VK_FORMAT_R8G8B8A8_SRGB), format(VK_FORMAT_B8G8R8A8_SRGB)},
         VK_FORMAT_B8G8R8A8_SRGB},
        {{format(VK_FORMAT_B8G8R8A8_UNORM), format(VK_FORMAT_B8G8R8A8_SRGB)},
         VK_FORMAT_B8G8R8A8_SRGB},
        {{format(VK_FORMAT_B8G8R8A8_UNORM), format(VK_FORMAT_R8G8B8A8_SRGB)},
         VK_FORMAT_R8G8B8A8_SRGB},
        {{format(VK_FORMAT_B8G8R8A8_UNORM), format(VK_FORMAT_B8G8R8_SRGB)}, VK_FORMAT_B8G8R8_SRGB},
        {{format(VK_FORMAT_B8G8R8A8_UNORM), format(VK_FORMAT_A2B10G10R10_UNORM_PACK32)},
         VK_FORMAT_B8G8R8A8_UNORM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(swapchain::choose_surface_format(c.offered).format, c.chosen)
            << vk::format_name(c.chosen);
    }
    // The comparator on its own, apart from the chooser: these two calls fix its answer for
    // R8G8B8_SRGB against each of the two top sRGB formats.
    EXPECT_FALSE(swapchain::swapchain_format_compare(format(VK_FORMAT_R8G8B8_SRGB),
                                                     format(VK_FORMAT_R8G8B8A8_SRGB)));
    EXPECT_TRUE(swapchain::swapchain_format_compare(format(VK_FORMAT_R8G8B8_SRGB),
                                                    format(VK_FORMAT_B8G8R8A8_SRGB)));
}

TEST(SurfaceChoiceTest, PresentModeAlphaUsageAndExtent) {
    // Whatever the surface's order: IMMEDIATE, else MAILBOX, else FIFO.
    struct ModeCase {
        std::vector<VkPresentModeKHR> offered;
        VkPresentModeKHR chosen;
    };
    // The offered order never matters; only which modes are present does.
    const ModeCase mode_cases[] = {
        // Xvfb's order.
        {{VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
          VK_PRESENT_MODE_FIFO_RELAXED_KHR},
         VK_PRESENT_MODE_IMMEDIATE_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR},
         VK_PRESENT_MODE_IMMEDIATE_KHR},
        // A Wayland compositor's.
        {{VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR},
        // FIFO_RELAXED still waits for the refresh when the frames keep up.
        {{VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const ModeCase& c : mode_cases) {
        EXPECT_EQ(swapchain::choose_present_mode(c.offered), c.chosen)
            << "offered " << ::testing::PrintToString(c.offered);
    }

    // Post-multiplied is chosen over inherit, and opaque over pre-multiplied.
    EXPECT_EQ(swapchain::choose_composite_alpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR |
                                                VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR);
    EXPECT_EQ(swapchain::choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR |
                                                VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);

    // An sRGB format without storage support: the surface's storage usage is dropped, and a
    // transient attachment is never asked for.
    const VkImageUsageFlags surface_usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT |
        VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
    // No storage-image feature, so the surface's storage bit cannot be kept.
    const VkFormatFeatureFlags features =
        VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    // Transfer, sampled, colour and input attachment bits survive; storage goes for want of its
    // feature and transient is dropped although the surface offers it.
    EXPECT_EQ(swapchain::window_image_usage(surface_usage, features),
              VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                  VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT);
    // Colour attachment is asked for but the format lacks that feature, so no usage remains.
    EXPECT_EQ(swapchain::window_image_usage(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT),
              0u);

    // A set currentExtent is used as it is and the requested 1280 × 720 is ignored.
    VkSurfaceCapabilitiesKHR capabilities{};
    capabilities.currentExtent = {800, 600};
    EXPECT_EQ(swapchain::choose_extent(capabilities, {1280, 720}).width, 800u);
    EXPECT_EQ(swapchain::choose_extent(capabilities, {1280, 720}).height, 600u);
    // 0xFFFFFFFF in both fields means the surface lets the swapchain choose, so the requested size
    // is used instead.
    capabilities.currentExtent = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(swapchain::choose_extent(capabilities, {1280, 720}).width, 1280u);
    EXPECT_EQ(swapchain::choose_extent(capabilities, {1280, 720}).height, 720u);
}

TEST(SurfaceChoiceTest, OpenXrUsageOfEachVulkanUsage) {
    struct Case {
        VkImageUsageFlags vulkan;
        XrSwapchainUsageFlags openxr;
    };
    // Each of the six Vulkan bits maps to its own OpenXR bit, transient and input attachment map
    // to none, and combinations map bit by bit, so 0xFF gives all six as 0x3F.
    const Case cases[] = {
        {VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0x01},
        {VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0x02},
        {VK_IMAGE_USAGE_STORAGE_BIT, 0x04},
        {VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0x08},
        {VK_IMAGE_USAGE_TRANSFER_DST_BIT, 0x10},
        {VK_IMAGE_USAGE_SAMPLED_BIT, 0x20},
        {VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT, 0},
        {VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0x21},
        {0xFF, 0x3F},
    };
    for (const Case& c : cases) {
        // The Vulkan mask is printed so that a failure names the row.
        EXPECT_EQ(swapchain::xr_from_vk_usage(c.vulkan), c.openxr) << c.vulkan;
    }
}

}  // namespace
}  // namespace brisolet
