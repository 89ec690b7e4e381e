/*
 * Turns glTF or GLB bytes into a ReadDocument: the container is split, its JSON parsed and
 * validated, and then the glTF library parses the same bytes with file access refused and images
 * left encoded. The two parses must agree on every collection count, after which the buffer bytes
 * move out of the library's model. Index values are then checked and vertex attributes converted.
 * Image decoding starts either early from the GLB's BIN chunk or from the converted buffers at the
 * end. The three public readers differ only in that choice.
 */
#include "model/import/reader.hpp"

#include <map>
#include <string>

#include "model/import/attributes.hpp"
#include "model/import/container.hpp"
#include "model/import/validate.hpp"

namespace brisolet::model::import {

namespace {

// Every refusal of this reader becomes an error of the GLTF_ERROR kind, carrying its message.
error::Error refuse(GltfError refusal) {
    return error::Error::other(GLTF_ERROR, std::move(refusal.message));
}

// The glTF library's file and image callbacks: a second line behind validation, which lets no
// URI through. Nothing is opened and no image is decoded here.
bool no_file_exists(const std::string&, void*) {
    // Every URI is reported missing.
    return false;
}
std::string path_unchanged(const std::string& path, void*) {
    return path;
}
// The message is appended and false returned, which makes the loader fail.
bool no_file_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err != nullptr) {
        *err += "Refused to read the file " + path + ".\n";
    }
    return false;
}
bool no_file_written(std::string* err, const std::string& path, const std::vector<unsigned char>&,
                     void*) {
    if (err != nullptr) {
        *err += "Refused to write the file " + path + ".\n";
    }
    return false;
}
// Returning true without decoding lets the loader accept images with no pixels. Decoding is left
// to PendingImages.
bool images_left_encoded(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                         const unsigned char*, int, void*) {
    return true;
}

// A missing key counts as an empty collection.
std::size_t json_size(const nlohmann::json& root, const char* key) {
    const auto found = root.find(key);
    return found == root.end() ? 0 : found->size();
}

/// Stage 3's check: the glTF library kept every element that validation saw, so indices mean the
/// same to both.
bool parse_agrees(const nlohmann::json& root, const tinygltf::Model& gltf) {
    // The same thirteen collections are compared by size on both sides.
    const std::pair<const char*, std::size_t> collections[] = {
        {"buffers", gltf.buffers.size()},       {"bufferViews", gltf.bufferViews.size()},
        {"accessors", gltf.accessors.size()},   {"images", gltf.images.size()},
        {"samplers", gltf.samplers.size()},     {"textures", gltf.textures.size()},
        {"materials", gltf.materials.size()},   {"meshes", gltf.meshes.size()},
        {"nodes", gltf.nodes.size()},           {"scenes", gltf.scenes.size()},
        {"cameras", gltf.cameras.size()},       {"skins", gltf.skins.size()},
        {"animations", gltf.animations.size()},
    };
    for (const auto& [key, parsed] : collections) {
        if (json_size(root, key) != parsed) {
            return false;
        }
    }
    // Indexing the JSON is in range because the mesh counts matched above.
    for (std::size_t i = 0; i < gltf.meshes.size(); ++i) {
        if (root["meshes"][i]["primitives"].size() != gltf.meshes[i].primitives.size()) {
            return false;
        }
    }
    // A buffer whose byteLength says 1000 while the loader holds 1004 bytes is refused.
    for (std::size_t i = 0; i < gltf.buffers.size(); ++i) {
        if (root["buffers"][i]["byteLength"].get<std::uint64_t>() != gltf.buffers[i].data.size()) {
            return false;
        }
    }
    return true;
}

/// Stage 4's check of index values: below the vertex count of every primitive that uses them.
GltfResult<void> check_index_values(const Document& document, const BufferData& buffers) {
    // An index accessor shared by three primitives is scanned only once.
    std::map<int, std::uint32_t> largest;  // per index accessor, read once however often used
    for (std::size_t m = 0; m < document.gltf.meshes.size(); ++m) {
        const auto& primitives = document.gltf.meshes[m].primitives;
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = primitives[p];
            if (primitive.indices < 0) {
                continue;
            }
            auto found = largest.find(primitive.indices);
            if (found == largest.end()) {
                const AccessorDetails indices = AccessorDetails::from(
                    document, buffers, static_cast<std::size_t>(primitive.indices));
                // An empty accessor gives 0, which fails only against a primitive with no
                // vertices.
                std::uint32_t max = 0;
                for (std::size_t i = 0; i < indices.count; ++i) {
                    max = std::max(max, indices.index(i));
                }
                found = largest.emplace(primitive.indices, max).first;
            }
            // Validation made every attribute of the primitive of one count, the vertex count.
            const std::size_t vertices =
                document.accessor(static_cast<std::size_t>(primitive.attributes.begin()->second))
                    .count;
            // With 3 vertices, indices 0 to 2 pass and 3 is refused.
            if (found->second >= vertices) {
                return GltfError{"meshes[" + std::to_string(m) + "].primitives[" +
                                 std::to_string(p) + "] has the index " +
                                 std::to_string(found->second) + ", but only " +
                                 std::to_string(vertices) + " vertices."};
            }
        }
    }
    return {};
}

}  // namespace

namespace {

/// When the images start decoding.
enum class Images { None, AfterParsing, FromInput };

/// The encoded images of a validated document when all of them lie in the BIN chunk of a GLB,
/// as spans of `container` itself; nothing otherwise.
std::optional<std::vector<std::span<const std::uint8_t>>> images_in_bin(
    const nlohmann::json& root, const Container& container) {
    // No images gives an empty list rather than nothing, so decoding starts early with no work.
    std::vector<std::span<const std::uint8_t>> encoded;
    const auto images = root.find("images");
    if (images == root.end()) {
        return encoded;
    }
    for (const nlohmann::json& image : *images) {
        const nlohmann::json& view = root["bufferViews"][image["bufferView"].get<std::size_t>()];
        const std::size_t buffer = view["buffer"].get<std::size_t>();
        // A missing BIN chunk, an image in another buffer, or buffer 0 with a URI returns nothing.
        // Decoding then falls back to the start after conversion.
        if (!container.bin || buffer != 0 || root["buffers"][0].contains("uri")) {
            return std::nullopt;
        }
        // A missing byteOffset counts as 0.
        encoded.push_back(container.bin->subspan(view.value("byteOffset", std::size_t{0}),
                                                 view["byteLength"].get<std::size_t>()));
    }
    return encoded;
}

error::Result<ReadDocument> read(std::span<const std::uint8_t> bytes, Images images,
                                 std::uint32_t max_image_side) {
    auto split = split_container(bytes);
    if (!split) {
        return refuse(split.take_error());
    }
    const Container& container = *split;
    auto parsed_json = parse_json(container.json);
    if (!parsed_json) {
        return refuse(parsed_json.take_error());
    }
    const nlohmann::json& root = *parsed_json;
    // Plain JSON glTF has no BIN chunk and passes nothing.
    const std::optional<std::size_t> bin_size =
        container.bin ? std::optional<std::size_t>(container.bin->size()) : std::nullopt;
    if (auto valid = validate_document(root, bin_size); !valid) {
        return refuse(valid.take_error());
    }

    // Validation has checked every image's range, so decoding may start now, while the document
    // is parsed, when the images can be read from the input itself.
    std::optional<PendingImages> pending;
    // Sets `pending` only on success; failures are returned for refuse.
    const auto start = [&](std::vector<std::span<const std::uint8_t>> encoded) -> GltfResult<void> {
        auto started = PendingImages::start(std::move(encoded), max_image_side);
        if (!started) {
            return started.take_error();
        }
        pending = std::move(started).value();
        return {};
    };
    if (images == Images::FromInput) {
        if (auto encoded = images_in_bin(root, container)) {
            if (auto started = start(std::move(*encoded)); !started) {
                return refuse(started.take_error());
            }
        }
    }

    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(
        {&no_file_exists, &path_unchanged, &no_file_read, &no_file_written, nullptr});
    loader.SetImageLoader(&images_left_encoded, nullptr);
    auto document = std::make_unique<Document>();
    std::string err, warn;
    // split_container refused anything of 4 GiB or more, so the sizes fit.
    const bool loaded =
        container.binary
            ? loader.LoadBinaryFromMemory(&document->gltf, &err, &warn, bytes.data(),
                                          static_cast<unsigned int>(bytes.size()), "")
            : loader.LoadASCIIFromString(&document->gltf, &err, &warn,
                                         reinterpret_cast<const char*>(container.json.data()),
                                         static_cast<unsigned int>(container.json.size()), "");
    if (!loaded) {
        return refuse(GltfError{"The glTF document cannot be parsed: " + err});
    }
    if (!parse_agrees(root, document->gltf)) {
        return refuse(
            GltfError{"The glTF parser read the document differently from its validation."});
    }

    ReadDocument read;
    read.buffers.reserve(document->gltf.buffers.size());
    // The bytes move into read.buffers. clear() leaves each library vector empty instead of in a
    // moved-from state.
    for (tinygltf::Buffer& buffer : document->gltf.buffers) {
        read.buffers.push_back(std::move(buffer.data));
        buffer.data.clear();
    }
    // The index check reads read.buffers, so it must run after the move.
    if (auto checked = check_index_values(*document, read.buffers); !checked) {
        return refuse(checked.take_error());
    }
    // Conversion appends to buffers, which may move their bytes: decoders read them only after.
    convert_vertex_attributes(*document, read.buffers);
    // Reached for AfterParsing, and for FromInput when the images were not all in the BIN chunk.
    // The spans point into read.buffers, whose bytes must not change afterwards.
    if (images != Images::None && !pending) {
        std::vector<std::span<const std::uint8_t>> encoded;
        encoded.reserve(document->gltf.images.size());
        for (const tinygltf::Image& image : document->gltf.images) {
            const tinygltf::BufferView& view =
                document->gltf.bufferViews[static_cast<std::size_t>(image.bufferView)];
            encoded.push_back(
                std::span<const std::uint8_t>(read.buffers[static_cast<std::size_t>(view.buffer)])
                    .subspan(view.byteOffset, view.byteLength));
        }
        if (auto started = start(std::move(encoded)); !started) {
            return refuse(started.take_error());
        }
    }
    read.document = std::move(document);
    if (pending) {
        read.images = std::move(*pending);
    }
    return read;
}

}  // namespace

// Images are never decoded, so the side bound is unused.
error::Result<ReadDocument> read_gltf_document(std::span<const std::uint8_t> bytes) {
    return read(bytes, Images::None, 0);
}

// Decoding starts only after conversion, from the document's own buffers.
error::Result<ReadDocument> read_gltf(std::span<const std::uint8_t> bytes,
                                      std::uint32_t max_image_side) {
    return read(bytes, Images::AfterParsing, max_image_side);
}

// Decoding may read the caller's bytes directly, so they must outlive it.
error::Result<ReadDocument> read_gltf_borrowing(std::span<const std::uint8_t> bytes,
                                                std::uint32_t max_image_side) {
    return read(bytes, Images::FromInput, max_image_side);
}

}  // namespace brisolet::model::import
