// The glTF reader on untrusted bytes: what it accepts, what it converts, and everything it
// refuses, each with an orderly error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brisolet/model/accessor.hpp"
#include "gltf_builder.hpp"
#include "image_encoding.hpp"
#include "model/import/container.hpp"
#include "model/import/limits.hpp"
#include "model/import/reader.hpp"

namespace brisolet {
namespace {

using model::import::GLTF_ERROR;
using model::import::PixelLayout;
using model::import::read_gltf;
using model::import::ReadDocument;
using nlohmann::json;
using testing::GltfBuilder;

// The default largest image side passed to read_gltf. It matches the "at most 16384" refusal
// below.
constexpr std::uint32_t MAX_SIDE = 16384;

// A 2×2 RGBA image with one half-transparent and one fully transparent pixel, so decoding must
// keep alpha.
std::vector<std::uint8_t> small_png() {
    return testing::encode_png({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 0}, 2, 2,
                               SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
}

/// A valid document: one indexed triangle with a textured material on a node of one scene.
/// Views: 0 positions, 1 indices, 2 the image. Accessors: 0 positions, 1 indices.
GltfBuilder base_document() {
    // Builds a fresh document. Views: 0 positions, 1 indices, 2 image. Accessors: 0 positions, 1
    // indices. Cases that name these indices rely on this order.
    GltfBuilder b;
    const int positions = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // 32-bit indices, so cases that expect index refusals are not hidden by index widening.
    const int indices = b.add_indices(std::vector<std::uint32_t>{0, 1, 2});
    b.append("images", {{"bufferView", b.add_view(small_png())}, {"mimeType", "image/png"}});
    // Only magFilter and wrapS are given, so the other sampler fields stay unset.
    b.append("samplers", {{"magFilter", 9728}, {"wrapS", 33071}});
    b.append("textures", {{"source", 0}, {"sampler", 0}});
    b.append("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    b.add_mesh({{"POSITION", positions}}, indices, 0);
    b.append("nodes", {{"mesh", 0}});
    b.append("scenes", {{"nodes", {0}}});
    // An explicit default scene, so a case can point it at a scene that does not exist.
    b.json["scene"] = 0;
    return b;
}

/// What the reader makes of some bytes once their images are decoded too.
struct Read {
    // The parsed document and its buffers; default-constructed when the bytes were refused.
    ReadDocument read;
    // Decoded pixels, one entry per glTF image in document order.
    std::vector<model::import::ImageData> images;
    /// Why the bytes were refused; empty when they were not.
    std::string refusal;
};

// Runs both stages: read_gltf parses synchronously and hands the images over as a pending result,
// and wait() blocks until they are decoded. A failure in either stage becomes the refusal text.
// Only the first stage must report the GLTF_ERROR kind.
Read read_all(const std::vector<std::uint8_t>& bytes, std::uint32_t max_side = MAX_SIDE) {
    auto read = read_gltf(bytes, max_side);
    if (!read.ok()) {
        EXPECT_EQ(read.error().kind(), GLTF_ERROR);
        return {{}, {}, read.error().message()};
    }
    auto images = read->images.wait();
    if (!images) {
        return {{}, {}, images.error().message};
    }
    return {std::move(read).value(), std::move(images).value(), ""};
}

// Returns "(accepted)" instead of an empty string, so a failing HasSubstr shows that the bytes
// were accepted.
std::string refusal(const std::vector<std::uint8_t>& bytes, std::uint32_t max_side = MAX_SIDE) {
    const std::string reason = read_all(bytes, max_side).refusal;
    return reason.empty() ? "(accepted)" : reason;
}

TEST(ReaderTest, ReadsTheSameDocumentFromGlbAndFromTextWithADataUri) {
    // The same builder is written once as GLB and once as a glTF text document, and both must
    // produce identical content.
    for (const bool binary : {true, false}) {
        const GltfBuilder builder = base_document();
        Read all = read_all(binary ? builder.glb() : builder.gltf());
        ASSERT_EQ(all.refusal, "");
        const ReadDocument* read = &all.read;
        const auto& gltf = read->document->gltf;
        EXPECT_EQ(gltf.meshes.size(), 1u);
        EXPECT_EQ(gltf.accessors.size(), 2u);
        ASSERT_EQ(read->buffers.size(), 1u);
        // The buffer must arrive unchanged from either source.
        EXPECT_EQ(read->buffers[0], builder.bin) << "the buffer bytes exactly as given";
        // The parsed glTF buffer keeps no bytes of its own, so buffer data is held in one place
        // only.
        EXPECT_TRUE(gltf.buffers[0].data.empty()) << "buffer bytes live in the buffer data only";
        ASSERT_EQ(all.images.size(), 1u);
        EXPECT_EQ(all.images[0].width, 2u);
        EXPECT_EQ(all.images[0].height, 2u);
        EXPECT_EQ(all.images[0].layout, PixelLayout::RGBA);
        EXPECT_EQ(all.images[0].pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 128,
                                                                   0, 0, 255, 255, 9, 9, 9, 0}));
    }
}

struct Refusal {
    const char* what;
    std::function<void(GltfBuilder&)> change;
    const char* reason;
};

TEST(ReaderTest, RefusesDocumentsThatBreakGltfOrTheRenderersRules) {
    // Sets a value at a JSON pointer path in the builder's document, creating members on the way
    // as nlohmann::json does with operator[].
    const auto set = [](const char* pointer, json value) {
        return [pointer, value](GltfBuilder& b) { b.json[json::json_pointer(pointer)] = value; };
    };
    // Removes one key from element `index` of a top-level collection.
    const auto erase = [](const char* collection, const char* key, std::size_t index = 0) {
        return [=](GltfBuilder& b) { b.json[collection][index].erase(key); };
    };
    // Each case makes one change to a fresh base_document. Its reason only needs to appear as a
    // substring of the refusal message.
    const std::vector<Refusal> cases{
        // The document as a whole.
        {"no asset", [](GltfBuilder& b) { b.json.erase("asset"); }, "asset is missing"},
        {"glTF 1", set("/asset/version", "1.0"), "only glTF 2 is read"},
        {"a required extension", set("/extensionsRequired", {"KHR_draco_mesh_compression"}),
         "requires the extension KHR_draco_mesh_compression"},
        {"a collection that is not an array", set("/nodes", json::object()),
         "nodes is not an array"},
        {"an element that is not an object", set("/nodes/0", 3), "nodes[0] is not an object"},
        // Buffers and views.
        {"a buffer of zero bytes", set("/buffers", {{{"byteLength", 0}}}), "must not be empty"},
        {"a buffer longer than the BIN chunk", set("/buffers", {{{"byteLength", 100000}}}),
         "the BIN chunk holds only"},
        {"a second buffer without a URI",
         set("/buffers", {{{"byteLength", 4}}, {{"byteLength", 4}}}), "buffers[1] has no URI"},
        {"a view past its buffer", set("/bufferViews/0/byteLength", 100000),
         "bufferViews[0] ends past the end of buffer 0"},
        {"a view whose end wraps around",
         [](GltfBuilder& b) {
             // With byteOffset 8 and byteLength 2^64 − 4, the 64-bit sum is 2^64 + 4, which wraps
             // to 4. An end computed by plain addition would therefore look like it lies inside
             // the buffer.
             b.json["bufferViews"][0]["byteOffset"] = 8;
             b.json["bufferViews"][0]["byteLength"] = std::numeric_limits<std::uint64_t>::max() - 3;
         },
         "ends past the end of buffer 0"},
        {"a negative offset", set("/bufferViews/0/byteOffset", -4),
         "bufferViews[0].byteOffset is not a non-negative integer"},
        {"a fractional length", set("/bufferViews/0/byteLength", 36.0),
         "bufferViews[0].byteLength is not a non-negative integer"},
        {"a view of zero bytes", set("/bufferViews/0/byteLength", 0),
         "bufferViews[0].byteLength is 0"},
        {"a view of a missing buffer", set("/bufferViews/0/buffer", 1),
         "bufferViews[0].buffer names buffer 1, but there are 1"},
        {"a stride of 2", set("/bufferViews/0/byteStride", 2), "multiple of 4 from 4 to 252"},
        {"a stride of 0", set("/bufferViews/0/byteStride", 0), "multiple of 4 from 4 to 252"},
        {"a stride of 256", set("/bufferViews/0/byteStride", 256), "multiple of 4 from 4 to 252"},
        {"a stride of 6", set("/bufferViews/0/byteStride", 6), "multiple of 4 from 4 to 252"},
        {"a stride shorter than the elements", set("/bufferViews/0/byteStride", 8),
         "are longer than the byteStride of their view"},
        // Accessors.
        {"an accessor past its view", set("/accessors/0/count", 4),
         "accessors[0] ends past the end of buffer view 0"},
        {"an accessor whose count wraps the range around",
         set("/accessors/0/count", std::numeric_limits<std::uint64_t>::max()),
         "accessors[0] ends past the end of buffer view 0"},
        {"a misaligned accessor offset", set("/accessors/0/byteOffset", 2),
         "not a multiple of its component size"},
        {"an accessor of no elements", set("/accessors/0/count", 0), "accessors[0].count is 0"},
        {"an unknown component type", set("/accessors/0/componentType", 5124),
         "is not a glTF component type"},
        {"an unknown type", set("/accessors/0/type", "VEC5"), "is not a glTF accessor type"},
        {"an accessor of a missing view", set("/accessors/0/bufferView", 7),
         "accessors[0].bufferView names buffer view 7, but there are 3"},
        // Primitives.
        {"an attribute of a missing accessor", set("/meshes/0/primitives/0/attributes/NORMAL", 9),
         "attributes.NORMAL names accessor 9, but there are 2"},
        {"indices of a missing accessor", set("/meshes/0/primitives/0/indices", 2),
         "indices names accessor 2"},
        {"a missing material", set("/meshes/0/primitives/0/material", 1), "names material 1"},
        {"no attributes", set("/meshes/0/primitives/0/attributes", json::object()),
         "attributes is empty"},
        {"no primitives", set("/meshes/0/primitives", json::array()), "primitives is empty"},
        {"attributes of different counts",
         [](GltfBuilder& b) {
             // A NORMAL accessor of two elements beside three positions.
             b.json["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] =
                 b.add_floats({0, 0, 1, 0, 0, 1}, "VEC3");
         },
         "unlike the other attributes"},
        {"two-component positions", set("/accessors/0/type", "VEC2"),
         "is not of a type glTF allows for POSITION"},
        {"positions as shorts",
         [](GltfBuilder& b) {
             // Positions stored as normalised unsigned shorts read from the positions view.
             b.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"] =
                 b.add_accessor(0, GltfBuilder::UNSIGNED_SHORT, "VEC3", 3, 0, true);
         },
         "is not of a type glTF allows for POSITION"},
        {"texture coordinates as unnormalised bytes",
         [](GltfBuilder& b) {
             // Six bytes hold three two-byte elements, left unnormalised.
             b.json["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = b.add_accessor(
                 b.add_view(std::vector<std::uint8_t>(6)), GltfBuilder::UNSIGNED_BYTE, "VEC2", 3);
         },
         "is not of a type glTF allows for TEXCOORD_0"},
        {"positions without a view", erase("accessors", "bufferView"), "has no buffer view"},
        {"sparse positions",
         set("/accessors/0/sparse", {{"count", 1},
                                     {"indices", {{"bufferView", 1}, {"componentType", 5123}}},
                                     {"values", {{"bufferView", 0}}}}),
         "sparse data"},
        {"float indices", set("/accessors/1/componentType", 5126), "is not a SCALAR accessor"},
        {"two-component indices",
         [](GltfBuilder& b) {
             // The count is dropped to 1 so the VEC2 accessor still fits its view; only its type
             // is wrong.
             b.json["accessors"][1]["type"] = "VEC2";
             b.json["accessors"][1]["count"] = 1;
         },
         "is not a SCALAR accessor"},
        {"indices in a strided view", set("/bufferViews/1/byteStride", 4),
         "which indices must not have"},
        {"an index equal to the vertex count",
         [](GltfBuilder& b) {
             // Index 3 equals the vertex count, one past the last valid index, 2.
             b.json["meshes"][0]["primitives"][0]["indices"] =
                 b.add_indices(std::vector<std::uint32_t>{0, 1, 3});
         },
         "has the index 3, but only 3 vertices"},
        // Images, textures, samplers and materials.
        {"an image without a view", erase("images", "bufferView"),
         "images[0].bufferView is missing"},
        {"an image without a MIME type", erase("images", "mimeType"), "mimeType is missing"},
        {"an image of another type", set("/images/0/mimeType", "image/webp"),
         "is neither image/png nor image/jpeg"},
        {"a texture of a missing image", set("/textures/0/source", 1), "names image 1"},
        {"a texture without a source", erase("textures", "source"),
         "textures[0].source is missing"},
        {"a missing sampler", set("/textures/0/sampler", 1), "names sampler 1"},
        {"an unknown magnification filter", set("/samplers/0/magFilter", 9984),
         "magFilter is 9984, which glTF does not define"},
        {"an unknown minification filter", set("/samplers/0/minFilter", 1), "minFilter is 1"},
        {"an unknown wrap mode", set("/samplers/0/wrapT", 10496), "wrapT is 10496"},
        {"a material of a missing texture",
         set("/materials/0/pbrMetallicRoughness/baseColorTexture/index", 3), "names texture 3"},
        {"an unknown alpha mode", set("/materials/0/alphaMode", "ADD"),
         "is not OPAQUE, MASK or BLEND"},
        {"a base colour of three numbers",
         set("/materials/0/pbrMetallicRoughness/baseColorFactor", {1, 1, 1}),
         "baseColorFactor is not an array of 4 numbers"},
        {"an emissive factor of four numbers", set("/materials/0/emissiveFactor", {1, 1, 1, 1}),
         "emissiveFactor is not an array of 3 numbers"},
        {"a normal scale that is no number",
         set("/materials/0/normalTexture", {{"index", 0}, {"scale", "x"}}),
         "normalTexture.scale is not a number"},
        // Nodes and scenes.
        {"a node of a missing mesh", set("/nodes/0/mesh", 1), "nodes[0].mesh names mesh 1"},
        {"a matrix of 15 numbers", set("/nodes/0/matrix", std::vector<int>(15, 1)),
         "matrix is not an array of 16 numbers"},
        {"a rotation of 3 numbers", set("/nodes/0/rotation", {0, 0, 1}),
         "rotation is not an array of 4"},
        {"a missing child", set("/nodes/0/children", {1}), "children[0] names node 1"},
        {"a node that is its own child", set("/nodes/0/children", {0}),
         "nodes[0] is its own ancestor"},
        {"a cycle of two nodes",
         [](GltfBuilder& b) {
             // Nodes 0 and 1 each list the other as a child.
             b.json["nodes"][0]["children"] = {1};
             b.append("nodes", {{"children", {0}}});
         },
         "is its own ancestor"},
        {"a node with two parents",
         [](GltfBuilder& b) {
             // Nodes 1 and 2 both list node 0 as a child.
             b.append("nodes", {{"children", {0}}});
             b.append("nodes", {{"children", {0}}});
         },
         "nodes[0] has two parents, nodes 1 and 2"},
        {"a child listed twice",
         [](GltfBuilder& b) {
             // Node 1 lists node 0 twice.
             b.append("nodes", {{"children", {0, 0}}});
         },
         "lists an element twice"},
        {"a scene listing a node twice", set("/scenes/0/nodes", {0, 0}), "lists an element twice"},
        {"a scene listing a node below another of its nodes",
         [](GltfBuilder& b) {
             // Node 1 has child 2, and node 2 has child 0, so node 0 lies below node 1. The scene
             // lists both nodes.
             b.append("nodes", {{"children", {2}}});
             b.append("nodes", {{"children", {0}}});
             b.json["scenes"][0]["nodes"] = {0, 1};
         },
         "scenes[0] lists node 0, which lies below another node it lists"},
        {"a missing default scene", set("/scene", 1), "scene names scene 1"},
        {"a skin of a missing joint", set("/skins", {{{"joints", {5}}}}), "joints[0] names node 5"},
        {"an animation of a missing sampler",
         set("/animations",
             {{{"samplers", {{{"input", 0}, {"output", 0}}}},
               {"channels", {{{"sampler", 1}, {"target", {{"node", 0}, {"path", "scale"}}}}}}}}),
         "channels[0].sampler names sampler 1"},
        {"a camera that is not an object", set("/cameras", {1}), "cameras[0] is not an object"},
    };
    // A fresh base document for every case, so changes never combine.
    for (const Refusal& c : cases) {
        GltfBuilder builder = base_document();
        c.change(builder);
        EXPECT_THAT(refusal(builder.glb(), MAX_SIDE), ::testing::HasSubstr(c.reason)) << c.what;
    }
}

TEST(ReaderTest, RefusesEveryUriButBase64DataOfBuffersAndOpensNoFile) {
    // A real file beside the working directory, so that a reader that follows URIs would succeed.
    const auto folder = std::filesystem::temp_directory_path() / "brisolet_reader_uri_test";
    std::filesystem::create_directories(folder);
    const GltfBuilder base = base_document();
    std::ofstream(folder / "model.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(base.bin.data()),
               static_cast<std::streamsize>(base.bin.size()));
    const auto previous = std::filesystem::current_path();
    // The loops below use only non-fatal expectations, so they never return early and the previous
    // working directory is restored at the end.
    std::filesystem::current_path(folder);
    const std::string file = (folder / "model.bin").string();
    // The base64 text of the genuine buffer. Variants of it test the data-URI parser rather than
    // the byte length.
    const std::string payload = GltfBuilder::base64(base.bin);

    // Relative, absolute, file-scheme, network and percent-encoded paths. Then data URIs with the
    // wrong media type, without ";base64", cut short by four characters, shifted by one character,
    // or holding a character outside base64, and finally an empty URI.
    for (const std::string& uri : std::vector<std::string>{
             "model.bin",
             "./model.bin",
             "../brisolet_reader_uri_test/model.bin",
             file,
             "file://" + file,
             "file:model.bin",
             "http://localhost/model.bin",
             "model%2Ebin",
             "data:text/plain;base64," + payload,
             "data:image/png;base64," + payload,
             "data:application/octet-stream," + payload,
             "data:application/octet-stream;base64," + payload.substr(0, payload.size() - 4),
             "data:application/octet-stream;base64," + payload.substr(1),
             "data:application/octet-stream;base64,*" + payload.substr(1),
             "",
         }) {
        GltfBuilder builder = base;
        // byteLength is kept at the real size, so only the URI can cause a refusal.
        builder.json["buffers"] = {{{"byteLength", base.bin.size()}, {"uri", uri}}};
        // Different URIs fail at different checks, so any one of the three refusals is accepted.
        EXPECT_THAT(
            refusal(builder.gltf(), MAX_SIDE),
            ::testing::AnyOf(::testing::HasSubstr("buffers[0].uri is not a base64 data URI"),
                             ::testing::HasSubstr("malformed base64"),
                             ::testing::HasSubstr("bytes, but byteLength is")))
            << "buffer URI " << uri;
    }
    // Even a well-formed base64 PNG data URI must be refused for an image.
    const std::string png = "data:image/png;base64," + GltfBuilder::base64(small_png());
    for (const std::string& uri :
         std::vector<std::string>{"texture.png", file, "file://" + file, png}) {
        GltfBuilder builder = base;
        // The image's buffer view is replaced entirely by a URI.
        builder.json["images"][0] = {{"uri", uri}};
        EXPECT_THAT(refusal(builder.glb(), MAX_SIDE),
                    ::testing::HasSubstr("images[0] is given by a URI"))
            << "image URI " << uri;
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

TEST(ReaderTest, RefusesBrokenContainers) {
    const std::vector<std::uint8_t> good = base_document().glb();
    // Copies the good container and writes a little-endian 32-bit value at byte `at`.
    const auto patched = [&good](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        for (int b = 0; b < 4; ++b) {
            bytes[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        return bytes;
    };
    // The JSON chunk's length, read little-endian from bytes 12 to 14. The top byte is ignored,
    // which holds for chunks under 16 MiB.
    const std::size_t json_length = good[12] | good[13] << 8 | good[14] << 16;
    // The BIN chunk's header follows the 12-byte GLB header, the 8-byte JSON chunk header and the
    // JSON itself.
    const std::size_t bin_header = 20 + json_length;
    // The BIN payload length leaves out its own 8-byte header.
    const std::size_t bin_length = good.size() - bin_header - 8;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"a truncated header", {good.begin(), good.begin() + 8}, "The GLB header is truncated."},
        {"version 1", patched(4, 1), "not of version 2"},
        {"a length field larger than the data",
         patched(8, static_cast<std::uint32_t>(good.size() + 4)), "length field does not match"},
        {"trailing bytes after the last chunk",
         [&] {
             // The total length is raised by 4 and four zero bytes are appended so that the length
             // matches. The four extra bytes are then too short for an 8-byte chunk header.
             auto bytes = patched(8, static_cast<std::uint32_t>(good.size() + 4));
             bytes.insert(bytes.end(), 4, 0);
             return bytes;
         }(),
         "A GLB chunk header is truncated."},
        {"a JSON chunk past the end", patched(12, static_cast<std::uint32_t>(good.size())),
         "extends past the end"},
        {"a JSON chunk of odd length", patched(12, static_cast<std::uint32_t>(json_length - 1)),
         "not a multiple of 4"},
        {"a first chunk that is not JSON", patched(16, 0x004E4942),
         "The first GLB chunk is not JSON."},
        {"a second chunk that is not BIN", patched(bin_header + 4, 0x12345678),
         "The second GLB chunk is not BIN."},
        // A length that the glTF library itself would accept, reading 8 bytes past the data.
        {"a BIN chunk 8 bytes too long",
         patched(bin_header, static_cast<std::uint32_t>(bin_length + 8)), "extends past the end"},
        {"no JSON at all", GltfBuilder::container("", {}), "has no JSON chunk"},
        {"JSON that does not parse", GltfBuilder::container("{\"asset\":   ", {}),
         "is not valid JSON"},
        {"text that is not JSON", {'h', 'e', 'l', 'l', 'o'}, "is not valid JSON"},
        {"an empty document", {}, "is not valid JSON"},
    };
    // Each container must fail with its own reason, not just fail.
    for (const auto& c : cases) {
        EXPECT_THAT(refusal(c.bytes, MAX_SIDE), ::testing::HasSubstr(c.reason)) << c.what;
    }
}

/// `depth` nested arrays as the value of the asset's extras.
std::vector<std::uint8_t> nested_document(std::size_t depth) {
    // For example, depth 2 gives {"asset":{"version":"2.0","extras":[[]]}}.
    const std::string text = R"({"asset":{"version":"2.0","extras":)" + std::string(depth, '[') +
                             std::string(depth, ']') + "}}";
    return {text.begin(), text.end()};
}

TEST(ReaderTest, DocumentsPastEverySizeLimitAreRefusedInOrder) {
    using model::import::MAX_JSON_NESTING;
    // The document's own object and the asset take two levels.
    EXPECT_EQ(refusal(nested_document(MAX_JSON_NESTING - 2)), "(accepted)");
    // One level more than the accepted document crosses the limit.
    EXPECT_THAT(refusal(nested_document(MAX_JSON_NESTING - 1), MAX_SIDE),
                ::testing::HasSubstr("nests arrays and objects more than 128 levels deep"));
    // Far beyond what the glTF library's recursive parser survives.
    EXPECT_THAT(refusal(nested_document(200000), MAX_SIDE), ::testing::HasSubstr("levels deep"));

    // A chain of 100,000 nodes, each the child of the one before, with a mesh at its end.
    GltfBuilder chain = base_document();
    // A 100,000-node chain must still be accepted.
    constexpr std::size_t length = 100000;
    json nodes = json::array();
    for (std::size_t i = 0; i + 1 < length; ++i) {
        nodes.push_back({{"children", {i + 1}}});
    }
    nodes.push_back({{"mesh", 0}});
    chain.json["nodes"] = std::move(nodes);
    EXPECT_EQ(refusal(chain.glb()), "(accepted)");
    // Making the last node's child node 0 turns the chain into a cycle of 100,000 nodes, which
    // must be found.
    chain.json["nodes"][length - 1]["children"] = {0};
    EXPECT_THAT(refusal(chain.glb(), MAX_SIDE), ::testing::HasSubstr("is its own ancestor"));

    // Primitives that together ask for more vertices than import may process, though they share
    // one small accessor.
    GltfBuilder shared = base_document();
    // 32,768 zero vertices in one accessor. Each of the 600 primitives that uses it adds its
    // vertices to the total again.
    const int positions = shared.add_floats(std::vector<float>(3 * 32768), "VEC3");
    json primitives = json::array();
    for (int i = 0; i < 600; ++i) {
        primitives.push_back({{"attributes", {{"POSITION", positions}}}});
    }
    shared.json["meshes"][0]["primitives"] = primitives;
    EXPECT_THAT(refusal(shared.glb(), MAX_SIDE),
                ::testing::HasSubstr("more than 33554432 vertices and indices"));
}

TEST(ReaderTest, ImageSizesAreCheckedBeforeAnyPixelIsDecoded) {
    const std::vector<std::uint8_t> png = small_png();
    const std::vector<std::uint8_t> jpeg =
        testing::encode_jpeg(std::vector<std::uint8_t>(2 * 2 * 3), 2, 2);
    // Replaces all images with the given encoded ones. Anything whose second byte is not 'P' is
    // labelled JPEG, so the GIF case below is labelled JPEG and must be refused by its content.
    const auto document = [](std::vector<std::vector<std::uint8_t>> images) {
        GltfBuilder builder = base_document();
        builder.json["images"] = json::array();
        for (const auto& image : images) {
            // A PNG signature has 'P' as its second byte, so this check tells the two encoders'
            // outputs apart.
            const bool is_png = image[1] == 'P';
            builder.append("images", {{"bufferView", builder.add_view(image)},
                                      {"mimeType", is_png ? "image/png" : "image/jpeg"}});
        }
        return builder.glb();
    };
    // The forged headers claim sizes their pixel data lacks, so each size refusal must come from
    // the header before any decoding.
    const struct {
        const char* what;
        std::vector<std::vector<std::uint8_t>> images;
        std::uint32_t max_side;
        const char* reason;
    } cases[] = {
        {"a PNG wider than the device allows",
         {testing::forge_png_size(png, 16385, 2)},
         16384,
         "Image 0 is 16385×2 pixels; the device's images are at most 16384"},
        {"a PNG higher than a small device allows",
         {testing::forge_png_size(png, 2, 300)},
         256,
         "is 2×300 pixels"},
        {"a JPEG of 20000 × 20000",
         {png, testing::forge_jpeg_size(jpeg, 20000, 20000)},
         16384,
         "Image 1 is 20000×20000 pixels"},
        {"two images of 16384 × 16384, 2 GiB in all",
         {testing::forge_png_size(png, 16384, 16384), testing::forge_png_size(png, 16384, 16384)},
         16384,
         "The document's images hold more than 1024 MiB of pixels."},
        {"a PNG whose data does not match its size",
         {testing::forge_png_size(png, 4, 4)},
         16384,
         "Image 0: The PNG image cannot be decoded"},
        {"a truncated JPEG",
         {std::vector<std::uint8_t>(jpeg.begin(), jpeg.end() - 8)},
         16384,
         "Image 0: The JPEG"},
        {"neither PNG nor JPEG",
         {std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0}},
         16384,
         "Image 0: The image is neither PNG nor JPEG."},
    };
    // Each case is read with its own largest side, so the 256 case stands for a small device.
    for (const auto& c : cases) {
        EXPECT_THAT(refusal(document(c.images), c.max_side), ::testing::HasSubstr(c.reason))
            << c.what;
    }
}

TEST(ReaderTest, ADocumentDroppedWhileItsImagesDecodeWaitsForThem) {
    // The decoders read the document's buffers; dropping it first must not free them under them.
    GltfBuilder builder = base_document();
    // 512×512 patterned pixels, so that the image is large enough for its decoding to take time.
    std::vector<std::uint8_t> pixels(512 * 512 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    }
    builder.json["images"][0]["bufferView"] =
        builder.add_view(testing::encode_png(pixels, 512, 512, SPNG_COLOR_TYPE_TRUECOLOR));
    // Each read is dropped at the end of its iteration without wait(), while its decode may still
    // be running.
    for (int i = 0; i < 4; ++i) {
        auto read = read_gltf(builder.glb(), MAX_SIDE);
        ASSERT_TRUE(read.ok());
    }
}

TEST(ReaderTest, DecodesEveryPngAndJpegKindIntoRgbOrRgba) {
    const std::vector<std::uint8_t> grey{0, 90, 180, 255};
    const std::vector<std::uint8_t> grey_alpha{0, 10, 90, 20, 180, 30, 255, 40};
    const std::vector<std::uint8_t> rgb{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 16-bit grey 0x1234, 0xFEDC, 0 and 0xFFFF (given to the encoder in host order), scaled to
    // 8 bits: 18, 254, 0, 255.
    const std::vector<std::uint8_t> grey16{0x34, 0x12, 0xDC, 0xFE, 0x00, 0x00, 0xFF, 0xFF};
    // Two RGBA palette entries: entry 0 opaque and entry 1 fully transparent.
    const std::vector<std::uint8_t> palette{10, 20, 30, 255, 40, 50, 60, 0};
    const struct {
        const char* what;
        std::vector<std::uint8_t> encoded;
        PixelLayout layout;
        std::vector<std::uint8_t> pixels;
    } cases[] = {
        {"grey",
         testing::encode_png(grey, 2, 2, SPNG_COLOR_TYPE_GRAYSCALE),
         PixelLayout::RGB,
         {0, 0, 0, 90, 90, 90, 180, 180, 180, 255, 255, 255}},
        {"grey with alpha",
         testing::encode_png(grey_alpha, 2, 2, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA),
         PixelLayout::RGBA,
         {0, 0, 0, 10, 90, 90, 90, 20, 180, 180, 180, 30, 255, 255, 255, 40}},
        {"16-bit grey",
         testing::encode_png(grey16, 2, 2, SPNG_COLOR_TYPE_GRAYSCALE, 16),
         PixelLayout::RGB,
         {0x12, 0x12, 0x12, 0xFE, 0xFE, 0xFE, 0, 0, 0, 255, 255, 255}},
        {"RGB", testing::encode_png(rgb, 2, 2, SPNG_COLOR_TYPE_TRUECOLOR), PixelLayout::RGB, rgb},
        {"palette with transparency",
         testing::encode_png({0, 1, 1, 0}, 2, 2, SPNG_COLOR_TYPE_INDEXED, 8, palette),
         PixelLayout::RGBA,
         {10, 20, 30, 255, 40, 50, 60, 0, 40, 50, 60, 0, 10, 20, 30, 255}},
        {"grey JPEG",
         testing::encode_jpeg({0, 255, 255, 0}, 2, 2, true, 100),
         PixelLayout::RGB,
         {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
    };
    // The MIME type follows the encoded bytes by the same second-byte test as above.
    for (const auto& c : cases) {
        GltfBuilder builder = base_document();
        builder.json["images"][0] = {
            {"bufferView", builder.add_view(c.encoded)},
            {"mimeType", c.encoded[1] == 'P' ? "image/png" : "image/jpeg"}};
        const Read read = read_all(builder.glb());
        ASSERT_EQ(read.refusal, "") << c.what;
        EXPECT_EQ(read.images[0].layout, c.layout) << c.what;
        EXPECT_EQ(read.images[0].pixels, c.pixels) << c.what;
    }
    // A colour JPEG is lossy: compare within the codec's error.
    std::vector<std::uint8_t> colours(8 * 8 * 3);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 200 : i % 3 == 1 ? 100 : 30);
    }
    GltfBuilder builder = base_document();
    builder.json["images"][0] = {
        {"bufferView", builder.add_view(testing::encode_jpeg(colours, 8, 8))},
        {"mimeType", "image/jpeg"}};
    const Read read = read_all(builder.glb());
    ASSERT_EQ(read.refusal, "");
    ASSERT_EQ(read.images[0].layout, PixelLayout::RGB);
    ASSERT_EQ(read.images[0].pixels.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        EXPECT_NEAR(read.images[0].pixels[i], colours[i], 3) << "byte " << i;
    }
}

TEST(ReaderTest, ConvertsIntegerTextureCoordinatesAndColoursToFloats) {
    GltfBuilder builder = base_document();
    // Two-byte texture coordinates after a one-byte offset, 4 bytes apart.
    const int uv_view =
        builder.add_view(std::vector<std::uint8_t>{9, 0, 255, 9, 9, 51, 255, 9, 9, 0, 102}, 4);
    const int uv = builder.add_accessor(uv_view, GltfBuilder::UNSIGNED_BYTE, "VEC2", 3, 1, true);
    // Three unsigned-short RGB colours: (0,65535,13107), (65535,0,0) and (32768,1,2).
    const int colour_view =
        builder.add_view_of(std::vector<std::uint16_t>{0, 65535, 13107, 65535, 0, 0, 32768, 1, 2});
    const int colour =
        builder.add_accessor(colour_view, GltfBuilder::UNSIGNED_SHORT, "VEC3", 3, 0, true);
    const int float_colour = builder.add_floats({0.5f, 0.25f, 1, 0, 0, 0, 1, 1, 1}, "VEC3");
    auto& attributes = builder.json["meshes"][0]["primitives"][0]["attributes"];
    attributes["TEXCOORD_0"] = uv;
    attributes["COLOR_0"] = colour;
    // A second primitive shares the coordinates and has three-component float colours.
    json second = builder.json["meshes"][0]["primitives"][0];
    second["attributes"]["COLOR_0"] = float_colour;
    builder.json["meshes"][0]["primitives"].push_back(second);

    auto read = model::import::read_gltf_document(builder.glb());
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    const model::Document& document = *read->document;
    // Reads a converted accessor through AccessorDetails, honouring its stride, as element_size /
    // 4 floats per element.
    const auto values = [&](std::size_t primitive, const char* name) {
        const int index = model::Document::attribute(document.primitive(0, primitive), name);
        const model::AccessorDetails details =
            model::AccessorDetails::from(document, read->buffers, static_cast<std::size_t>(index));
        EXPECT_EQ(details.component_type, model::ComponentType::Float) << name;
        std::vector<float> out;
        for (std::size_t i = 0; i < details.count; ++i) {
            const std::size_t width = details.element_size / 4;
            for (std::size_t c = 0; c < width; ++c) {
                float value;
                std::memcpy(&value, details.bytes.data() + i * details.stride + 4 * c, 4);
                out.push_back(value);
            }
        }
        return out;
    };
    EXPECT_EQ(values(0, "TEXCOORD_0"),
              (std::vector<float>{0.0f, 1.0f, 51 / 255.0f, 1.0f, 0.0f, 102 / 255.0f}));
    // Normalised shorts are divided by 65535, and a fourth component of 1 is appended, so three
    // RGB colours become twelve floats.
    EXPECT_EQ(values(0, "COLOR_0"),
              (std::vector<float>{0.0f, 1.0f, 13107 / 65535.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                                  32768 / 65535.0f, 1 / 65535.0f, 2 / 65535.0f, 1.0f}));
    // Three-component float colours also gain an alpha of 1.
    EXPECT_EQ(values(1, "COLOR_0"),
              (std::vector<float>{0.5f, 0.25f, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1}));
    // Both primitives end up naming the same converted accessor.
    EXPECT_EQ(model::Document::attribute(document.primitive(0, 0), "TEXCOORD_0"),
              model::Document::attribute(document.primitive(0, 1), "TEXCOORD_0"))
        << "a shared accessor is converted once";
    // The conversion writes a new accessor and leaves the source accessor's component type as it
    // was.
    EXPECT_EQ(document.accessor(static_cast<std::size_t>(uv)).componentType,
              GltfBuilder::UNSIGNED_BYTE)
        << "the source accessor stays as it was";
}

TEST(ReaderTest, AllowsASceneRootThatHasAParentInAnotherScene) {
    GltfBuilder builder = base_document();
    // Node 1 becomes node 0's parent. Node 0 is scene 0's root and node 1 is scene 1's root, and
    // the rule against listing a node below another applies only within one scene.
    builder.append("nodes", {{"children", {0}}});
    builder.json["scenes"] = {{{"nodes", {0}}}, {{"nodes", {1}}}};
    EXPECT_EQ(refusal(builder.glb()), "(accepted)");
}

const std::filesystem::path ASSIMP_GLTF = "/usr/share/assimp/models/glTF2";

TEST(ReaderTest, EveryFileOfTheAssimpTestModelsEndsInAnOrderlyResult) {
    ASSERT_TRUE(std::filesystem::exists(ASSIMP_GLTF))
        << "scripts/setup.sh installs assimp-testmodels";
    // nullptr means the file must be accepted. Otherwise the text must appear in its refusal.
    const std::map<std::string, const char*> expected{
        {"BoxTextured-glTF-Binary/BoxTextured.glb", nullptr},
        {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", nullptr},
        {"BoxBadNormals-glTF-Binary/BoxBadNormals.glb", nullptr},
        {"BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", nullptr},
        {"BoxTextured-glTF/BoxTextured.gltf", "is not a base64 data URI"},
        {"BoxTextured-glTF-Embedded/BoxTextured.gltf", "images[0] is given by a URI"},
        {"MissingBin/BoxTextured.gltf", "is not a base64 data URI"},
        {"RecursiveNodes/RecursiveNodes.gltf", "is its own ancestor"},
        {"SchemaFailures/sceneWrongType.gltf", "is not a base64 data URI"},
        {"TestNoRootNode/NoScene.gltf", "scene names scene 0, but there are 0"},
        {"draco/2CylinderEngine.gltf", "requires the extension KHR_draco_mesh_compression"},
    };
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ASSIMP_GLTF)) {
        const auto extension = entry.path().extension();
        if (extension != ".gltf" && extension != ".glb") {
            continue;
        }
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // Whatever the file, the reader answers with a document or an error.
        const std::string reason = refusal(bytes);
        const std::string name = std::filesystem::relative(entry.path(), ASSIMP_GLTF).string();
        const auto rule = expected.find(name);
        // Files without a rule only need to end in some answer.
        if (rule == expected.end()) {
            continue;
        }
        if (rule->second == nullptr) {
            EXPECT_EQ(reason, "(accepted)") << name;
        } else {
            EXPECT_THAT(reason, ::testing::HasSubstr(rule->second)) << name;
        }
    }
    // The walk must have found more files than the rules name, so files beyond the listed ones
    // were read too.
    EXPECT_GT(files, expected.size());
}

}  // namespace
}  // namespace brisolet
