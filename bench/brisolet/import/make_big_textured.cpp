// Writes the benchmark's model: a 224 × 224 grid of about 100,000 triangles (positions, texture
// coordinates and 32-bit indices; no normals or tangents) whose material has a 2048 × 2048 JPEG
// base colour and a 2048 × 2048 PNG metallic-roughness texture, as one GLB.
//   make_big_textured <output.glb>

#include <spng.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Width and height in pixels of both generated textures.
constexpr std::uint32_t SIDE = 2048;
// Vertices per side of the grid: 224 × 224 gives 50,176 vertices and 223 × 223 × 2 gives 99,458
// triangles.
constexpr std::uint32_t GRID = 224;

/// A texture with smooth gradients, fine stripes and a little noise, so that both codecs have
/// work comparable to a photograph's.
std::vector<std::uint8_t> pixels(std::uint32_t channels, std::uint32_t seed) {
    std::vector<std::uint8_t> out(std::size_t{SIDE} * SIDE * channels);
    // The seed makes each texture reproducible; seeds 1 and 2 give the two textures different
    // noise.
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < SIDE; ++y) {
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            // One generator step per pixel, shared by all channels of that pixel; its top eight
            // bits become noise in [-0.5, 0.5].
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 24) / 255.0f - 0.5f;
            for (std::uint32_t c = 0; c < channels; ++c) {
                // The x frequency grows with the channel number and y enters the cosine scaled by
                // the channel, so channels differ; for channel 0 the cosine depends on x alone.
                const float wave = std::sin(0.01f * static_cast<float>(x * (c + 1)) +
                                            0.013f * static_cast<float>(y)) *
                                   std::cos(0.2f * static_cast<float>(x + y * c));
                // With wave in [-1, 1] and noise in [-0.5, 0.5], value lies between 28 and 228
                // before the clamp and cast.
                const float value = 128.0f + 90.0f * wave + 20.0f * noise;
                // Row-major and interleaved: channel c of pixel (x, y) sits at (y × 2048 + x) ×
                // channels + c.
                out[(std::size_t{y} * SIDE + x) * channels + c] =
                    static_cast<std::uint8_t>(std::fmin(255.0f, std::fmax(0.0f, value)));
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> jpeg(const std::vector<std::uint8_t>& rgb) {
    tjhandle handle = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // A pitch of 0 makes the library take each row as width × 3 bytes; 4:2:0 chroma subsampling at
    // quality 90. The library allocates the output, which is copied out before tjFree releases it.
    tjCompress2(handle, rgb.data(), SIDE, 0, SIDE, TJPF_RGB, &data, &size, TJSAMP_420, 90, 0);
    std::vector<std::uint8_t> out(data, data + size);
    tjFree(data);
    tjDestroy(handle);
    return out;
}

// Encodes 8-bit RGB into a buffer held by the context; spng_get_png_buffer hands that buffer to
// the caller, so it is copied out and released with free before the context goes.
std::vector<std::uint8_t> png(std::vector<std::uint8_t> rgb) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = SIDE;
    ihdr.height = SIDE;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(context, &ihdr);
    spng_encode_image(context, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &error));
    std::vector<std::uint8_t> out(data, data + size);
    std::free(data);
    spng_ctx_free(context);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output path, is accepted; anything else prints usage and exits
    // with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_big_textured <output.glb>\n");
        return 2;
    }
    std::vector<std::uint8_t> bin;
    nlohmann::json views = nlohmann::json::array();
    // Appends one block to the binary chunk and records a buffer view for it, returning that
    // view's index. The current size is first rounded up to a multiple of four so each view starts
    // aligned: after 5 bytes the size becomes 8 and the new view's byteOffset is 8.
    const auto append = [&](const void* data, std::size_t size) {
        bin.resize((bin.size() + 3) / 4 * 4);
        views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}});
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), bytes, bytes + size);
        return views.size() - 1;
    };

    std::vector<float> positions, uvs;
    for (std::uint32_t j = 0; j < GRID; ++j) {
        for (std::uint32_t i = 0; i < GRID; ++i) {
            // u and v run from 0 to 1 across the grid; x and z span -2 to 2, and y is a height
            // wave of amplitude 0.3.
            const float u = static_cast<float>(i) / (GRID - 1),
                        v = static_cast<float>(j) / (GRID - 1);
            positions.insert(positions.end(),
                             {u * 4 - 2, 0.3f * std::sin(6 * u) * std::cos(5 * v), v * 4 - 2});
            uvs.insert(uvs.end(), {u, v});
        }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t j = 0; j + 1 < GRID; ++j) {
        for (std::uint32_t i = 0; i + 1 < GRID; ++i) {
            // a is column i of row j, b its right neighbour, c the vertex in the next row and d
            // the one after c; each quad becomes triangles a-c-b and b-c-d.
            const std::uint32_t a = j * GRID + i, b = a + 1, c = a + GRID, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }
    // Three floats per vertex, so 50,176; the coordinate accessor uses the same count.
    const std::size_t vertices = positions.size() / 3;
    // Views are appended in a fixed order, giving indices 0 to 4 to positions, coordinates,
    // indices, JPEG and PNG; the first three sizes are element counts times four bytes.
    const auto position_view = append(positions.data(), positions.size() * 4);
    const auto uv_view = append(uvs.data(), uvs.size() * 4);
    const auto index_view = append(indices.data(), indices.size() * 4);
    const std::vector<std::uint8_t> jpeg_bytes = jpeg(pixels(3, 1));
    const auto jpeg_view = append(jpeg_bytes.data(), jpeg_bytes.size());
    const std::vector<std::uint8_t> png_bytes = png(pixels(3, 2));
    const auto png_view = append(png_bytes.data(), png_bytes.size());
    // Final padding so the binary chunk's length, and the byteLength recorded for the buffer, are
    // multiples of four.
    bin.resize((bin.size() + 3) / 4 * 4);

    // Accessors are numbered by their order in the array, 0 positions, 1 coordinates and 2
    // indices, which is what the primitive's attributes and indices refer to; textures 0 and 1
    // take images 0 and 1.
    nlohmann::json document = {
        {"asset", {{"version", "2.0"}}},
        {"buffers", {{{"byteLength", bin.size()}}}},
        {"bufferViews", views},
        {"accessors",
         {{{"bufferView", position_view},
           {"componentType", 5126},
           {"type", "VEC3"},
           {"count", vertices}},
          {{"bufferView", uv_view}, {"componentType", 5126}, {"type", "VEC2"}, {"count", vertices}},
          {{"bufferView", index_view},
           {"componentType", 5125},
           {"type", "SCALAR"},
           {"count", indices.size()}}}},
        {"images",
         {{{"bufferView", jpeg_view}, {"mimeType", "image/jpeg"}},
          {{"bufferView", png_view}, {"mimeType", "image/png"}}}},
        {"textures", {{{"source", 0}}, {{"source", 1}}}},
        {"materials",
         {{{"pbrMetallicRoughness",
            {{"baseColorTexture", {{"index", 0}}},
             {"metallicRoughnessTexture", {{"index", 1}}}}}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
              {"indices", 2},
              {"material", 0}}}}}}},
        {"nodes", {{{"mesh", 0}}}},
        {"scenes", {{{"nodes", {0}}}}},
        {"scene", 0},
    };
    std::string text = document.dump();
    // The JSON chunk is padded with spaces to a multiple of four bytes.
    text.resize((text.size() + 3) / 4 * 4, ' ');
    std::vector<std::uint8_t> glb;
    // Writes a 32-bit value least significant byte first.
    const auto u32 = [&glb](std::uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            glb.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
        }
    };
    // The 12-byte header is the magic, version 2 and the total length, which counts the header,
    // both 8-byte chunk headers and both padded chunk bodies.
    glb.insert(glb.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
    // Each chunk is its length, a type value and its bytes, the JSON chunk first and the binary
    // one second.
    u32(static_cast<std::uint32_t>(text.size()));
    u32(0x4E4F534A);
    glb.insert(glb.end(), text.begin(), text.end());
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);
    glb.insert(glb.end(), bin.begin(), bin.end());
    // The whole file goes out in one write, and the temporary stream closes at the end of the
    // statement.
    std::ofstream(argv[1], std::ios::binary)
        .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
    return 0;
}
