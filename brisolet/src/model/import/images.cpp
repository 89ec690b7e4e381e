/*
 * Decodes a glTF document's PNG and JPEG images in parallel. PendingImages::start first reads
 * every header and refuses the set if any side exceeds the limit or the total RGBA size passes
 * MAX_DECODED_IMAGE_BYTES. Only then does it start one task per image on a task_group inside a
 * heap-held Work. Each task picks the format by signature and writes its result into that image's
 * slot. The destructor and move assignment wait for the tasks before Work is freed, because the
 * tasks refer to it. wait joins the tasks and gathers the images in order, returning the error of
 * the lowest-numbered image that failed.
 */
#include "model/import/images.hpp"

#include <spng.h>
#include <tbb/task_group.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <optional>

#include "model/import/limits.hpp"
#include "model/import/prefault.hpp"

namespace brisolet::model::import {

namespace {

using Decoded = PendingImages::Decoded;

bool is_png(std::span<const std::uint8_t> bytes) {
    // Input shorter than the 8-byte signature is never taken for PNG.
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> bytes) {
    // Tests only the three leading bytes; jpeg_header then checks the rest.
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// ---- PNG ----

struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

/// A decoder over `bytes` whose ancillary chunks cannot take much memory.
SpngContext png_context(std::span<const std::uint8_t> bytes) {
    SpngContext context(spng_ctx_new(0));
    // If any setup call fails, a null context is returned. The limits cap a single chunk at 16 MiB
    // and the cache of chunk data at 64 MiB.
    if (context && (spng_set_png_buffer(context.get(), bytes.data(), bytes.size()) != 0 ||
                    spng_set_chunk_limits(context.get(), 1 << 24, 1 << 26) != 0)) {
        context.reset();
    }
    return context;
}

GltfResult<ImageHeader> png_header(std::span<const std::uint8_t> bytes) {
    SpngContext context = png_context(bytes);
    spng_ihdr ihdr{};
    if (!context) {
        return GltfError{"The PNG decoder could not be set up."};
    }
    if (const int status = spng_get_ihdr(context.get(), &ihdr); status != 0) {
        return GltfError{std::string("The PNG header cannot be read: ") + spng_strerror(status)};
    }
    return ImageHeader{ihdr.width, ihdr.height};
}

Decoded decode_png(std::span<const std::uint8_t> bytes) {
    SpngContext context = png_context(bytes);
    spng_ihdr ihdr{};
    if (!context || spng_get_ihdr(context.get(), &ihdr) != 0) {
        return GltfError{"The PNG header cannot be read."};
    }
    spng_trns trns{};
    // Output gains alpha when the colour type has it, or when a tRNS chunk is present
    // (spng_get_trns returns 0). Grey images without either become RGB8.
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                       spng_get_trns(context.get(), &trns) == 0;
    const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    std::size_t size = 0;
    // The library gives the output size for the chosen format: for example, 100×50 in RGBA8 gives
    // 20,000 bytes.
    if (const int status = spng_decoded_image_size(context.get(), format, &size); status != 0) {
        return GltfError{std::string("The PNG image cannot be decoded: ") + spng_strerror(status)};
    }
    ImageData image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.layout = alpha ? PixelLayout::RGBA : PixelLayout::RGB;
    image.pixels = prefaulted_vector<std::uint8_t>(size);
    const int status = spng_decode_image(context.get(), image.pixels.data(), size, format,
                                         alpha ? SPNG_DECODE_TRNS : 0);
    if (status != 0) {
        return GltfError{std::string("The PNG image cannot be decoded: ") + spng_strerror(status)};
    }
    return image;
}

// ---- JPEG ----

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegDeleter>;

struct JpegHeader {
    ImageHeader size;
    int colorspace = 0;
};

// The handle is borrowed; the caller owns and destroys it.
GltfResult<JpegHeader> jpeg_header(tjhandle handle, std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width,
                            &height, &subsampling, &colorspace) != 0) {
        return GltfError{std::string("The JPEG header cannot be read: ") + tjGetErrorStr2(handle)};
    }
    if (width <= 0 || height <= 0) {
        return GltfError{"The JPEG image has no pixels."};
    }
    // The colourspace is passed on so that decode_jpeg can refuse CMYK.
    return JpegHeader{{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
                      colorspace};
}

Decoded decode_jpeg(std::span<const std::uint8_t> bytes) {
    const TurboJpeg handle(tjInitDecompress());
    if (!handle) {
        return GltfError{"The JPEG decoder could not be set up."};
    }
    auto header = jpeg_header(handle.get(), bytes);
    if (!header) {
        return header.take_error();
    }
    const JpegHeader& jpeg = *header;
    if (jpeg.colorspace == TJCS_CMYK || jpeg.colorspace == TJCS_YCCK) {
        return GltfError{"CMYK JPEG images are not supported."};
    }
    ImageData image;
    image.width = jpeg.size.width;
    image.height = jpeg.size.height;
    image.layout = PixelLayout::RGB;
    // The product is computed in size_t, so 4000×3000 gives 36,000,000 bytes without overflowing
    // 32 bits.
    image.pixels = prefaulted_vector<std::uint8_t>(std::size_t{image.width} * image.height * 3);
    // A progressive image may not repeat scans without end.
    if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      image.pixels.data(), static_cast<int>(image.width), 0,
                      static_cast<int>(image.height), TJPF_RGB, TJFLAG_LIMITSCANS) != 0) {
        return GltfError{std::string("The JPEG image cannot be decoded: ") +
                         tjGetErrorStr2(handle.get())};
    }
    return image;
}

}  // namespace

GltfResult<ImageHeader> read_image_header(std::span<const std::uint8_t> encoded) {
    if (is_png(encoded)) {
        return png_header(encoded);
    }
    if (is_jpeg(encoded)) {
        const TurboJpeg handle(tjInitDecompress());
        if (!handle) {
            return GltfError{"The JPEG decoder could not be set up."};
        }
        auto header = jpeg_header(handle.get(), encoded);
        if (!header) {
            return header.take_error();
        }
        return header->size;
    }
    return GltfError{"The image is neither PNG nor JPEG."};
}

// The shared state of the decode tasks. encoded borrows the caller's bytes, and each decoded slot
// stays empty until its task writes it.
struct PendingImages::Work {
    std::vector<std::span<const std::uint8_t>> encoded;
    std::vector<std::optional<Decoded>> decoded;
    tbb::task_group decoders;
};

PendingImages::PendingImages() = default;
// Moving transfers only the pointer. The tasks refer to the heap Work, so they stay valid.
PendingImages::PendingImages(PendingImages&&) noexcept = default;
// This object's own tasks must finish before its Work is replaced and freed.
PendingImages& PendingImages::operator=(PendingImages&& other) noexcept {
    if (work_) {
        work_->decoders.wait();
    }
    work_ = std::move(other.work_);
    return *this;
}
PendingImages::~PendingImages() {
    if (work_) {
        work_->decoders.wait();
    }
}

GltfResult<PendingImages> PendingImages::start(std::vector<std::span<const std::uint8_t>> encoded,
                                               std::uint32_t max_side) {
    // Summed as u64 at 4 bytes per pixel, the RGBA upper bound: a 2048×2048 image adds 16 MiB.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        auto header = read_image_header(encoded[i]);
        const std::string image = "Image " + std::to_string(i);
        if (!header) {
            return GltfError{image + ": " + header.error().message};
        }
        const ImageHeader& size = *header;
        if (size.width > max_side || size.height > max_side) {
            return GltfError{image + " is " + std::to_string(size.width) + "×" +
                             std::to_string(size.height) +
                             " pixels; the device's images are at most " +
                             std::to_string(max_side) + " pixels wide and high."};
        }
        total += std::uint64_t{size.width} * size.height * 4;
        // Checked after every image, so refusal comes at the first image that crosses the limit.
        if (total > MAX_DECODED_IMAGE_BYTES) {
            return GltfError{"The document's images hold more than " +
                             std::to_string(MAX_DECODED_IMAGE_BYTES >> 20) + " MiB of pixels."};
        }
    }
    // Reached only when every header has passed, so nothing is started for a refused set.
    PendingImages pending;
    pending.work_ = std::make_unique<Work>();
    Work& work = *pending.work_;
    work.encoded = std::move(encoded);
    work.decoded.resize(work.encoded.size());
    for (std::size_t i = 0; i < work.encoded.size(); ++i) {
        // Each task captures the heap Work by reference and writes only its own slot i.
        work.decoders.run([&work, i] {
            const auto bytes = work.encoded[i];
            // Every header was read as PNG or JPEG above, so whatever is not PNG is JPEG.
            work.decoded[i] = is_png(bytes) ? decode_png(bytes) : decode_jpeg(bytes);
        });
    }
    return pending;
}

GltfResult<std::vector<ImageData>> PendingImages::wait() {
    std::vector<ImageData> images;
    // A default-constructed object, or one already waited on, yields an empty list.
    if (!work_) {
        return images;
    }
    work_->decoders.wait();
    // Work is taken out of the object, so a second call and the destructor find nothing left to
    // wait for.
    const std::unique_ptr<Work> work = std::move(work_);
    images.reserve(work->decoded.size());
    for (std::size_t i = 0; i < work->decoded.size(); ++i) {
        // Every slot is filled, because all tasks have finished.
        Decoded& decoded = *work->decoded[i];
        // The first failed image by index decides the error, even if later images decoded; their
        // pixels are freed with work.
        if (!decoded) {
            return GltfError{"Image " + std::to_string(i) + ": " + decoded.error().message};
        }
        images.push_back(std::move(decoded).value());
    }
    return images;
}

}  // namespace brisolet::model::import
