#pragma once

// Encodes test images as PNG (libspng) and JPEG (libjpeg-turbo), and forges image headers.

#include <spng.h>
#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace brisolet::testing {

/// `pixels` (rows top to bottom, tightly packed) as a PNG of colour type `color_type` and
/// `bit_depth` bits per channel (16-bit samples big-endian, as PNG stores them).
inline std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& pixels,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint8_t color_type, std::uint8_t bit_depth = 8,
                                            const std::vector<std::uint8_t>& palette = {}) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = bit_depth;
    ihdr.color_type = color_type;
    spng_set_ihdr(context, &ihdr);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size() / 4);
        spng_trns trns{};
        trns.n_type3_entries = plte.n_entries;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i] = {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], 0};
            trns.type3_alpha[i] = palette[4 * i + 3];
        }
        spng_set_plte(context, &plte);
        spng_set_trns(context, &trns);
    }
    std::vector<std::uint8_t> copy = pixels;
    if (spng_encode_image(context, copy.data(), copy.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) !=
        0) {
        spng_ctx_free(context);
        throw std::runtime_error("PNG encoding failed");
    }
    std::size_t size = 0;
    int error = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &error));
    std::vector<std::uint8_t> png(data, data + size);
    free(data);
    spng_ctx_free(context);
    return png;
}

/// `pixels` as a JPEG: RGB pixels in colour, or one grey byte per pixel when `grey`.
inline std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& pixels,
                                             std::uint32_t width, std::uint32_t height,
                                             bool grey = false, int quality = 95) {
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle, pixels.data(), static_cast<int>(width), 0,
                                   static_cast<int>(height), grey ? TJPF_GRAY : TJPF_RGB, &data,
                                   &size, grey ? TJSAMP_GRAY : TJSAMP_444, quality, 0);
    std::vector<std::uint8_t> jpeg;
    if (status == 0) {
        jpeg.assign(data, data + size);
    }
    tjFree(data);
    tjDestroy(handle);
    if (status != 0) {
        throw std::runtime_error("JPEG encoding failed");
    }
    return jpeg;
}

/// The CRC of PNG chunks.
inline std::uint32_t png_crc(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

/// `png` with the width and height of its header replaced (and the header's CRC made right), so
/// that it claims a size its data does not have.
inline std::vector<std::uint8_t> forge_png_size(std::vector<std::uint8_t> png, std::uint32_t width,
                                                std::uint32_t height) {
    const auto put = [&png](std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            png[at + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(value >> (24 - 8 * b));
        }
    };
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), 5 more bytes, CRC.
    put(16, width);
    put(20, height);
    put(29, png_crc(png.data() + 12, 17));
    return png;
}

/// `jpeg` with the size of its first frame header replaced.
inline std::vector<std::uint8_t> forge_jpeg_size(std::vector<std::uint8_t> jpeg,
                                                 std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

}  // namespace brisolet::testing
