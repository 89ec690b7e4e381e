// Upload tasks recorded into one command buffer, run on lavapipe and read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brisolet/model/resource.hpp"
#include "vulkan_test.hpp"

namespace brisolet {
namespace {

using model::resource::BufferFromBytes;
using model::resource::ExactSizeBytes;
using model::resource::ImageWithMipmaps;
using model::resource::InitializationTask;
using model::resource::MaterialUniform;
using model::resource::NodeUniform;
using model::resource::PixelConverter;
using model::resource::SimpleUninitializedResource;
using model::resource::ZeroBuffer;
using shaders::gltf_opaque_frag::ty::MaterialUBO;
using shaders::gltf_opaque_frag::ty::NodeUBO;

// Uploads are checked by recording tasks into the fixture's builder, submitting them, then
// downloading the destination and comparing bytes.
class UploadTest : public testing::VulkanTest {
  protected:
    // Device-only buffers always get both transfer usages: DST so tasks can write them and SRC so
    // download can read them back.
    std::shared_ptr<vk::Buffer> device_buffer(VkDeviceSize size, VkBufferUsageFlags usage = 0) {
        return make_buffer(
            size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            vk::MemoryUse::DeviceOnly, {family()});
    }

    // Textures are made with transfer source, transfer destination and sampled usage, which
    // blit-based mipmapping and download_level both rely on.
    std::shared_ptr<vk::ImageView> texture(VkFormat format, uint32_t width, uint32_t height,
                                           uint32_t levels) {
        return make_image_view(format, width, height, levels,
                               VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                   VK_IMAGE_USAGE_SAMPLED_BIT);
    }

    /// Records `tasks` in order, runs them and waits.
    void run(std::vector<InitializationTask> tasks) {
        // The int 7 is a marker: initialize_resource must hand it back unchanged beside the
        // recorded builder.
        SimpleUninitializedResource<int> resource{7, std::move(tasks)};
        auto initialized = std::move(resource).initialize_resource(device(), family(), builder());
        ASSERT_TRUE(initialized.ok()) << initialized.error().to_string();
        EXPECT_EQ(initialized->first, 7);
        submit_and_wait(std::move(initialized->second));
    }
};

// Copies an object's raw bytes, padding included, so a uniform's download can be compared with
// exactly what was put in.
template <typename T>
std::vector<uint8_t> bytes_of(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST_F(UploadTest, BufferTasksFillTheirWholeDestination) {
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const NodeUBO node = NodeUBO::new_(brisolet_math::Mat4::translation(1, 2, 3));
    const MaterialUBO material =
        MaterialUBO::new_(0.25f, true, false, true, false, true, {1, 0.5f, 0.25f, 1}, {0.5f, 0.75f},
                          0.5f, 0.125f, {1, 2, 3});
    // Each destination is sized to its data, so a passing comparison shows the task filled the
    // whole buffer and nothing less.
    auto bytes = device_buffer(data.size());
    auto zeros = device_buffer(64);
    auto node_buffer = device_buffer(sizeof(NodeUBO));
    auto material_buffer = device_buffer(sizeof(MaterialUBO));

    std::vector<InitializationTask> tasks;
    tasks.emplace_back(BufferFromBytes{data, bytes});
    // Written twice in one command buffer: the zeros must land after the first copy.
    tasks.emplace_back(BufferFromBytes{std::vector<uint8_t>(64, 0xAB), zeros});
    // This task writes the same 64 bytes after the 0xAB fill. The download below reads all zeros
    // only if the two writes stay in recording order with a barrier between them.
    tasks.emplace_back(ZeroBuffer{64, zeros});
    tasks.emplace_back(NodeUniform{node, node_buffer});
    tasks.emplace_back(MaterialUniform{material, material_buffer});
    // The tags of the zero-buffer task and the material-uniform task are pinned to 1 and 5.
    EXPECT_EQ(tasks[2].tag(), 1u);
    EXPECT_EQ(tasks[4].tag(), 5u);
    run(std::move(tasks));

    EXPECT_EQ(download(bytes), data);
    EXPECT_EQ(download(zeros), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(download(node_buffer), bytes_of(node));
    EXPECT_EQ(download(material_buffer), bytes_of(material));
    // The material uniform is 92 bytes, so sizeof(MaterialUBO) and the device buffer must agree on
    // that size.
    EXPECT_EQ(material_buffer->size(), 92u);
}

/// Bilinear sample of an RGBA8 level at (x, y) in texel units, texel centres at i + 0.5, edges
/// clamped: what a linear blit computes for each destination texel centre.
std::array<float, 4> sample(const std::vector<float>& level, int width, int height, float x,
                            float y) {
    // Indices outside the level are clamped to the nearest edge texel, which is the clamp-to-edge
    // result a linear blit gives at borders.
    const auto texel = [&](int i, int j, int c) {
        i = std::clamp(i, 0, width - 1);
        j = std::clamp(j, 0, height - 1);
        return level[(static_cast<std::size_t>(j) * width + i) * 4 + c];
    };
    // Texel centres sit at i + 0.5, so the half is removed before taking the floor. For example, x
    // = 1.25 gives fx = 0.75, i0 = 0 and tx = 0.75, which weights texel 0 by a quarter and texel 1
    // by three quarters.
    const float fx = x - 0.5f, fy = y - 0.5f;
    const int i0 = static_cast<int>(std::floor(fx)), j0 = static_cast<int>(std::floor(fy));
    const float tx = fx - i0, ty = fy - j0;
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        // Standard bilinear weights: each of the four neighbours is scaled by its distance on the
        // far side, and the weights sum to 1.
        out[c] = texel(i0, j0, c) * (1 - tx) * (1 - ty) + texel(i0 + 1, j0, c) * tx * (1 - ty) +
                 texel(i0, j0 + 1, c) * (1 - tx) * ty + texel(i0 + 1, j0 + 1, c) * tx * ty;
    }
    return out;
}

struct MipCase {
    uint32_t width, height, levels;
};

// Parameterised over image sizes, including odd sizes and a one-texel-high image, so each level's
// halving and clamping to 1 are exercised.
class MipmapTest : public UploadTest, public ::testing::WithParamInterface<MipCase> {};

TEST_P(MipmapTest, EveryLevelIsFilteredFromTheLevelAbove) {
    const MipCase c = GetParam();
    // The pixel bytes follow a deterministic pattern that makes neighbouring texels differ, so a
    // wrong filter or a wrong source level changes the result.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    auto view = texture(VK_FORMAT_R8G8B8A8_UNORM, c.width, c.height, c.levels);
    std::vector<InitializationTask> tasks;
    tasks.emplace_back(
        ImageWithMipmaps{std::make_shared<const std::vector<uint8_t>>(pixels), view, nullptr});
    run(std::move(tasks));

    // Level 0 must come back byte for byte as uploaded; only the levels below it are filtered.
    ASSERT_EQ(download_level(view, 0), pixels);
    // The expected chain is computed level by level from the level the GPU produced above, as the
    // blits do; comparing against a chain computed from level 0 would hide a blit from level 0.
    std::vector<uint8_t> above = pixels;
    for (uint32_t level = 1; level < c.levels; ++level) {
        // Sizes halve per level and never drop below 1. For 5x3, level 1 is 2x1 and level 2 is
        // 1x1.
        const int sw = std::max(1u, c.width >> (level - 1)),
                  sh = std::max(1u, c.height >> (level - 1));
        const int dw = std::max(1u, c.width >> level), dh = std::max(1u, c.height >> level);
        const std::vector<float> source(above.begin(), above.end());
        const auto actual = download_level(view, level);
        ASSERT_EQ(actual.size(), static_cast<std::size_t>(dw * dh * 4)) << "level " << level;
        for (int j = 0; j < dh; ++j) {
            for (int i = 0; i < dw; ++i) {
                // A destination centre is mapped into source texel units. For 5x3 to 2x1, texel 0
                // maps to x = 0.5 * 5 / 2 = 1.25 and y = 0.5 * 3 / 1 = 1.5.
                const float x = (i + 0.5f) * sw / dw, y = (j + 0.5f) * sh / dh;
                const auto expected = sample(source, sw, sh, x, y);
                for (int ch = 0; ch < 4; ++ch) {
                    // The tolerance allows one step of 8-bit rounding between the GPU's result and
                    // the float expectation.
                    EXPECT_NEAR(actual[(static_cast<std::size_t>(j) * dw + i) * 4 + ch],
                                expected[ch], 1.01f)
                        << "level " << level << " texel (" << i << ", " << j << ") channel " << ch;
                }
            }
        }
        // The next level is predicted from what the GPU actually produced, not from the float
        // expectation.
        above = actual;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MipmapTest,
                         ::testing::Values(MipCase{4, 4, 3}, MipCase{4, 1, 3}, MipCase{5, 3, 3},
                                           MipCase{1, 1, 1}),
                         [](const auto& info) {
                             // Test names are built from the size alone, so two cases of equal
                             // size but different level counts would clash.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

/// Announces `announced` bytes and produces `produced` bytes of 0x11.
class ShortBytes final : public ExactSizeBytes {
  public:
    // len announces more bytes than fill may deliver, which is how a short producer is simulated.
    ShortBytes(std::size_t announced, std::size_t produced)
        : announced_(announced), produced_(produced) {}
    std::size_t len() const override { return announced_; }
    std::size_t fill(std::span<uint8_t> out) override {
        // At most `produced` bytes are written and the count is returned. The upload must zero
        // whatever remains of the announced length.
        const std::size_t n = std::min(out.size(), produced_);
        std::fill_n(out.begin(), n, uint8_t{0x11});
        return n;
    }

  private:
    std::size_t announced_, produced_;
};
class ShortConverter final : public PixelConverter {
  public:
    std::unique_ptr<ExactSizeBytes> convert(std::span<const uint8_t>) const override {
        // Announces 4 bytes but fills only 2, whatever the input.
        return std::make_unique<ShortBytes>(4, 2);
    }
};

TEST_F(UploadTest, ConvertersDecideTheUploadedBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> pixels;
        std::shared_ptr<const PixelConverter> converter;
        uint32_t width;
        std::vector<uint8_t> expected;
    };
    // Each converter sets both the length and the content of the upload. With 3 channels, 7 input
    // bytes give two whole pixels and the seventh byte is dropped. One and two channels are padded
    // with zeros, and alpha becomes 255. The short converter's two missing bytes arrive as zeros.
    const std::vector<Case> cases{
        {"three channels widened",
         {1, 2, 3, 4, 5, 6},
         model::resource::expand_to_rgba(3),
         2,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"incomplete pixel dropped",
         {1, 2, 3, 4, 5, 6, 7},
         model::resource::expand_to_rgba(3),
         2,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"one channel widened",
         {9, 8},
         model::resource::expand_to_rgba(1),
         2,
         {9, 0, 0, 255, 8, 0, 0, 255}},
        {"two channels widened", {9, 8}, model::resource::expand_to_rgba(2), 1, {9, 8, 0, 255}},
        {"missing bytes are zero", {1}, std::make_shared<ShortConverter>(), 1, {0x11, 0x11, 0, 0}},
    };
    for (const auto& c : cases) {
        // Each case gets its own single-row texture, width pixels wide, so the expected bytes are
        // width times 4.
        auto view = texture(VK_FORMAT_R8G8B8A8_UNORM, c.width, 1, 1);
        std::vector<InitializationTask> tasks;
        tasks.emplace_back(model::resource::Image{
            std::make_shared<const std::vector<uint8_t>>(c.pixels), view, c.converter});
        run(std::move(tasks));
        EXPECT_EQ(download_level(view, 0), c.expected) << c.name;
    }
}

/// Counts how often it is asked to convert.
class SpyConverter final : public PixelConverter {
  public:
    explicit SpyConverter(int* calls) : calls_(calls) {}
    std::unique_ptr<ExactSizeBytes> convert(std::span<const uint8_t>) const override {
        // Counts through the caller's pointer, so the test can tell whether this task was ever
        // reached.
        ++*calls_;
        return std::make_unique<ShortBytes>(4, 4);
    }

  private:
    int* calls_;
};

// The second task fails, so recording must return that error and never touch the third task's
// converter.
TEST_F(UploadTest, RecordingStopsAtTheFirstFailingTask) {
    int third_task_ran = 0;
    auto good = device_buffer(4);
    // No TRANSFER_DST usage: the copy into it is refused.
    auto refused = make_buffer(4, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vk::MemoryUse::DeviceOnly);
    std::vector<InitializationTask> tasks;
    tasks.emplace_back(BufferFromBytes{{1, 2, 3, 4}, good});
    tasks.emplace_back(BufferFromBytes{{1, 2, 3, 4}, refused});
    tasks.emplace_back(model::resource::Image{std::make_shared<const std::vector<uint8_t>>(4, 0),
                                              texture(VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1),
                                              std::make_shared<SpyConverter>(&third_task_ran)});
    SimpleUninitializedResource<int> resource{1, std::move(tasks)};
    auto result = std::move(resource).initialize_resource(device(), family(), builder());
    ASSERT_FALSE(result.ok());
    // The error keeps its kind and a message naming the missing usage, and carries a non-empty
    // backtrace.
    EXPECT_EQ(result.error().kind(), "brisolet::vk::Error");
    EXPECT_NE(result.error().message().find("TRANSFER_DST"), std::string::npos)
        << result.error().message();
    EXPECT_FALSE(result.error().backtrace().empty());
    // Zero calls shows recording stopped at the failure instead of carrying on to the later tasks.
    EXPECT_EQ(third_task_ran, 0);
}

TEST_F(UploadTest, RefusesBytesThatDoNotMatchTheDestination) {
    struct Case {
        const char* name;
        InitializationTask task;
    };
    std::vector<Case> cases;
    // Each case gives one task whose byte count does not match its destination: 8 bytes for a
    // 4-byte buffer, 12 bytes for a 2x2 RGBA8 image that needs 16, and no bytes for a 4-byte
    // buffer. Each must fail at initialization.
    cases.push_back(
        {"more bytes than the buffer",
         InitializationTask(BufferFromBytes{std::vector<uint8_t>(8, 1), device_buffer(4)})});
    cases.push_back({"image bytes short of the extent",
                     InitializationTask(model::resource::Image{
                         std::make_shared<const std::vector<uint8_t>>(12, 0),
                         texture(VK_FORMAT_R8G8B8A8_UNORM, 2, 2, 1), nullptr})});
    cases.push_back({"no bytes at all", InitializationTask(BufferFromBytes{{}, device_buffer(4)})});
    for (auto& c : cases) {
        std::vector<InitializationTask> tasks;
        tasks.push_back(std::move(c.task));
        SimpleUninitializedResource<int> resource{0, std::move(tasks)};
        EXPECT_FALSE(std::move(resource).initialize_resource(device(), family(), builder()).ok())
            << c.name;
    }
}

TEST_F(UploadTest, MapResourceAppliesItsFunctionAfterTheInnerTasks) {
    auto buffer = device_buffer(4);
    std::vector<InitializationTask> tasks;
    tasks.emplace_back(BufferFromBytes{{4, 3, 2, 1}, buffer});
    // The map wraps an inner resource and a function from its value type to a new one. It changes
    // only the value and still records the inner tasks.
    model::resource::MapUninitializedResource<SimpleUninitializedResource<int>,
                                              std::function<std::string(int)>>
        mapped{SimpleUninitializedResource<int>{41, std::move(tasks)},
               [](int v) { return std::to_string(v + 1); }};
    // Checked at compile time: the mapped wrapper itself satisfies the UninitializedResource
    // concept.
    static_assert(model::resource::UninitializedResource<decltype(mapped)>);
    auto result = std::move(mapped).initialize_resource(device(), family(), builder());
    ASSERT_TRUE(result.ok());
    // The inner value 41 passes through the function, which adds 1 and formats it as "42".
    EXPECT_EQ(result->first, "42");
    submit_and_wait(std::move(result->second));
    // The inner upload is carried out by the mapped resource's builder.
    EXPECT_EQ(download(buffer), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST_F(UploadTest, SmallFormatsAreWidenedWhereTheyCannotBeBlitted) {
    for (VkFormat format :
         {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SRGB, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SRGB,
          VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM}) {
        // For each format, choose_mipmap_format must return one this device can blit both ways and
        // filter linearly, widening the format where the original lacks those features.
        const auto chosen = model::resource::choose_mipmap_format(*device(), format);
        const VkFormatFeatureFlags features = device()->optimal_tiling_features(chosen.format);
        EXPECT_TRUE(features & VK_FORMAT_FEATURE_BLIT_SRC_BIT) << format;
        EXPECT_TRUE(features & VK_FORMAT_FEATURE_BLIT_DST_BIT) << format;
        EXPECT_TRUE(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) << format;
        // A converter is present exactly when the chosen format differs from the requested one.
        EXPECT_EQ(chosen.format == format, chosen.converter == nullptr) << format;
    }
}

using UploadDeathTest = UploadTest;

TEST_F(UploadDeathTest, MipmapsOfAnImageThatIsNot2dStopBeforeAnyViewIsMade) {
    // The threadsafe style re-runs the test binary for the death statement, so the child process
    // makes its own device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Builds a 1D image of 4 texels with 3 mip levels and a matching 1D view, then asks for
    // mipmaps of it. Mipmap generation must stop with its own message.
    const auto mipmaps_of_1d = [&] {
        vk::ImageCreateInfo info;
        info.type = VK_IMAGE_TYPE_1D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {4, 1, 1};
        info.mip_levels = 3;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                     VK_IMAGE_USAGE_SAMPLED_BIT;
        vk::ImageViewCreateInfo whole;
        whole.type = VK_IMAGE_VIEW_TYPE_1D;
        // Both creations are forced with expect, so a failure to make the image or view would end
        // the process with a different message.
        auto view = vk::ImageView::create(vk::Image::create(device(), info).expect(), whole);
        std::vector<InitializationTask> tasks;
        tasks.emplace_back(ImageWithMipmaps{std::make_shared<const std::vector<uint8_t>>(16, 0),
                                            std::move(view).expect(), nullptr});
        (void)SimpleUninitializedResource<int>{0, std::move(tasks)}.initialize_resource(
            device(), family(), builder());
    };
    // Anchored: a 2D view of the 1D image, which Vulkan does not allow, would be reported first.
    EXPECT_EXIT(mipmaps_of_1d(), ::testing::ExitedWithCode(1),
                "^Texture mipmap generation is not implemented for non-2d textures\\.\n$");
}

}  // namespace
}  // namespace brisolet
