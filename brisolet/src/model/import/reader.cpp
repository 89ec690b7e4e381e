#include "model/import/reader.hpp"

#include <map>
#include <string>

#include "model/import/attributes.hpp"
#include "model/import/container.hpp"
#include "model/import/validate.hpp"

namespace brisolet::model::import {

namespace {

error::Error refuse(std::string reason) {
    return error::Error::other(GLTF_ERROR, std::move(reason));
}

// The glTF library's file and image callbacks: a second line behind validation, which lets no
// URI through. Nothing is opened and no image is decoded here.
bool no_file_exists(const std::string&, void*) {
    return false;
}
std::string path_unchanged(const std::string& path, void*) {
    return path;
}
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
bool images_left_encoded(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                         const unsigned char*, int, void*) {
    return true;
}

std::size_t json_size(const nlohmann::json& root, const char* key) {
    const auto found = root.find(key);
    return found == root.end() ? 0 : found->size();
}

/// Stage 3's check: the glTF library kept every element that validation saw, so indices mean the
/// same to both.
bool parse_agrees(const nlohmann::json& root, const tinygltf::Model& gltf) {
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
    for (std::size_t i = 0; i < gltf.meshes.size(); ++i) {
        if (root["meshes"][i]["primitives"].size() != gltf.meshes[i].primitives.size()) {
            return false;
        }
    }
    for (std::size_t i = 0; i < gltf.buffers.size(); ++i) {
        if (root["buffers"][i]["byteLength"].get<std::uint64_t>() != gltf.buffers[i].data.size()) {
            return false;
        }
    }
    return true;
}

/// Stage 4's check of index values: below the vertex count of every primitive that uses them.
std::optional<std::string> check_index_values(const Document& document, const BufferData& buffers) {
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
            if (found->second >= vertices) {
                return "meshes[" + std::to_string(m) + "].primitives[" + std::to_string(p) +
                       "] has the index " + std::to_string(found->second) + ", but only " +
                       std::to_string(vertices) + " vertices.";
            }
        }
    }
    return std::nullopt;
}

}  // namespace

error::Result<ReadDocument> read_gltf_document(std::span<const std::uint8_t> bytes) {
    auto split = split_container(bytes);
    if (auto* reason = std::get_if<std::string>(&split)) {
        return refuse(std::move(*reason));
    }
    const Container& container = std::get<Container>(split);
    auto parsed_json = parse_json(container.json);
    if (auto* reason = std::get_if<std::string>(&parsed_json)) {
        return refuse(std::move(*reason));
    }
    const nlohmann::json& root = std::get<nlohmann::json>(parsed_json);
    const std::optional<std::size_t> bin_size =
        container.bin ? std::optional<std::size_t>(container.bin->size()) : std::nullopt;
    if (auto reason = validate_document(root, bin_size)) {
        return refuse(std::move(*reason));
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
        return refuse("The glTF document cannot be parsed: " + err);
    }
    if (!parse_agrees(root, document->gltf)) {
        return refuse("The glTF parser read the document differently from its validation.");
    }

    ReadDocument read;
    read.buffers.reserve(document->gltf.buffers.size());
    for (tinygltf::Buffer& buffer : document->gltf.buffers) {
        read.buffers.push_back(std::move(buffer.data));
        buffer.data.clear();
    }
    if (auto reason = check_index_values(*document, read.buffers)) {
        return refuse(std::move(*reason));
    }
    convert_vertex_attributes(*document, read.buffers);
    read.document = std::move(document);
    return read;
}

error::Result<ReadDocument> read_gltf(std::span<const std::uint8_t> bytes,
                                      std::uint32_t max_image_side) {
    auto read = read_gltf_document(bytes);
    if (!read) {
        return read;
    }
    const Document& document = *read->document;
    std::vector<std::span<const std::uint8_t>> encoded;
    encoded.reserve(document.gltf.images.size());
    for (const tinygltf::Image& image : document.gltf.images) {
        const tinygltf::BufferView& view =
            document.gltf.bufferViews[static_cast<std::size_t>(image.bufferView)];
        encoded.push_back(
            std::span<const std::uint8_t>(read->buffers[static_cast<std::size_t>(view.buffer)])
                .subspan(view.byteOffset, view.byteLength));
    }
    auto images = decode_images(encoded, max_image_side);
    if (auto* reason = std::get_if<std::string>(&images)) {
        return refuse(std::move(*reason));
    }
    read->images = std::get<std::vector<ImageData>>(std::move(images));
    return read;
}

}  // namespace brisolet::model::import
