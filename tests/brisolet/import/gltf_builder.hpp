/*
 * Keeps the document in `json` and its single binary buffer in `bin`, both shared by every method.
 * add_floats and add_indices copy raw values through add_view_of into add_view, which pads `bin`
 * and records a buffer view; add_accessor then describes that view's elements, and add_mesh points
 * one primitive at the accessors. Each add method returns, via append, the index of what it
 * appended, so callers pass those indices on to later calls. Only glb() and gltf() add a buffer
 * entry, and only when `bin` has bytes and the document has none, so a caller may set its own
 * buffers first.
 */
#pragma once

// Builds small glTF documents for tests: a JSON document and one binary buffer, written out as a
// GLB (the buffer as its BIN chunk) or as glTF text (the buffer as a base64 data URI).

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brisolet::testing {

class GltfBuilder {
  public:
    // glTF componentType codes; add_indices picks one of the three unsigned kinds from the element
    // size.
    static constexpr int UNSIGNED_BYTE = 5121;
    static constexpr int UNSIGNED_SHORT = 5123;
    static constexpr int UNSIGNED_INT = 5125;
    static constexpr int FLOAT = 5126;

    // Tests may edit this directly between builder calls, before glb() or gltf() serialises it.
    nlohmann::json json = {{"asset", {{"version", "2.0"}}}};
    std::vector<std::uint8_t> bin;

    /// Appends `bytes` at a 4-byte boundary of the buffer as a new view; returns its index.
    int add_view(std::span<const std::uint8_t> bytes, int stride = 0) {
        // Pads before recording the offset: with 6 bytes already in bin, the view starts at (6 +
        // 3) / 4 * 4 = 8.
        bin.resize((bin.size() + 3) / 4 * 4);
        nlohmann::json view = {
            {"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        // A stride of zero leaves byteStride out, which glTF reads as tightly packed elements.
        if (stride != 0) {
            view["byteStride"] = stride;
        }
        bin.insert(bin.end(), bytes.begin(), bytes.end());
        return append("bufferViews", view);
    }
    template <typename T>
    int add_view_of(const std::vector<T>& values, int stride = 0) {
        std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return add_view(bytes, stride);
    }
    int add_accessor(int view, int component_type, const std::string& type, std::size_t count,
                     std::size_t byte_offset = 0, bool normalized = false) {
        nlohmann::json accessor = {{"bufferView", view},
                                   {"componentType", component_type},
                                   {"type", type},
                                   {"count", count}};
        if (byte_offset != 0) {
            accessor["byteOffset"] = byte_offset;
        }
        if (normalized) {
            accessor["normalized"] = true;
        }
        return append("accessors", accessor);
    }
    /// A tightly packed f32 accessor of `type` ("VEC2", "VEC3", …) over `values`.
    int add_floats(const std::vector<float>& values, const std::string& type) {
        // The component count is the digit ending the type: "VEC3" gives 3, so 12 floats make an
        // accessor of count 4.
        const std::size_t width = type == "SCALAR" ? 1 : static_cast<std::size_t>(type[3] - '0');
        return add_accessor(add_view_of(values), FLOAT, type, values.size() / width);
    }
    template <typename T>
    int add_indices(const std::vector<T>& indices) {
        // Element size chooses the type: uint8_t gives UNSIGNED_BYTE, uint16_t UNSIGNED_SHORT,
        // anything else UNSIGNED_INT.
        const int type = sizeof(T) == 1   ? UNSIGNED_BYTE
                         : sizeof(T) == 2 ? UNSIGNED_SHORT
                                          : UNSIGNED_INT;
        return add_accessor(add_view_of(indices), type, "SCALAR", indices.size());
    }
    /// A mesh of one primitive; returns the mesh's index.
    int add_mesh(nlohmann::json attributes, std::optional<int> indices = std::nullopt,
                 std::optional<int> material = std::nullopt) {
        nlohmann::json primitive = {{"attributes", std::move(attributes)}};
        if (indices) {
            primitive["indices"] = *indices;
        }
        if (material) {
            primitive["material"] = *material;
        }
        return append("meshes", {{"primitives", {primitive}}});
    }
    int append(const char* collection, nlohmann::json element) {
        // Indexing a missing key creates it as null, and push_back on null makes it an array, so
        // the first element of any collection gets index 0.
        json[collection].push_back(std::move(element));
        return static_cast<int>(json[collection].size() - 1);
    }

    /// The document as a GLB whose BIN chunk is buffer 0.
    std::vector<std::uint8_t> glb() const {
        nlohmann::json document = json;
        std::vector<std::uint8_t> payload = bin;
        // Zero bytes pad the copy to a multiple of 4 without changing bin itself.
        payload.resize((payload.size() + 3) / 4 * 4);
        // An existing buffers entry is kept unchanged; with an empty bin no entry is added and
        // container writes no BIN chunk.
        if (!bin.empty() && !document.contains("buffers")) {
            document["buffers"] = {{{"byteLength", bin.size()}}};
        }
        std::string text = document.dump();
        // Spaces count as JSON whitespace, so padding with them keeps the text parseable while
        // aligning the chunk to 4 bytes.
        text.resize((text.size() + 3) / 4 * 4, ' ');
        return container(text, payload);
    }
    /// A GLB of this JSON text and BIN payload, both already padded to multiples of 4.
    static std::vector<std::uint8_t> container(const std::string& text,
                                               const std::vector<std::uint8_t>& payload,
                                               bool with_bin = true) {
        std::vector<std::uint8_t> out{'g', 'l', 'T', 'F'};
        const auto u32 = [&out](std::uint32_t value) {
            for (int b = 0; b < 4; ++b) {
                out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
            }
        };
        // An empty payload or with_bin set to false leaves out the BIN chunk altogether.
        const bool has_bin = with_bin && !payload.empty();
        // Counts the 12-byte header, each 8-byte chunk header and both bodies: 40 bytes of text
        // and 48 of payload give 12 + 8 + 40 + 8 + 48 = 116.
        const std::size_t length = 12 + 8 + text.size() + (has_bin ? 8 + payload.size() : 0);
        // After the magic come the container version and the total length; u32 writes each value
        // little-endian.
        u32(2);
        u32(static_cast<std::uint32_t>(length));
        // The JSON chunk's header: its body length, then its type tag.
        u32(static_cast<std::uint32_t>(text.size()));
        u32(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        if (has_bin) {
            u32(static_cast<std::uint32_t>(payload.size()));
            u32(0x004E4942);
            out.insert(out.end(), payload.begin(), payload.end());
        }
        return out;
    }
    /// The document as glTF text whose buffer 0 is a base64 data URI.
    std::vector<std::uint8_t> gltf() const {
        nlohmann::json document = json;
        // Unlike glb(), nothing is padded here, since the buffer travels inside the JSON text.
        if (!bin.empty() && !document.contains("buffers")) {
            document["buffers"] = {
                {{"byteLength", bin.size()},
                 {"uri", "data:application/octet-stream;base64," + base64(bin)}}};
        }
        const std::string text = document.dump();
        return {text.begin(), text.end()};
    }
    static std::string base64(std::span<const std::uint8_t> bytes) {
        static constexpr char digits[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        // Each step turns three bytes into four digits; a last group of one or two bytes reads its
        // missing bytes as zero and ends in one or two '=', so four bytes give eight characters
        // ending in "==".
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::uint32_t n = std::uint32_t{bytes[i]} << 16 |
                                    (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                    (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
            out += digits[n >> 18 & 63];
            out += digits[n >> 12 & 63];
            out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
            out += i + 2 < bytes.size() ? digits[n & 63] : '=';
        }
        return out;
    }
};

}  // namespace brisolet::testing
