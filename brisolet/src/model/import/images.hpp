#pragma once

// The images of a glTF document, decoded by the renderer itself: PNG with libspng, JPEG with
// libjpeg-turbo, several at once on the TBB pool. Every image's size is read from its header and
// checked before any pixel is decoded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/import/gltf_error.hpp"

namespace brisolet::model::import {

/// The order of the 8-bit channels of decoded pixels.
enum class PixelLayout { R, RG, RGB, RGBA, BGR, BGRA };

/// One decoded image: rows top to bottom, tightly packed, 8 bits per channel. Grey images are
/// widened to RGB (grey, grey, grey) and grey with alpha to RGBA (grey, grey, grey, alpha), as
/// glTF means them and as every device can sample them, so R and RG never occur.
struct ImageData {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::RGBA;
};

/// Channels per pixel of `layout`.
constexpr std::size_t channels(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::R:
            return 1;
        case PixelLayout::RG:
            return 2;
        case PixelLayout::RGB:
        case PixelLayout::BGR:
            return 3;
        default:
            return 4;
    }
}

/// Width and height from an encoded image's header, without decoding it.
struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The header of the PNG or JPEG image `encoded`, or why it cannot be read.
GltfResult<ImageHeader> read_image_header(std::span<const std::uint8_t> encoded);

/// Images being decoded on the TBB pool while their owner goes on with other work. Destroying it
/// waits for the decoders, which read the encoded bytes until then.
class PendingImages {
  public:
    using Decoded = GltfResult<ImageData>;

    /// Nothing to decode.
    PendingImages();
    PendingImages(PendingImages&&) noexcept;
    PendingImages& operator=(PendingImages&&) noexcept;
    ~PendingImages();

    /// Checks every header of `encoded` (each side at most `max_side`, the device's largest
    /// image, and MAX_DECODED_IMAGE_BYTES in all), then starts decoding them. Returns the first
    /// header's reason to refuse, by image order, instead.
    static GltfResult<PendingImages> start(std::vector<std::span<const std::uint8_t>> encoded,
                                           std::uint32_t max_side);

    /// The decoded images in order, or the first image's reason to refuse, by image order. Once.
    GltfResult<std::vector<ImageData>> wait();

  private:
    struct Work;
    std::unique_ptr<Work> work_;
};

}  // namespace brisolet::model::import
