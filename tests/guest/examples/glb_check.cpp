/*
 * Checks one binary glTF file and gathers every fault as a line of text instead of stopping at the
 * first. Checker::run calls its stages in a fixed order: container() splits the header and the
 * JSON and BIN chunks and parses the JSON; only then does document() check references and byte
 * ranges, then each mesh primitive is checked and its triangles summed into the signed volume, and
 * images() checks the textures and embedded images last. Every stage reads the parsed document and
 * the BIN span that the earlier stages stored on the Checker, and reports through fail(). The
 * Checker is meant for one use, because run() moves its result out.
 */
#include "glb_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace guest_examples {

namespace {

using nlohmann::json;

// Does no bounds check, so callers must make sure `at + 4` is within `bytes`; container() checks
// the size before each read.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);  // little-endian, as this machine
    return value;
}

// A validated accessor. `view` ends just after its last element, so element i starts `stride * i`
// bytes into it.
struct Accessor {
    std::span<const std::uint8_t> view;  // from the accessor's first element
    std::size_t stride = 0;
    std::size_t count = 0;
    int components = 0;
    int component_type = 0;
};

class Checker {
  public:
    explicit Checker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The && stops at the first stage that fails, so meshes are never walked over a document whose
    // lists are missing or whose buffer ranges are unknown.
    GlbCheck run() {
        if (container() && document()) {
            for (std::size_t m = 0; m < doc()["meshes"].size(); ++m) {
                for (std::size_t p = 0; p < doc()["meshes"][m]["primitives"].size(); ++p) {
                    primitive(doc()["meshes"][m]["primitives"][p],
                              "mesh " + std::to_string(m) + " primitive " + std::to_string(p));
                }
            }
            images();
        }
        return std::move(result_);
    }

  private:
    json& doc() { return result_.document; }

    void fail(std::string problem) { result_.problems.push_back(std::move(problem)); }

    // The 12-byte header holds the magic, the version and the total length. A wrong version is
    // reported but checking goes on; a wrong magic or length stops it.
    bool container() {
        if (bytes_.size() < 12 || std::memcmp(bytes_.data(), "glTF", 4) != 0) {
            fail("no glTF magic");
            return false;
        }
        if (u32_at(bytes_, 4) != 2) {
            fail("version " + std::to_string(u32_at(bytes_, 4)));
        }
        // The stated length must equal the file size exactly, so a truncated file or one with
        // trailing bytes stops here.
        if (u32_at(bytes_, 8) != bytes_.size()) {
            fail("header length " + std::to_string(u32_at(bytes_, 8)) + " for a file of " +
                 std::to_string(bytes_.size()) + " bytes");
            return false;
        }
        std::size_t at = 12;
        // Reads the chunk at `at` and moves `at` past its 8-byte header and its data, so the two
        // calls read consecutive chunks.
        const auto chunk = [&](const char* type) -> std::optional<std::span<const std::uint8_t>> {
            if (bytes_.size() - at < 8) {
                fail(std::string("no ") + type + " chunk");
                return std::nullopt;
            }
            const std::uint32_t length = u32_at(bytes_, at);
            if (std::memcmp(bytes_.data() + at + 4, type, 4) != 0 ||
                length > bytes_.size() - at - 8) {
                fail(std::string("no ") + type + " chunk of " + std::to_string(length) +
                     " bytes at " + std::to_string(at));
                return std::nullopt;
            }
            // A length that is not a multiple of 4 is only reported; the chunk is still returned
            // and used.
            if (length % 4 != 0) {
                fail(std::string(type) + " chunk of " + std::to_string(length) +
                     " bytes, not a multiple of 4");
            }
            const auto data = bytes_.subspan(at + 8, length);
            at += 8 + length;
            return data;
        };
        const auto text = chunk("JSON");
        // The BIN chunk is looked for only when the JSON chunk was found.
        const auto binary = text ? chunk("BIN\0") : std::nullopt;
        if (!binary) {
            return false;
        }
        // Extra bytes after the BIN chunk are reported but do not stop the check.
        if (at != bytes_.size()) {
            fail(std::to_string(bytes_.size() - at) + " bytes after the BIN chunk");
        }
        // With exceptions turned off, nlohmann returns a discarded value on bad input instead of
        // throwing.
        result_.document = json::parse(text->begin(), text->end(), nullptr, false);
        if (result_.document.is_discarded()) {
            fail("the JSON chunk does not parse");
            return false;
        }
        binary_ = *binary;
        return true;
    }

    /// The index `value` names in the document's list `list`, if valid.
    bool valid_index(const json& value, const char* list, const std::string& where) {
        // A missing list, such as an absent "textures", becomes null through operator[] and has
        // size 0, so any index into it fails. A negative or fractional index fails the unsigned
        // test.
        if (!value.is_number_unsigned() || value.get<std::size_t>() >= doc()[list].size()) {
            fail(where + " names no entry of " + list + ": " + value.dump());
            return false;
        }
        return true;
    }

    bool document() {
        const std::size_t problems = result_.problems.size();
        if (doc()["asset"]["version"] != "2.0") {
            fail("asset version is not 2.0");
        }
        for (const char* list :
             {"scenes", "nodes", "meshes", "materials", "accessors", "bufferViews", "buffers"}) {
            if (!doc()[list].is_array() || doc()[list].empty()) {
                fail(std::string("no ") + list);
            }
        }
        // Stops when a required list is missing, so everything after this can index those lists as
        // non-empty arrays.
        if (result_.problems.size() != problems) {
            return false;
        }
        // With no "scene" key, scene 0 is checked, which exists because "scenes" is non-empty.
        valid_index(doc().value("scene", json(0)), "scenes", "the default scene");
        for (json& scene : doc()["scenes"]) {
            for (const json& node : scene["nodes"]) {
                valid_index(node, "nodes", "a scene");
            }
        }
        for (json& node : doc()["nodes"]) {
            // Every node must name a mesh; a node without one fails, because its null "mesh" is
            // not an unsigned number.
            valid_index(node["mesh"], "meshes", "a node");
        }

        json& buffers = doc()["buffers"];
        const std::size_t buffer_length = buffers[0].value("byteLength", std::size_t{0});
        // There must be exactly one buffer with no URI, and it must fill the BIN chunk except for
        // fewer than 4 bytes of padding: byteLength 10 in a 12-byte chunk passes, while byteLength
        // 8 does not.
        if (buffers.size() != 1 || buffers[0].contains("uri") || buffer_length > binary_.size() ||
            binary_.size() - buffer_length >= 4) {
            fail("the buffer is not the BIN chunk: " + buffers.dump());
            return false;
        }
        // Drops the padding, so every later range is checked against the declared buffer length.
        binary_ = binary_.first(buffer_length);

        for (std::size_t i = 0; i < doc()["bufferViews"].size(); ++i) {
            json& view = doc()["bufferViews"][i];
            const std::size_t offset = view.value("byteOffset", std::size_t{0});
            const std::size_t length = view.value("byteLength", std::size_t{0});
            if (view["buffer"] != 0 || offset > binary_.size() ||
                length > binary_.size() - offset) {
                fail("buffer view " + std::to_string(i) + " lies outside the buffer");
            } else if (offset % 4 != 0) {
                fail("buffer view " + std::to_string(i) + " starts at " + std::to_string(offset));
            }
        }
        for (std::size_t i = 0; i < doc()["accessors"].size(); ++i) {
            accessor(i);
        }
        for (json& material : doc()["materials"]) {
            json& pbr = material["pbrMetallicRoughness"];
            // A material without a pbrMetallicRoughness object gets a null colour of size 0 and
            // fails. A missing baseColorFactor counts as white, and each of its four components
            // must be in [0, 1].
            const json colour =
                pbr.is_object() ? pbr.value("baseColorFactor", json::array({1, 1, 1, 1})) : json();
            if (colour.size() != 4 || !std::all_of(colour.begin(), colour.end(), [](const json& c) {
                    return c >= 0 && c <= 1;
                })) {
                fail("material without a metallic-roughness colour: " + material.dump());
            }
            const std::string mode = material.value("alphaMode", "OPAQUE");
            if (mode != "OPAQUE" && mode != "MASK" && mode != "BLEND") {
                fail("alpha mode " + mode);
            }
            if (pbr.contains("baseColorTexture")) {
                valid_index(pbr["baseColorTexture"]["index"], "textures", "a material");
            }
        }
        return result_.problems.size() == problems;
    }

    /// The accessor's elements, if it is well formed and lies inside its buffer view.
    std::optional<Accessor> accessor(std::size_t index) {
        const std::string where = "accessor " + std::to_string(index);
        json& a = doc()["accessors"][index];
        // Number of components per element for each accessor type.
        static const std::map<std::string, int> widths = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}};
        // Bytes per component for each component type; component() reads these same four types.
        static const std::map<int, std::size_t> sizes = {
            {5121, 1}, {5123, 2}, {5125, 4}, {5126, 4}};
        // The count must be at least 1, which keeps `count - 1` below from wrapping around.
        if (!valid_index(a["bufferView"], "bufferViews", where) ||
            !widths.contains(a.value("type", "")) || !sizes.contains(a.value("componentType", 0)) ||
            a.value("count", std::size_t{0}) == 0) {
            fail(where + " is malformed: " + a.dump());
            return std::nullopt;
        }
        json& view = doc()["bufferViews"][a["bufferView"].get<std::size_t>()];
        Accessor result;
        result.components = widths.at(a["type"].get<std::string>());
        result.component_type = a["componentType"].get<int>();
        result.count = a["count"].get<std::size_t>();
        const std::size_t component_size = sizes.at(result.component_type);
        const std::size_t element = component_size * static_cast<std::size_t>(result.components);
        // Without a byteStride, elements are taken as tightly packed.
        result.stride = view.value("byteStride", element);
        const std::size_t view_offset = view.value("byteOffset", std::size_t{0});
        const std::size_t view_length = view.value("byteLength", std::size_t{0});
        const std::size_t offset = a.value("byteOffset", std::size_t{0});
        // One past the last element: with offset 0, stride 16, count 3 and 12-byte elements, end =
        // 0 + 16 * 2 + 12 = 44.
        const std::size_t end = offset + result.stride * (result.count - 1) + element;
        if (view_offset > binary_.size() || view_length > binary_.size() - view_offset ||
            end > view_length) {
            fail(where + " reaches beyond its buffer view");
            return std::nullopt;
        }
        // A misaligned accessor is reported but still returned, so its data is checked too.
        if ((view_offset + offset) % component_size != 0 || result.stride % component_size != 0) {
            fail(where + " is not aligned to its component size");
        }
        result.view = binary_.subspan(view_offset + offset, end - offset);
        return result;
    }

    // Reads component `c` of element `element`, widened to double. 5121 is read as one unsigned
    // byte, 5123 and 5125 as 2- and 4-byte unsigned integers, and anything else as a 4-byte float.
    static double component(const Accessor& a, std::size_t element, int c) {
        const std::uint8_t* at = a.view.data() + a.stride * element;
        switch (a.component_type) {
            case 5121:
                return at[c];
            case 5123: {
                std::uint16_t v;
                std::memcpy(&v, at + 2 * c, 2);
                return v;
            }
            case 5125: {
                std::uint32_t v;
                std::memcpy(&v, at + 4 * c, 4);
                return v;
            }
            default: {
                float v;
                std::memcpy(&v, at + 4 * c, 4);
                return v;
            }
        }
    }

    using Vec3 = std::array<double, 3>;
    static Vec3 vec3(const Accessor& a, std::size_t element) {
        return {component(a, element, 0), component(a, element, 1), component(a, element, 2)};
    }

    // An attribute that is absent gives nullopt without a fault; primitive() decides whether it
    // was required. A present attribute must be `components` floats.
    std::optional<Accessor> attribute(json& primitive, const char* name, int components,
                                      const std::string& where) {
        json& attributes = primitive["attributes"];
        if (!attributes.contains(name)) {
            return std::nullopt;
        }
        if (!valid_index(attributes[name], "accessors", where)) {
            return std::nullopt;
        }
        auto a = accessor(attributes[name].get<std::size_t>());
        if (a && (a->component_type != 5126 || a->components != components)) {
            fail(where + ": " + name + " is not " + std::to_string(components) + " floats");
            return std::nullopt;
        }
        return a;
    }

    void primitive(json& p, const std::string& where) {
        const auto positions = attribute(p, "POSITION", 3, where);
        const auto normals = attribute(p, "NORMAL", 3, where);
        const auto uvs = attribute(p, "TEXCOORD_0", 2, where);
        // TEXCOORD_0 is optional; when it is present, its count must match below.
        if (!positions || !normals) {
            fail(where + " lacks POSITION or NORMAL");
            return;
        }
        // A primitive without a material fails here, but checking goes on.
        valid_index(p["material"], "materials", where);
        if (normals->count != positions->count || (uvs && uvs->count != positions->count)) {
            fail(where + ": attributes of different counts");
            return;
        }
        // The document's min and max must equal the data's extremes exactly; a missing min or max
        // also fails, because null never equals a number.
        json& bounds = doc()["accessors"][p["attributes"]["POSITION"].get<std::size_t>()];
        for (int c = 0; c < 3; ++c) {
            double low = INFINITY, high = -INFINITY;
            for (std::size_t i = 0; i < positions->count; ++i) {
                low = std::min(low, component(*positions, i, c));
                high = std::max(high, component(*positions, i, c));
            }
            if (bounds["min"][c] != low || bounds["max"][c] != high) {
                fail(where + ": POSITION bounds are not those of its data");
            }
        }

        // Indices are required; a non-indexed primitive is reported and its triangles are not
        // checked.
        if (!valid_index(p["indices"], "accessors", where)) {
            return;
        }
        const auto indices = accessor(p["indices"].get<std::size_t>());
        // Any integer component type is accepted for indices; floats and counts that are not a
        // multiple of 3 are refused.
        if (!indices || indices->components != 1 || indices->component_type == 5126 ||
            indices->count % 3 != 0) {
            fail(where + ": indices are not whole triangles of unsigned integers");
            return;
        }
        for (std::size_t t = 0; t < indices->count; t += 3) {
            std::array<std::size_t, 3> corner;
            for (int k = 0; k < 3; ++k) {
                corner[k] = static_cast<std::size_t>(component(*indices, t + k, 0));
                if (corner[k] >= positions->count) {
                    fail(where + ": index " + std::to_string(corner[k]) + " past the vertices");
                    return;
                }
            }
            const Vec3 a = vec3(*positions, corner[0]);
            const Vec3 b = vec3(*positions, corner[1]);
            const Vec3 c = vec3(*positions, corner[2]);
            const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const Vec3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product (b - a) × (c - a), which points along the winding a → b → c.
            const Vec3 face{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
            // The tetrahedron from the apex (0, -1, 0) to the triangle: (a - apex) · face / 6.
            const Vec3 apex_to_a{a[0], a[1] + 1, a[2]};
            // Example: a = (0,0,0), b = (0,0,1), c = (1,0,0) gives face = (0,1,0) and apex_to_a =
            // (0,1,0), so 1/6 is added for this upward-facing triangle in the plane y = 0.
            result_.volume +=
                (apex_to_a[0] * face[0] + apex_to_a[1] * face[1] + apex_to_a[2] * face[2]) / 6;
            for (std::size_t k : corner) {
                const Vec3 n = vec3(*normals, k);
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                // Normals must be unit length to within 1e-5.
                if (std::fabs(length - 1) > 1e-5) {
                    fail(where + ": a normal of length " + std::to_string(length));
                    return;
                }
                // Every corner's normal must point into the front side of the face. A degenerate
                // triangle has a zero face vector and always fails here.
                if (n[0] * face[0] + n[1] * face[1] + n[2] * face[2] <= 0) {
                    fail(where + ": triangle " + std::to_string(t / 3) +
                         " is wound against its normals");
                    return;
                }
            }
        }
    }

    // An absent textures or images list becomes null, and the loop over it runs zero times.
    void images() {
        for (json& texture : doc()["textures"]) {
            valid_index(texture["source"], "images", "a texture");
            if (texture.contains("sampler")) {
                valid_index(texture["sampler"], "samplers", "a texture");
            }
        }
        for (json& image : doc()["images"]) {
            if (image.contains("uri") || image["mimeType"] != "image/png" ||
                !valid_index(image["bufferView"], "bufferViews", "an image")) {
                fail("an image that is not a PNG in a buffer view: " + image.dump());
                continue;
            }
            json& view = doc()["bufferViews"][image["bufferView"].get<std::size_t>()];
            const std::size_t offset = view.value("byteOffset", std::size_t{0});
            static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P',  'N',  'G',
                                                                   '\r', '\n', 0x1A, '\n'};
            // The `binary_.size() < 8` test comes before the subtraction so that it cannot wrap
            // around. The signature is compared at the start of the view.
            if (view.value("byteLength", std::size_t{0}) < 8 || binary_.size() < 8 ||
                offset > binary_.size() - 8 ||
                !std::equal(signature.begin(), signature.end(), binary_.begin() + offset)) {
                fail("an image without the PNG signature");
            }
        }
    }

    // The whole file, as passed to check_glb.
    std::span<const std::uint8_t> bytes_;
    // The BIN chunk, narrowed to the buffer's byteLength by document().
    std::span<const std::uint8_t> binary_;
    GlbCheck result_;
};

}  // namespace

GlbCheck check_glb(std::span<const std::uint8_t> bytes) {
    return Checker(bytes).run();
}

}  // namespace guest_examples
