/*
 * Records the GPU uploads that initialize a model's buffers and images into a command buffer.
 * InitializationTask::initialize dispatches on the task variant. Byte blobs and single records go
 * through a host-visible staging buffer and a whole-buffer copy, and zero buffers go through a
 * zero-filled staging buffer. Images have their staged pixels copied into level 0, and
 * ImageWithMipmaps then blits each further level from the one above it. choose_mipmap_format keeps
 * a format that can be blitted and linearly filtered, and otherwise may pick RGBA8 with a
 * converter that staging_pixels applies while filling the staging buffer.
 */
#include "brisolet/model/resource.hpp"

#include <algorithm>
#include <cstring>

#include "fatal/stop.hpp"

namespace brisolet::model::resource {

namespace {

using error::Error;
template <typename T>
using Result = error::Result<T>;

// Widens tightly packed pixels of channels_ bytes each into RGBA8, with absent green and blue set
// to 0 and alpha always 255. channels_ must be nonzero because len and fill divide by it. A
// trailing partial pixel is dropped: 7 bytes at 2 channels give 3 pixels and len 12.
class RgbaWidening final : public ExactSizeBytes {
  public:
    RgbaWidening(std::span<const uint8_t> pixels, uint32_t channels)
        : pixels_(pixels), channels_(channels) {}
    std::size_t len() const override { return pixels_.size() / channels_ * 4; }
    std::size_t fill(std::span<uint8_t> out) override {
        // Only whole pixels that fit both the input and the output are written; a 10-byte output
        // takes 2 pixels and returns 8, and the caller handles the rest.
        const std::size_t count = std::min(pixels_.size() / channels_, out.size() / 4);
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* in = pixels_.data() + i * channels_;
            uint8_t* o = out.data() + i * 4;
            o[0] = in[0];
            // Input with more than three channels keeps only its first three, and any fourth byte
            // is replaced by opaque alpha.
            o[1] = channels_ > 1 ? in[1] : 0;
            o[2] = channels_ > 2 ? in[2] : 0;
            o[3] = 0xFF;
        }
        return count * 4;
    }

  private:
    std::span<const uint8_t> pixels_;
    uint32_t channels_;
};

/// A host-visible TRANSFER_SRC buffer holding `bytes`.
Result<std::shared_ptr<vk::Buffer>> staging_buffer(const std::shared_ptr<vk::Device>& device,
                                                   std::span<const std::byte> bytes) {
    return error::wrap(vk::Buffer::from_bytes(device, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, bytes));
}

/// A staging buffer with the pixels, through the converter when there is one. The converter's
/// announced length is what is uploaded: missing bytes are zero, surplus bytes are never read.
Result<std::shared_ptr<vk::Buffer>> staging_pixels(
    const std::shared_ptr<vk::Device>& device, const Pixels& pixels,
    const std::shared_ptr<const PixelConverter>& converter) {
    const std::span<const uint8_t> input =
        pixels ? std::span<const uint8_t>(*pixels) : std::span<const uint8_t>();
    if (!converter) {
        return staging_buffer(device, std::as_bytes(input));
    }
    auto bytes = converter->convert(input);
    // The size comes from the converter, not the input: a 4x4 two-channel image has 32 input bytes
    // and is staged as 64.
    const std::size_t len = bytes->len();
    auto buffer = error::wrap(vk::Buffer::create(
        device,
        vk::BufferCreateInfo{len, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::Upload, {}}));
    if (!buffer)
        return buffer;
    auto written = (*buffer)->write_with(0, len, [&](std::span<std::byte> out) {
        auto target = std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size());
        // The clamp keeps the zero fill's start inside the span even if fill reports more bytes
        // than the span holds.
        const std::size_t produced = std::min(bytes->fill(target), target.size());
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(produced), target.end(), uint8_t{0});
    });
    if (!written)
        return Error::wrap(written.take_error());
    return buffer;
}

Result<vk::CommandBufferBuilder> copy_into(vk::CommandBufferBuilder builder,
                                           const std::shared_ptr<vk::Buffer>& staging,
                                           const std::shared_ptr<vk::Buffer>& destination) {
    // A null destination is refused before anything is recorded into the builder.
    if (!destination) {
        return Error::wrap(vk::refuse("copy_buffer", "no destination buffer"));
    }
    if (auto r = builder.copy_buffer(vk::BufferSlice::whole(staging),
                                     vk::BufferSlice::whole(destination));
        !r) {
        return Error::wrap(r.take_error());
    }
    return builder;
}

template <typename Record>
Result<vk::CommandBufferBuilder> upload_record(const std::shared_ptr<vk::Device>& device,
                                               vk::CommandBufferBuilder builder,
                                               const Record& record,
                                               const std::shared_ptr<vk::Buffer>& destination) {
    // The record's own object bytes, exactly sizeof(Record), are staged and copied whole into the
    // destination.
    auto staging = staging_buffer(device, std::as_bytes(std::span<const Record>(&record, 1)));
    if (!staging)
        return staging.take_error();
    return copy_into(std::move(builder), *staging, destination);
}

Result<vk::CommandBufferBuilder> upload_level_0(
    const std::shared_ptr<vk::Device>& device, vk::CommandBufferBuilder builder,
    const Pixels& pixels, const std::shared_ptr<const PixelConverter>& converter,
    const std::shared_ptr<vk::ImageView>& level_0) {
    auto staging = staging_pixels(device, pixels, converter);
    if (!staging)
        return staging.take_error();
    // The copy targets the subresource of the given view, which is level 0 for mipmapped images.
    if (auto r = builder.copy_buffer_to_image(vk::BufferSlice::whole(*staging), level_0); !r) {
        return Error::wrap(r.take_error());
    }
    return builder;
}

/// A view of one mip level of `image`, resting where the image rests.
Result<std::shared_ptr<vk::ImageView>> level_view(const std::shared_ptr<vk::Image>& image,
                                                  uint32_t level) {
    vk::ImageViewCreateInfo info;
    info.type = VK_IMAGE_VIEW_TYPE_2D;
    info.format = image->format();
    // Base level `level`, one level, first array layer only; the aspect comes from the image so
    // depth and colour images both work.
    info.range = VkImageSubresourceRange{image->aspect(), level, 1, 0, 1};
    return error::wrap(vk::ImageView::create(image, info));
}

Result<vk::CommandBufferBuilder> upload_with_mipmaps(const std::shared_ptr<vk::Device>& device,
                                                     vk::CommandBufferBuilder builder,
                                                     ImageWithMipmaps task) {
    const auto& image = task.texture->image();
    // Checked before any view is made: a 2D view of an image of another type is not valid Vulkan.
    if (image->info().type != VK_IMAGE_TYPE_2D) {
        fatal::stop("Texture mipmap generation is not implemented for non-2d textures.");
    }
    // Level 0 is filled first; each later level is blitted from the level written in the previous
    // iteration, so the loop order matters.
    auto source = level_view(image, 0);
    if (!source)
        return source.take_error();
    auto uploaded =
        upload_level_0(device, std::move(builder), task.pixels, task.converter, *source);
    if (!uploaded)
        return uploaded;
    builder = std::move(uploaded).value();
    const VkExtent3D extent = image->extent();
    const auto side = [](uint32_t size, uint32_t level) {
        // Size of a level, never below 1: a width of 100 is 12 at level 3 (100>>3) and 1 at level
        // 7, where the shift gives 0.
        return static_cast<int32_t>(std::max(1u, size >> level));
    };
    std::shared_ptr<vk::ImageView> previous = *source;
    for (uint32_t level = 1; level < image->mip_levels(); ++level) {
        auto target = level_view(image, level);
        if (!target)
            return target.take_error();
        // Far corners of the whole source and destination levels; for a 100x60 image, level 1
        // blits from (100,60,1) to (50,30,1).
        const VkOffset3D src_end{side(extent.width, level - 1), side(extent.height, level - 1), 1};
        const VkOffset3D dst_end{side(extent.width, level), side(extent.height, level), 1};
        if (auto r = builder.blit_image(previous, src_end, *target, dst_end, VK_FILTER_LINEAR);
            !r) {
            return Error::wrap(r.take_error());
        }
        previous = std::move(target).value();
    }
    return builder;
}

}  // namespace

namespace {

// Holds only the channel count, so one converter can be shared; each RgbaWidening it returns keeps
// a span over the pixels, which must outlive it.
class RgbaExpansion final : public PixelConverter {
  public:
    explicit RgbaExpansion(uint32_t channels) : channels_(channels) {}
    std::unique_ptr<ExactSizeBytes> convert(std::span<const uint8_t> pixels) const override {
        return std::make_unique<RgbaWidening>(pixels, channels_);
    }

  private:
    uint32_t channels_;
};

}  // namespace

std::shared_ptr<const PixelConverter> expand_to_rgba(uint32_t channels) {
    return std::make_shared<RgbaExpansion>(channels);
}

MipmapFormat choose_mipmap_format(const vk::Device& device, VkFormat format) {
    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                            VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    // A format that supports blit source, blit destination and linear-filtered sampling under
    // optimal tiling is kept as is, with no converter.
    if ((device.optimal_tiling_features(format) & needed) == needed) {
        return {format, {}};
    }
    // Otherwise one- and two-channel 8-bit formats are widened to RGBA8 with the same UNORM or
    // sRGB encoding; any other format comes back unchanged.
    switch (format) {
        case VK_FORMAT_R8_UNORM:
            return {VK_FORMAT_R8G8B8A8_UNORM, expand_to_rgba(1)};
        case VK_FORMAT_R8_SRGB:
            return {VK_FORMAT_R8G8B8A8_SRGB, expand_to_rgba(1)};
        case VK_FORMAT_R8G8_UNORM:
            return {VK_FORMAT_R8G8B8A8_UNORM, expand_to_rgba(2)};
        case VK_FORMAT_R8G8_SRGB:
            return {VK_FORMAT_R8G8B8A8_SRGB, expand_to_rgba(2)};
        default:
            return {format, {}};
    }
}

error::Result<vk::CommandBufferBuilder> InitializationTask::initialize(
    const std::shared_ptr<vk::Device>& device, uint32_t /*queue_family*/,
    vk::CommandBufferBuilder builder) && {
    return std::visit(
        [&](auto&& task) -> Result<vk::CommandBufferBuilder> {
            using T = std::decay_t<decltype(task)>;
            // Each branch returns the builder with its commands recorded, or the first error; the
            // final else assumes every remaining alternative has ubo and buffer members.
            if constexpr (std::is_same_v<T, BufferFromBytes>) {
                auto staging =
                    staging_buffer(device, std::as_bytes(std::span<const uint8_t>(task.data)));
                if (!staging)
                    return staging.take_error();
                return copy_into(std::move(builder), *staging, task.buffer);
            } else if constexpr (std::is_same_v<T, ZeroBuffer>) {
                // The staging buffer is task.len bytes, memset to zero when mapped, and then
                // copied whole into task.buffer.
                auto staging = error::wrap(vk::Buffer::create(
                    device,
                    vk::BufferCreateInfo{
                        task.len, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::Upload, {}}));
                if (!staging)
                    return staging.take_error();
                auto zeroed = (*staging)->write_with(0, task.len, [](std::span<std::byte> out) {
                    std::memset(out.data(), 0, out.size());
                });
                if (!zeroed)
                    return Error::wrap(zeroed.take_error());
                return copy_into(std::move(builder), *staging, task.buffer);
            } else if constexpr (std::is_same_v<T, Image>) {
                // For a plain Image, task.texture itself is the level-0 destination view; no
                // per-level views are made.
                return upload_level_0(device, std::move(builder), task.pixels, task.converter,
                                      task.texture);
            } else if constexpr (std::is_same_v<T, ImageWithMipmaps>) {
                // The task is moved on because upload_with_mipmaps takes ImageWithMipmaps by
                // value.
                return upload_with_mipmaps(device, std::move(builder), std::move(task));
            } else {
                return upload_record(device, std::move(builder), task.ubo, task.buffer);
            }
        },
        std::move(task_));
}

}  // namespace brisolet::model::resource
