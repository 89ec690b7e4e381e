/*
 * Builds GLB byte strings for the drawing tests. `GlbWriter` appends raw data to one binary
 * buffer, keeps each glTF array as a list of JSON strings, and returns indices that later JSON
 * pieces use to refer to earlier ones. `glb()` joins the lists into a JSON chunk and a BIN chunk.
 * `encode_png` makes the small uncompressed PNGs that `add_texture` stores as images.
 */
#pragma once

// Writes small GLB documents for the drawing tests: one binary buffer, and JSON assembled from the
// pieces each test adds, so that a test's scene stands in the test itself.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace brisolet::testing {

/// A PNG of 8-bit RGBA pixels, rows top to bottom, compressed with stored deflate blocks only.
inline std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) {
    // The table for the byte-wise CRC-32 that every PNG chunk carries over its type and data. It
    // is built once, on the first call.
    static const auto crc_table = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[n] = c;
        }
        return table;
    }();
    // The PNG signature, followed by the chunks, each holding a big-endian length, a type, the
    // data and a CRC.
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto be32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        be32(png, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::uint8_t b : body) {
            crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
        }
        png.insert(png.end(), body.begin(), body.end());
        be32(png, crc ^ 0xFFFFFFFFu);
    };
    std::vector<std::uint8_t> header;
    be32(header, width);
    be32(header, height);
    // `rgba` must hold `width * height * 4` bytes, because each row below is taken from it by
    // `subspan`.
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    chunk("IHDR", header);

    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Every scanline starts with a filter-type byte; zero leaves the row bytes as they are.
        raw.push_back(0);  // filter: none
        const auto row = rgba.subspan(std::size_t{y} * width * 4, std::size_t{width} * 4);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // The zlib header, followed by stored (uncompressed) deflate blocks, followed by an Adler-32
    // trailer.
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    // A stored block holds at most 65535 bytes. For example, 70000 raw bytes give blocks of 65535
    // and 4465 bytes, and only the second sets the final flag. When `raw` is empty, `at == 0`
    // still lets one empty final block be written, and the `break` ends the loop.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib.push_back(at + n == raw.size() ? 1 : 0);
        // Each stored block gives its length `LEN` in little-endian order, then `NLEN`, which is
        // the one's complement of `LEN`.
        zlib.insert(zlib.end(),
                    {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (raw.empty()) {
            break;
        }
    }
    // The Adler-32 sums run modulo 65521 over the uncompressed bytes and are written big-endian,
    // with `b` above `a`.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    be32(zlib, (b << 16) | a);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return png;
}

/// Collects the binary buffer and the JSON arrays of a glTF document, then writes the GLB.
class GlbWriter {
  public:
    /// Appends `bytes` (padded to 4) as a buffer view and returns its index.
    int add_view(std::span<const std::uint8_t> bytes, int byte_stride = 0) {
        // The buffer is padded before the offset is read, so every view starts on a 4-byte
        // boundary. For example, 6 bytes already stored give an offset of 8. The recorded
        // `byteLength` does not include the padding.
        while (binary_.size() % 4 != 0) {
            binary_.push_back(0);
        }
        std::ostringstream view;
        view << "{\"buffer\":0,\"byteOffset\":" << binary_.size()
             << ",\"byteLength\":" << bytes.size();
        if (byte_stride != 0) {
            view << ",\"byteStride\":" << byte_stride;
        }
        view << "}";
        binary_.insert(binary_.end(), bytes.begin(), bytes.end());
        return add(views_, view.str());
    }
    template <typename T>
    int add_view_of(const std::vector<T>& values) {
        // Copies the element bytes as they are laid out in memory, with no conversion.
        std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return add_view(bytes);
    }
    /// A float accessor ("VEC3", "VEC4", ...) over a new view of `values`.
    int add_floats(const std::vector<float>& values, const char* type, int components) {
        std::ostringstream a;
        a.precision(9);
        // `count` is the number of elements, not the number of floats. For example, 9 floats with
        // 3 components give a count of 3.
        a << "{\"bufferView\":" << add_view_of(values) << ",\"componentType\":5126,\"count\":"
          << values.size() / static_cast<std::size_t>(components) << ",\"type\":\"" << type << "\"";
        if (std::string(type) == "VEC3") {
            // glTF asks for the bounds of positions; giving them for every VEC3 does no harm.
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            for (std::size_t i = 0; i < values.size(); ++i) {
                lo[i % 3] = std::min(lo[i % 3], values[i]);
                hi[i % 3] = std::max(hi[i % 3], values[i]);
            }
            a << ",\"min\":[" << lo[0] << "," << lo[1] << "," << lo[2] << "],\"max\":[" << hi[0]
              << "," << hi[1] << "," << hi[2] << "]";
        }
        a << "}";
        return add(accessors_, a.str());
    }
    /// An index accessor of component type 5121, 5123 or 5125 over a new view.
    template <typename T>
    int add_indices(const std::vector<T>& indices) {
        // The component type follows the element size: 1 byte gives 5121, 2 bytes give 5123, and
        // any other size gives 5125.
        const int type = sizeof(T) == 1 ? 5121 : (sizeof(T) == 2 ? 5123 : 5125);
        return add(accessors_, "{\"bufferView\":" + std::to_string(add_view_of(indices)) +
                                   ",\"componentType\":" + std::to_string(type) + ",\"count\":" +
                                   std::to_string(indices.size()) + ",\"type\":\"SCALAR\"}");
    }
    /// A texture over a PNG image of uniform colour `rgba`, sampled by `sampler`.
    int add_texture(std::array<std::uint8_t, 4> rgba, int sampler) {
        // Four copies of `rgba` make the 2×2 image. Its raw data is 2 rows of 1 filter byte plus 8
        // pixel bytes, which is 18 bytes and fits one stored block.
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 4; ++i) {
            pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        }
        const int view = add_view(encode_png(2, 2, pixels));
        const int image = add(
            images_, "{\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"image/png\"}");
        return add(textures_, "{\"source\":" + std::to_string(image) +
                                  ",\"sampler\":" + std::to_string(sampler) + "}");
    }
    int add_sampler(const std::string& json) { return add(samplers_, json); }
    int add_material(const std::string& json) { return add(materials_, json); }
    int add_mesh(const std::string& json) { return add(meshes_, json); }
    int add_node(const std::string& json) { return add(nodes_, json); }
    int add_scene(const std::string& json) { return add(scenes_, json); }

    std::vector<std::uint8_t> glb() const {
        std::ostringstream json;
        json << "{\"asset\":{\"version\":\"2.0\"}";
        // A default scene is named only when a scene exists, and it is always the first one added.
        if (!scenes_.empty()) {
            json << ",\"scene\":0";
        }
        // Arrays with no entries are left out of the JSON entirely.
        const auto list = [&](const char* name, const std::vector<std::string>& items) {
            if (items.empty()) {
                return;
            }
            json << ",\"" << name << "\":[";
            for (std::size_t i = 0; i < items.size(); ++i) {
                json << (i ? "," : "") << items[i];
            }
            json << "]";
        };
        list("scenes", scenes_);
        list("nodes", nodes_);
        list("meshes", meshes_);
        list("materials", materials_);
        list("textures", textures_);
        list("images", images_);
        list("samplers", samplers_);
        list("accessors", accessors_);
        list("bufferViews", views_);
        // The single buffer's `byteLength` is the unpadded binary size, while the BIN chunk below
        // may carry up to 3 extra zero bytes.
        json << ",\"buffers\":[{\"byteLength\":" << binary_.size() << "}]}";
        std::string text = json.str();
        // GLB chunks must be 4-byte multiples. JSON is padded with spaces and the binary chunk
        // with zeros.
        while (text.size() % 4 != 0) {
            text.push_back(' ');
        }
        std::vector<std::uint8_t> binary = binary_;
        while (binary.size() % 4 != 0) {
            binary.push_back(0);
        }
        std::vector<std::uint8_t> out;
        const auto le32 = [&](std::uint32_t v) {
            for (int shift = 0; shift < 32; shift += 8) {
                out.push_back(static_cast<std::uint8_t>(v >> shift));
            }
        };
        le32(0x46546C67);  // "glTF"
        le32(2);
        // The total length is the 12-byte header plus an 8-byte header for each chunk plus the two
        // chunks. For example, 100 bytes of JSON and 40 bytes of binary give 168.
        le32(static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + binary.size()));
        le32(static_cast<std::uint32_t>(text.size()));
        le32(0x4E4F534A);  // "JSON"
        out.insert(out.end(), text.begin(), text.end());
        le32(static_cast<std::uint32_t>(binary.size()));
        le32(0x004E4942);  // "BIN\0"
        out.insert(out.end(), binary.begin(), binary.end());
        return out;
    }

  private:
    // Returns the new item's position, which is the glTF index other JSON uses to refer to it.
    static int add(std::vector<std::string>& list, std::string item) {
        list.push_back(std::move(item));
        return static_cast<int>(list.size() - 1);
    }

    std::vector<std::uint8_t> binary_;
    std::vector<std::string> views_, accessors_, images_, textures_, samplers_, materials_, meshes_,
        nodes_, scenes_;
};

}  // namespace brisolet::testing
