/*
 * Checks a glTF document's JSON, before anything else reads it, against the subset of glTF that
 * the importer accepts, and reports the first thing that is wrong. A Validator walks the top-level
 * collections in a fixed order, and each check records facts that later checks rely on: buffer
 * lengths for views, view facts for accessors, accessor facts for primitives, and parent links and
 * scene roots for the node graph. The chain of checks stops at the first failure, so every check
 * can assume that all earlier collections were fully checked. Buffers are read only from the GLB
 * BIN chunk or base64 data URIs, images only from buffer views, and geometry is capped in total.
 */
#include "model/import/validate.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "model/gltf_sizes.hpp"
#include "model/import/limits.hpp"

namespace brisolet::model::import {

namespace {

using nlohmann::json;

// Required turns a missing member into a refusal; Optional lets callers see it as absent, through
// a null pointer or an empty optional.
enum class Need { Optional, Required };

/// Component types; the three that indices may use.
constexpr std::int64_t UNSIGNED_BYTE = 5121;
constexpr std::int64_t UNSIGNED_SHORT = 5123;
constexpr std::int64_t UNSIGNED_INT = 5125;
// The only component type that vertex attributes accept without normalisation.
constexpr std::int64_t FLOAT = 5126;

/// What the checks of later objects need to know of a buffer view.
struct ViewFacts {
    // An index into buffer_lengths_, already checked to be in range.
    std::size_t buffer = 0;
    // byteOffset, 0 when absent; offset plus length was checked to fit inside the buffer.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    /// 0 when the view sets no byteStride.
    std::uint64_t stride = 0;
};

/// What the checks of primitives need to know of an accessor.
struct AccessorFacts {
    // False when the accessor names no bufferView; such accessors pass check_accessors but are
    // refused as vertex attributes and as indices.
    bool has_view = false;
    bool sparse = false;
    bool normalized = false;
    std::int64_t component_type = 0;
    ElementShape shape;
    std::uint64_t count = 0;
    /// Set when the accessor has a view.
    std::uint64_t view_stride = 0;
};

/// A vertex attribute that the programs read: the shapes and component types glTF allows for it,
/// all of which the reader hands on as f32 data.
struct AttributeRule {
    // Compared with the keys of a primitive's attributes object exactly as written.
    const char* name;
    std::array<std::size_t, 2> rows;  // allowed component counts (0: unused slot)
    bool normalized_integers;         // normalised u8 and u16 data allowed besides f32
};

// Only these five attributes get their shape and type checked; any other attribute is only checked
// to name an accessor whose count matches the rest. For example, COLOR_0 may be VEC3 or VEC4 in
// f32 or in normalised u8 or u16, while POSITION must be VEC3 f32.
constexpr std::array<AttributeRule, 5> ATTRIBUTE_RULES{{
    {"POSITION", {3, 0}, false},
    {"NORMAL", {3, 0}, false},
    {"TANGENT", {4, 0}, false},
    {"TEXCOORD_0", {2, 0}, true},
    {"COLOR_0", {3, 4}, true},
}};

// Holds a reference to the JSON, so it must not outlive it. The buffer, view and accessor facts
// are appended to and never cleared, so one Validator serves a single run.
class Validator {
  public:
    Validator(const json& root, std::optional<std::size_t> bin_size)
        : root_(root), bin_size_(bin_size) {}

    // The && chain stops at the first false, so every later check can index the facts of earlier
    // collections without checking them again. The order matters: views need buffer_lengths_,
    // accessors need view_facts_, primitives need accessor_facts_, and the node graph needs
    // parents_ and scene_roots_. The chain's value is discarded because error_ carries the
    // outcome.
    GltfResult<void> run() {
        (void)(check_root() && collect() && check_buffers() && check_views() && check_accessors() &&
               check_images() && check_samplers() && check_textures() && check_materials() &&
               check_meshes() && check_nodes() && check_skins() && check_animations() &&
               check_scenes() && check_node_graph());
        // A stopped chain leaves its message in error_.
        if (error_) {
            return GltfError{std::move(*error_)};
        }
        return {};
    }

  private:
    // ---- Reporting ----

    bool fail(std::string message) {
        // Only the first message is kept, so the message that stopped the chain is the one
        // reported. Returning false lets callers write return fail(...).
        if (!error_) {
            error_ = std::move(message);
        }
        return false;
    }
    // For example, at("nodes", 3) gives "nodes[3]", and at("", 2) gives "[2]", which is appended
    // to an existing path.
    static std::string at(std::string_view collection, std::size_t index) {
        return std::string(collection) + "[" + std::to_string(index) + "]";
    }
    // For example, path("", "asset") gives "asset", and path("buffers[0]", "uri") gives
    // "buffers[0].uri".
    static std::string path(const std::string& where, std::string_view key) {
        return where.empty() ? std::string(key) : where + "." + std::string(key);
    }

    // ---- Typed members. Each returns false once the document is refused. ----

    static const json* member(const json& object, const char* key) {
        // Null when the key is absent; callers tell "absent" from "wrong type" by this.
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    }

    // For an absent Optional member, value is left null and true is returned, so callers must
    // check for null before reading it.
    bool present(const json& object, const char* key, const std::string& where, Need need,
                 const json*& value) {
        value = member(object, key);
        if (value == nullptr && need == Need::Required) {
            return fail(path(where, key) + " is missing.");
        }
        return true;
    }

    // is_number_unsigned holds only for JSON integers that parse as unsigned, so 3.0, -1 and
    // integers too large for 64 bits are all refused.
    bool unsigned_member(const json& object, const char* key, const std::string& where, Need need,
                         std::optional<std::uint64_t>& out) {
        const json* value = nullptr;
        if (!present(object, key, where, need, value)) {
            return false;
        }
        // Reset so that an absent optional member reads as empty even when out held a value from
        // an earlier call.
        out.reset();
        if (value == nullptr) {
            return true;
        }
        if (!value->is_number_unsigned()) {
            return fail(path(where, key) + " is not a non-negative integer.");
        }
        out = value->get<std::uint64_t>();
        return true;
    }

    /// An index into a collection of `count` elements called `names`.
    bool index_member(const json& object, const char* key, std::size_t count,
                      std::string_view names, const std::string& where, Need need,
                      std::optional<std::size_t>& out) {
        std::optional<std::uint64_t> value;
        if (!unsigned_member(object, key, where, need, value)) {
            return false;
        }
        out.reset();
        if (!value) {
            return true;
        }
        if (!check_index(*value, count, names, path(where, key))) {
            return false;
        }
        out = static_cast<std::size_t>(*value);
        return true;
    }

    // This overload takes an array item or an attribute value, which are not keyed members. out is
    // set before the range check, but callers read it only when the call returns true.
    bool check_index(const json& value, std::size_t count, std::string_view names,
                     const std::string& where, std::size_t& out) {
        if (!value.is_number_unsigned()) {
            return fail(where + " is not a non-negative integer.");
        }
        const std::uint64_t index = value.get<std::uint64_t>();
        out = static_cast<std::size_t>(index);
        return check_index(index, count, names, where);
    }
    bool check_index(std::uint64_t index, std::size_t count, std::string_view names,
                     const std::string& where) {
        // For example, index 5 with count 5 gives "... names buffer 5, but there are 5.".
        if (index >= count) {
            return fail(where + " names " + std::string(names) + " " + std::to_string(index) +
                        ", but there are " + std::to_string(count) + ".");
        }
        return true;
    }

    // Any JSON number passes, integer or not, negative or not; no range is checked.
    bool number_member(const json& object, const char* key, const std::string& where) {
        const json* value = member(object, key);
        if (value != nullptr && !value->is_number()) {
            return fail(path(where, key) + " is not a number.");
        }
        return true;
    }
    bool bool_member(const json& object, const char* key, const std::string& where) {
        const json* value = member(object, key);
        if (value != nullptr && !value->is_boolean()) {
            return fail(path(where, key) + " is not a boolean.");
        }
        return true;
    }
    bool string_member(const json& object, const char* key, const std::string& where, Need need,
                       const std::string*& out) {
        const json* value = nullptr;
        if (!present(object, key, where, need, value)) {
            return false;
        }
        out = nullptr;
        if (value == nullptr) {
            return true;
        }
        if (!value->is_string()) {
            return fail(path(where, key) + " is not a string.");
        }
        // The pointer points into the JSON held by root_ and stays valid only as long as that JSON
        // lives.
        out = value->get_ptr<const std::string*>();
        return true;
    }
    /// An array of exactly `length` numbers, when present.
    bool numbers_member(const json& object, const char* key, std::size_t length,
                        const std::string& where) {
        const json* value = member(object, key);
        if (value == nullptr) {
            return true;
        }
        if (!value->is_array() || value->size() != length ||
            !std::all_of(value->begin(), value->end(),
                         [](const json& item) { return item.is_number(); })) {
            return fail(path(where, key) + " is not an array of " + std::to_string(length) +
                        " numbers.");
        }
        return true;
    }
    bool object_member(const json& object, const char* key, const std::string& where, Need need,
                       const json*& out) {
        if (!present(object, key, where, need, out)) {
            return false;
        }
        if (out != nullptr && !out->is_object()) {
            return fail(path(where, key) + " is not an object.");
        }
        return true;
    }
    bool array_member(const json& object, const char* key, const std::string& where, Need need,
                      const json*& out) {
        if (!present(object, key, where, need, out)) {
            return false;
        }
        if (out != nullptr && !out->is_array()) {
            return fail(path(where, key) + " is not an array.");
        }
        return true;
    }
    /// An array of indices into a collection of `count` `names`, each listed at most once.
    bool index_array_member(const json& object, const char* key, std::size_t count,
                            std::string_view names, const std::string& where, Need need,
                            std::vector<std::size_t>& out) {
        // Cleared first, so an absent array leaves out empty; check_nodes and check_skins reuse
        // one vector across elements.
        out.clear();
        const json* array = nullptr;
        if (!array_member(object, key, where, need, array)) {
            return false;
        }
        if (array == nullptr) {
            return true;
        }
        out.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            std::size_t index = 0;
            if (!check_index((*array)[i], count, names, path(where, key) + at("", i), index)) {
                return false;
            }
            out.push_back(index);
        }
        std::vector<std::size_t> sorted = out;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            return fail(path(where, key) + " lists an element twice.");
        }
        return true;
    }
    /// The objects of a top-level collection (empty when absent).
    bool collection(const char* key, const json*& out) {
        if (!array_member(root_, key, "", Need::Optional, out)) {
            return false;
        }
        if (out == nullptr) {
            return true;
        }
        for (std::size_t i = 0; i < out->size(); ++i) {
            if (!(*out)[i].is_object()) {
                return fail(at(key, i) + " is not an object.");
            }
        }
        return true;
    }
    static std::size_t size(const json* array) { return array == nullptr ? 0 : array->size(); }

    // ---- The document ----

    bool check_root() {
        if (!root_.is_object()) {
            return fail("The glTF JSON is not an object.");
        }
        const json* asset = nullptr;
        const std::string* version = nullptr;
        if (!object_member(root_, "asset", "", Need::Required, asset) ||
            !string_member(*asset, "version", "asset", Need::Required, version)) {
            return false;
        }
        // rfind from position 0 tests for a prefix: "2.0" and "2.1" pass, while "1.0" and "2" are
        // refused.
        if (version->rfind("2.", 0) != 0) {
            return fail("asset.version is \"" + *version + "\"; only glTF 2 is read.");
        }
        const json* required = nullptr;
        if (!array_member(root_, "extensionsRequired", "", Need::Optional, required)) {
            return false;
        }
        // Any required extension refuses the document, and the message names the first one. An
        // entry that is not a string is shown through dump().
        if (required != nullptr && !required->empty()) {
            const json& first = required->front();
            return fail("The document requires the extension " +
                        (first.is_string() ? first.get<std::string>() : first.dump()) +
                        ", which is not supported.");
        }
        // extensionsUsed is only checked to be an array, since the listed extensions are optional
        // to read.
        const json* used = nullptr;
        return array_member(root_, "extensionsUsed", "", Need::Optional, used);
    }

    // Fills every collection pointer. This must run before any check that indexes into these
    // collections.
    bool collect() {
        return collection("buffers", buffers_) && collection("bufferViews", views_) &&
               collection("accessors", accessors_) && collection("images", images_) &&
               collection("samplers", samplers_) && collection("textures", textures_) &&
               collection("materials", materials_) && collection("meshes", meshes_) &&
               collection("nodes", nodes_) && collection("scenes", scenes_) &&
               collection("cameras", cameras_) && collection("skins", skins_) &&
               collection("animations", animations_);
    }

    // buffer_lengths_ gets one entry per buffer in document order, so entry i is buffer i. The
    // first failure stops the run before a later buffer could shift that mapping.
    bool check_buffers() {
        for (std::size_t i = 0; i < size(buffers_); ++i) {
            const json& buffer = (*buffers_)[i];
            const std::string where = at("buffers", i);
            std::optional<std::uint64_t> length;
            const std::string* uri = nullptr;
            if (!unsigned_member(buffer, "byteLength", where, Need::Required, length) ||
                !string_member(buffer, "uri", where, Need::Optional, uri)) {
                return false;
            }
            // length is set here because byteLength is Required.
            if (*length == 0) {
                return fail(where + ".byteLength is 0; buffers must not be empty.");
            }
            if (uri != nullptr) {
                if (!check_data_uri(*uri, *length, where)) {
                    return false;
                }
            } else if (i != 0 || !bin_size_) {
                return fail(where +
                            " has no URI, which only the first buffer of a GLB with a BIN chunk "
                            "may omit.");
            } else if (*length > *bin_size_) {
                return fail(where + ".byteLength is " + std::to_string(*length) +
                            ", but the BIN chunk holds only " + std::to_string(*bin_size_) +
                            " bytes.");
            }
            buffer_lengths_.push_back(*length);
        }
        return true;
    }

    /// Only base64 data URIs of binary data are read; any other URI could name a file.
    bool check_data_uri(const std::string& uri, std::uint64_t length, const std::string& where) {
        static constexpr std::array<std::string_view, 2> prefixes{
            "data:application/octet-stream;base64,", "data:application/gltf-buffer;base64,"};
        std::string_view payload;
        // A default string_view has a null data pointer, so null here means that neither prefix
        // matched. A matching URI with an empty payload has non-null data and goes on to fail the
        // length comparison below, because byteLength is never 0 here.
        for (std::string_view prefix : prefixes) {
            if (uri.size() >= prefix.size() &&
                std::string_view(uri).substr(0, prefix.size()) == prefix) {
                payload = std::string_view(uri).substr(prefix.size());
            }
        }
        if (payload.data() == nullptr) {
            return fail(where +
                        ".uri is not a base64 data URI of binary data; buffers are read only from "
                        "the GLB BIN chunk or such URIs.");
        }
        // The glTF library decodes with a 32-bit signed length.
        if (uri.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return fail(where + ".uri is too long.");
        }
        const auto base64 = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '+' || c == '/';
        };
        // At most two trailing '=' are stripped. A third one stays in digits and fails the
        // alphabet test.
        std::size_t padding = 0;
        while (padding < 2 && padding < payload.size() &&
               payload[payload.size() - 1 - padding] == '=') {
            ++padding;
        }
        const std::string_view digits = payload.substr(0, payload.size() - padding);
        if (payload.size() % 4 != 0 || !std::all_of(digits.begin(), digits.end(), base64)) {
            return fail(where + ".uri holds malformed base64 data.");
        }
        // Every 4 characters decode to 3 bytes, less the padding. For example, "QUJD" gives 3
        // bytes and "QUI=" gives 4 / 4 × 3 − 1 = 2.
        const std::uint64_t decoded = payload.size() / 4 * 3 - padding;
        if (decoded != length) {
            return fail(where + ".uri holds " + std::to_string(decoded) +
                        " bytes, but byteLength is " + std::to_string(length) + ".");
        }
        return true;
    }

    bool check_views() {
        for (std::size_t i = 0; i < size(views_); ++i) {
            const json& view = (*views_)[i];
            const std::string where = at("bufferViews", i);
            std::optional<std::size_t> buffer;
            std::optional<std::uint64_t> offset, length, stride;
            if (!index_member(view, "buffer", buffer_lengths_.size(), "buffer", where,
                              Need::Required, buffer) ||
                !unsigned_member(view, "byteOffset", where, Need::Optional, offset) ||
                !unsigned_member(view, "byteLength", where, Need::Required, length) ||
                !unsigned_member(view, "byteStride", where, Need::Optional, stride)) {
                return false;
            }
            // An absent byteOffset means the view starts at the beginning of its buffer.
            const std::uint64_t start = offset.value_or(0);
            const std::uint64_t capacity = buffer_lengths_[*buffer];
            if (*length == 0) {
                return fail(where + ".byteLength is 0.");
            }
            // start is compared first, so capacity − start cannot wrap, and start + length is
            // never computed, so it cannot overflow. For example, capacity 100, offset 90 and
            // length 20 give 20 > 10, which is refused.
            if (start > capacity || *length > capacity - start) {
                return fail(where + " ends past the end of buffer " + std::to_string(*buffer) +
                            ".");
            }
            // An absent stride is allowed; a present one must be 4, 8, …, 252, so 0 is refused
            // too.
            if (stride && (*stride < 4 || *stride > 252 || *stride % 4 != 0)) {
                return fail(where + ".byteStride is " + std::to_string(*stride) +
                            "; it must be a multiple of 4 from 4 to 252.");
            }
            // The entry's index matches the view's index, because a failure stops the loop before
            // anything is pushed.
            view_facts_.push_back({*buffer, start, *length, stride.value_or(0)});
        }
        return true;
    }

    /// `count` elements of `element` bytes, `stride` bytes apart, starting `offset` bytes into
    /// view `view`, must end inside it; both offsets must be multiples of `alignment`.
    bool check_range(std::size_t view, std::uint64_t offset, std::uint64_t count,
                     std::uint64_t stride, std::uint64_t element, std::uint64_t alignment,
                     const std::string& where) {
        const ViewFacts& facts = view_facts_[view];
        // The offset inside the view and the absolute offset inside the buffer must both be
        // aligned. For example, a FLOAT component in a view at byteOffset 2, read at accessor
        // offset 0, gives 2 % 4 ≠ 0 and is refused. An alignment of 0 skips this test.
        if (alignment != 0 &&
            (offset % alignment != 0 || (facts.offset + offset) % alignment != 0)) {
            return fail(where +
                        " starts at an offset that is not a multiple of its component size.");
        }
        // Returns before count − 1 below could wrap at 0.
        if (count == 0) {
            return true;
        }
        // The last element starts at offset + (count − 1) × stride. The product is bounded by
        // dividing instead, which avoids overflow. For example, length 100, offset 4, element 12
        // and stride 16 give (100 − 4 − 12) / 16 = 5, so up to 6 elements fit, and the sixth ends
        // at byte 96.
        const bool inside =
            offset <= facts.length && element <= facts.length - offset &&
            (stride == 0 || count - 1 <= (facts.length - offset - element) / stride);
        if (!inside) {
            return fail(where + " ends past the end of buffer view " + std::to_string(view) + ".");
        }
        return true;
    }

    // accessor_facts_ gets one entry per accessor in order, so entry i describes accessor i.
    bool check_accessors() {
        for (std::size_t i = 0; i < size(accessors_); ++i) {
            const json& accessor = (*accessors_)[i];
            const std::string where = at("accessors", i);
            std::optional<std::size_t> view;
            std::optional<std::uint64_t> offset, component_type, count;
            const std::string* type = nullptr;
            const json* sparse = nullptr;
            if (!index_member(accessor, "bufferView", view_facts_.size(), "buffer view", where,
                              Need::Optional, view) ||
                !unsigned_member(accessor, "byteOffset", where, Need::Optional, offset) ||
                !unsigned_member(accessor, "componentType", where, Need::Required,
                                 component_type) ||
                !unsigned_member(accessor, "count", where, Need::Required, count) ||
                !string_member(accessor, "type", where, Need::Required, type) ||
                !bool_member(accessor, "normalized", where) ||
                !object_member(accessor, "sparse", where, Need::Optional, sparse)) {
                return false;
            }
            const std::size_t component =
                component_size(static_cast<std::int64_t>(*component_type));
            const std::optional<ElementShape> shape = shape_of(*type);
            // component_size gives 0 for a component type it does not know.
            if (component == 0) {
                return fail(where + ".componentType " + std::to_string(*component_type) +
                            " is not a glTF component type.");
            }
            if (!shape) {
                return fail(where + ".type \"" + *type + "\" is not a glTF accessor type.");
            }
            if (*count == 0) {
                return fail(where + ".count is 0.");
            }
            AccessorFacts facts;
            facts.component_type = static_cast<std::int64_t>(*component_type);
            facts.shape = *shape;
            facts.count = *count;
            const json* normalized = member(accessor, "normalized");
            // bool_member has already refused non-boolean values, so get<bool> reads a boolean.
            facts.normalized = normalized != nullptr && normalized->get<bool>();
            const std::uint64_t element = element_size(component, *shape);
            if (view) {
                facts.has_view = true;
                facts.view_stride = view_facts_[*view].stride;
                // Without a byteStride the elements are tightly packed, one element size apart.
                const std::uint64_t stride = facts.view_stride != 0 ? facts.view_stride : element;
                // Elements must not overlap: readers take count × element size bytes as the
                // accessor's data.
                if (stride < element) {
                    return fail(where + "'s elements of " + std::to_string(element) +
                                " bytes are longer than the byteStride of their view.");
                }
                // The component size is the alignment, so each component starts on a multiple of
                // its own size.
                if (!check_range(*view, offset.value_or(0), *count, stride, element, component,
                                 where)) {
                    return false;
                }
            }
            if (sparse != nullptr) {
                facts.sparse = true;
                // The accessor's own view range is checked above when there is one; the sparse
                // data is checked here on its own.
                if (!check_sparse(*sparse, *count, element, where + ".sparse")) {
                    return false;
                }
            }
            accessor_facts_.push_back(facts);
        }
        return true;
    }

    // Both index and value data are read tightly packed: indices one index size apart, values one
    // element apart. Values get no alignment check.
    bool check_sparse(const json& sparse, std::uint64_t accessor_count, std::uint64_t element,
                      const std::string& where) {
        std::optional<std::uint64_t> count;
        const json* indices = nullptr;
        const json* values = nullptr;
        if (!unsigned_member(sparse, "count", where, Need::Required, count) ||
            !object_member(sparse, "indices", where, Need::Required, indices) ||
            !object_member(sparse, "values", where, Need::Required, values)) {
            return false;
        }
        // For example, an accessor of 10 elements takes from 1 to 10 sparse entries.
        if (*count == 0 || *count > accessor_count) {
            return fail(where + ".count must be from 1 to the accessor's count.");
        }
        std::optional<std::size_t> indices_view, values_view;
        std::optional<std::uint64_t> indices_offset, values_offset, indices_type;
        if (!index_member(*indices, "bufferView", view_facts_.size(), "buffer view",
                          where + ".indices", Need::Required, indices_view) ||
            !unsigned_member(*indices, "byteOffset", where + ".indices", Need::Optional,
                             indices_offset) ||
            !unsigned_member(*indices, "componentType", where + ".indices", Need::Required,
                             indices_type) ||
            !index_member(*values, "bufferView", view_facts_.size(), "buffer view",
                          where + ".values", Need::Required, values_view) ||
            !unsigned_member(*values, "byteOffset", where + ".values", Need::Optional,
                             values_offset)) {
            return false;
        }
        // Sparse indices may only use the three unsigned integer types.
        if (*indices_type != UNSIGNED_BYTE && *indices_type != UNSIGNED_SHORT &&
            *indices_type != UNSIGNED_INT) {
            return fail(where + ".indices.componentType is not an unsigned integer type.");
        }
        const std::uint64_t index_size = component_size(static_cast<std::int64_t>(*indices_type));
        return check_range(*indices_view, indices_offset.value_or(0), *count, index_size,
                           index_size, index_size, where + ".indices") &&
               check_range(*values_view, values_offset.value_or(0), *count, element, element, 0,
                           where + ".values");
    }

    // Any URI is refused outright. Each image needs a PNG or JPEG MIME type and a buffer view
    // without byteStride.
    bool check_images() {
        for (std::size_t i = 0; i < size(images_); ++i) {
            const json& image = (*images_)[i];
            const std::string where = at("images", i);
            if (member(image, "uri") != nullptr) {
                return fail(where + " is given by a URI; images are read only from buffer views.");
            }
            std::optional<std::size_t> view;
            const std::string* mime_type = nullptr;
            if (!index_member(image, "bufferView", view_facts_.size(), "buffer view", where,
                              Need::Required, view) ||
                !string_member(image, "mimeType", where, Need::Required, mime_type)) {
                return false;
            }
            if (*mime_type != "image/png" && *mime_type != "image/jpeg") {
                return fail(where + ".mimeType \"" + *mime_type +
                            "\" is neither image/png nor image/jpeg.");
            }
            if (view_facts_[*view].stride != 0) {
                return fail(where + "'s buffer view has a byteStride.");
            }
        }
        return true;
    }

    // Each member, when present, must hold one of the values glTF defines for it; absent members
    // pass.
    bool check_samplers() {
        static constexpr std::array<std::uint64_t, 2> mag_filters{9728, 9729};
        static constexpr std::array<std::uint64_t, 6> min_filters{9728, 9729, 9984,
                                                                  9985, 9986, 9987};
        static constexpr std::array<std::uint64_t, 3> wraps{33071, 33648, 10497};
        for (std::size_t i = 0; i < size(samplers_); ++i) {
            const json& sampler = (*samplers_)[i];
            const std::string where = at("samplers", i);
            if (!one_of(sampler, "magFilter", mag_filters, where) ||
                !one_of(sampler, "minFilter", min_filters, where) ||
                !one_of(sampler, "wrapS", wraps, where) ||
                !one_of(sampler, "wrapT", wraps, where)) {
                return false;
            }
        }
        return true;
    }
    template <std::size_t N>
    bool one_of(const json& object, const char* key, const std::array<std::uint64_t, N>& allowed,
                const std::string& where) {
        std::optional<std::uint64_t> value;
        if (!unsigned_member(object, key, where, Need::Optional, value)) {
            return false;
        }
        // A value outside allowed names itself in the message.
        if (value && std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) {
            return fail(path(where, key) + " is " + std::to_string(*value) +
                        ", which glTF does not define.");
        }
        return true;
    }

    // source is required and must name an image; sampler is optional and must name a sampler.
    bool check_textures() {
        for (std::size_t i = 0; i < size(textures_); ++i) {
            const json& texture = (*textures_)[i];
            const std::string where = at("textures", i);
            std::optional<std::size_t> source, sampler;
            if (!index_member(texture, "source", size(images_), "image", where, Need::Required,
                              source) ||
                !index_member(texture, "sampler", size(samplers_), "sampler", where, Need::Optional,
                              sampler)) {
                return false;
            }
        }
        return true;
    }

    // factor names the extra number member of this kind of texture reference, such as scale or
    // strength; nullptr means the reference has none. texCoord may be any unsigned value.
    bool check_texture_info(const json& object, const char* key, const char* factor,
                            const std::string& where) {
        const json* info = nullptr;
        if (!object_member(object, key, where, Need::Optional, info)) {
            return false;
        }
        if (info == nullptr) {
            return true;
        }
        const std::string inner = path(where, key);
        std::optional<std::size_t> index;
        std::optional<std::uint64_t> tex_coord;
        return index_member(*info, "index", size(textures_), "texture", inner, Need::Required,
                            index) &&
               unsigned_member(*info, "texCoord", inner, Need::Optional, tex_coord) &&
               (factor == nullptr || number_member(*info, factor, inner));
    }

    bool check_materials() {
        for (std::size_t i = 0; i < size(materials_); ++i) {
            const json& material = (*materials_)[i];
            const std::string where = at("materials", i);
            const json* pbr = nullptr;
            const std::string* alpha_mode = nullptr;
            if (!object_member(material, "pbrMetallicRoughness", where, Need::Optional, pbr) ||
                !check_texture_info(material, "normalTexture", "scale", where) ||
                !check_texture_info(material, "occlusionTexture", "strength", where) ||
                !check_texture_info(material, "emissiveTexture", nullptr, where) ||
                !numbers_member(material, "emissiveFactor", 3, where) ||
                !string_member(material, "alphaMode", where, Need::Optional, alpha_mode) ||
                !number_member(material, "alphaCutoff", where) ||
                !bool_member(material, "doubleSided", where)) {
                return false;
            }
            // alphaMode must be exactly one of the three names, in upper case.
            if (alpha_mode != nullptr && *alpha_mode != "OPAQUE" && *alpha_mode != "MASK" &&
                *alpha_mode != "BLEND") {
                return fail(where + ".alphaMode \"" + *alpha_mode +
                            "\" is not OPAQUE, MASK or BLEND.");
            }
            if (pbr != nullptr) {
                const std::string inner = where + ".pbrMetallicRoughness";
                if (!numbers_member(*pbr, "baseColorFactor", 4, inner) ||
                    !number_member(*pbr, "metallicFactor", inner) ||
                    !number_member(*pbr, "roughnessFactor", inner) ||
                    !check_texture_info(*pbr, "baseColorTexture", nullptr, inner) ||
                    !check_texture_info(*pbr, "metallicRoughnessTexture", nullptr, inner)) {
                    return false;
                }
            }
        }
        return true;
    }

    /// An object of attribute names to accessor indices; returns the common count.
    bool check_attributes(const json& attributes, const std::string& where,
                          std::optional<std::uint64_t>& count) {
        for (const auto& [name, value] : attributes.items()) {
            std::size_t index = 0;
            if (!check_index(value, accessor_facts_.size(), "accessor", path(where, name), index)) {
                return false;
            }
            const AccessorFacts& facts = accessor_facts_[index];
            if (count && *count != facts.count) {
                return fail(path(where, name) + " has " + std::to_string(facts.count) +
                            " elements, unlike the other attributes (" + std::to_string(*count) +
                            ").");
            }
            count = facts.count;
        }
        return true;
    }

    // For example, TEXCOORD_0 as VEC2 of normalised UNSIGNED_SHORT passes, TEXCOORD_0 as VEC2 of
    // non-normalised UNSIGNED_SHORT is refused, and COLOR_0 as VEC4 FLOAT passes.
    bool check_vertex_attribute(const AttributeRule& rule, const AccessorFacts& facts,
                                const std::string& where) {
        if (!facts.has_view || facts.sparse) {
            return fail(where + " has no buffer view of its own or sparse data; neither is read.");
        }
        const bool shape_allowed =
            facts.shape.columns == 1 &&
            std::find(rule.rows.begin(), rule.rows.end(), facts.shape.rows) != rule.rows.end();
        const bool type_allowed =
            facts.component_type == FLOAT ||
            (rule.normalized_integers && facts.normalized &&
             (facts.component_type == UNSIGNED_BYTE || facts.component_type == UNSIGNED_SHORT));
        if (!shape_allowed || !type_allowed) {
            return fail(where + " is not of a type glTF allows for " + rule.name + ".");
        }
        return true;
    }

    // Indices must be plain unsigned scalars, held in their own view with no stride, so they are
    // read as one tightly packed array.
    bool check_indices(const AccessorFacts& facts, const std::string& where) {
        const bool scalar = facts.shape.columns == 1 && facts.shape.rows == 1;
        const bool unsigned_type = facts.component_type == UNSIGNED_BYTE ||
                                   facts.component_type == UNSIGNED_SHORT ||
                                   facts.component_type == UNSIGNED_INT;
        if (!scalar || !unsigned_type || facts.normalized) {
            return fail(where +
                        " is not a SCALAR accessor of unsigned 8-, 16- or 32-bit integers.");
        }
        if (!facts.has_view || facts.sparse) {
            return fail(where + " has no buffer view of its own or sparse data; neither is read.");
        }
        if (facts.view_stride != 0) {
            return fail(where + "'s buffer view has a byteStride, which indices must not have.");
        }
        return true;
    }

    bool check_primitive(const json& primitive, const std::string& where) {
        const json* attributes = nullptr;
        const json* targets = nullptr;
        std::optional<std::size_t> indices, material;
        std::optional<std::uint64_t> mode;
        if (!object_member(primitive, "attributes", where, Need::Required, attributes) ||
            !index_member(primitive, "indices", accessor_facts_.size(), "accessor", where,
                          Need::Optional, indices) ||
            !index_member(primitive, "material", size(materials_), "material", where,
                          Need::Optional, material) ||
            !unsigned_member(primitive, "mode", where, Need::Optional, mode) ||
            !array_member(primitive, "targets", where, Need::Optional, targets)) {
            return false;
        }
        // Refused here, so vertex_count below is always set once check_attributes succeeds.
        if (attributes->empty()) {
            return fail(where + ".attributes is empty.");
        }
        std::optional<std::uint64_t> vertex_count;
        if (!check_attributes(*attributes, where + ".attributes", vertex_count)) {
            return false;
        }
        for (const AttributeRule& rule : ATTRIBUTE_RULES) {
            const json* accessor = member(*attributes, rule.name);
            // check_attributes has already checked every attribute value to be an in-range
            // unsigned index, so get<std::size_t> and the indexing below read valid data.
            if (accessor != nullptr &&
                !check_vertex_attribute(rule, accessor_facts_[accessor->get<std::size_t>()],
                                        where + ".attributes." + rule.name)) {
                return false;
            }
        }
        // Without indices, every vertex is a corner.
        std::uint64_t corners = *vertex_count;
        if (indices) {
            const AccessorFacts& facts = accessor_facts_[*indices];
            if (!check_indices(facts, where + ".indices")) {
                return false;
            }
            corners = facts.count;
        }
        // Summed over every primitive of every mesh. For example, 1000 vertices with 3000 indices
        // add 4000 to the total.
        geometry_ += *vertex_count + corners;
        if (geometry_ > MAX_GEOMETRY_ELEMENTS) {
            return fail("The meshes' primitives hold more than " +
                        std::to_string(MAX_GEOMETRY_ELEMENTS) + " vertices and indices in all.");
        }
        // Each morph target's attributes are checked like the primitive's, with a common count of
        // their own.
        for (std::size_t t = 0; t < size(targets); ++t) {
            const json& target = (*targets)[t];
            const std::string inner = where + ".targets" + at("", t);
            if (!target.is_object()) {
                return fail(inner + " is not an object.");
            }
            std::optional<std::uint64_t> target_count;
            if (!check_attributes(target, inner, target_count)) {
                return false;
            }
        }
        return true;
    }

    // A mesh needs at least one primitive, and each primitive must be an object.
    bool check_meshes() {
        for (std::size_t i = 0; i < size(meshes_); ++i) {
            const std::string where = at("meshes", i);
            const json* primitives = nullptr;
            if (!array_member((*meshes_)[i], "primitives", where, Need::Required, primitives)) {
                return false;
            }
            if (primitives->empty()) {
                return fail(where + ".primitives is empty.");
            }
            for (std::size_t p = 0; p < primitives->size(); ++p) {
                const json& primitive = (*primitives)[p];
                const std::string inner = where + ".primitives" + at("", p);
                if (!primitive.is_object()) {
                    return fail(inner + " is not an object.");
                }
                if (!check_primitive(primitive, inner)) {
                    return false;
                }
            }
        }
        return true;
    }

    // parents_ starts with every node parentless. Each listed child records its parent, and a
    // second parent is refused. A node that lists itself as a child becomes its own parent, and
    // check_node_graph refuses it as a cycle.
    bool check_nodes() {
        parents_.assign(size(nodes_), NO_PARENT);
        std::vector<std::size_t> children;
        for (std::size_t i = 0; i < size(nodes_); ++i) {
            const json& node = (*nodes_)[i];
            const std::string where = at("nodes", i);
            std::optional<std::size_t> mesh, camera, skin;
            if (!index_member(node, "mesh", size(meshes_), "mesh", where, Need::Optional, mesh) ||
                !index_member(node, "camera", size(cameras_), "camera", where, Need::Optional,
                              camera) ||
                !index_member(node, "skin", size(skins_), "skin", where, Need::Optional, skin) ||
                !numbers_member(node, "matrix", 16, where) ||
                !numbers_member(node, "rotation", 4, where) ||
                !numbers_member(node, "scale", 3, where) ||
                !numbers_member(node, "translation", 3, where) ||
                !index_array_member(node, "children", size(nodes_), "node", where, Need::Optional,
                                    children)) {
                return false;
            }
            for (std::size_t child : children) {
                if (parents_[child] != NO_PARENT) {
                    return fail(at("nodes", child) + " has two parents, nodes " +
                                std::to_string(parents_[child]) + " and " + std::to_string(i) +
                                ".");
                }
                parents_[child] = i;
            }
        }
        return true;
    }

    // joints must be present, in range and free of duplicates; skeleton and inverseBindMatrices
    // only need to be in range.
    bool check_skins() {
        std::vector<std::size_t> joints;
        for (std::size_t i = 0; i < size(skins_); ++i) {
            const json& skin = (*skins_)[i];
            const std::string where = at("skins", i);
            std::optional<std::size_t> skeleton, matrices;
            if (!index_array_member(skin, "joints", size(nodes_), "node", where, Need::Required,
                                    joints) ||
                !index_member(skin, "skeleton", size(nodes_), "node", where, Need::Optional,
                              skeleton) ||
                !index_member(skin, "inverseBindMatrices", accessor_facts_.size(), "accessor",
                              where, Need::Optional, matrices)) {
                return false;
            }
        }
        return true;
    }

    // Samplers are checked before channels, because each channel's sampler index refers to its own
    // animation's samplers.
    bool check_animations() {
        for (std::size_t i = 0; i < size(animations_); ++i) {
            const json& animation = (*animations_)[i];
            const std::string where = at("animations", i);
            const json* channels = nullptr;
            const json* samplers = nullptr;
            if (!array_member(animation, "channels", where, Need::Required, channels) ||
                !array_member(animation, "samplers", where, Need::Required, samplers)) {
                return false;
            }
            for (std::size_t s = 0; s < samplers->size(); ++s) {
                const json& sampler = (*samplers)[s];
                const std::string inner = where + ".samplers" + at("", s);
                std::optional<std::size_t> input, output;
                if (!sampler.is_object()) {
                    return fail(inner + " is not an object.");
                }
                if (!index_member(sampler, "input", accessor_facts_.size(), "accessor", inner,
                                  Need::Required, input) ||
                    !index_member(sampler, "output", accessor_facts_.size(), "accessor", inner,
                                  Need::Required, output)) {
                    return false;
                }
            }
            for (std::size_t c = 0; c < channels->size(); ++c) {
                const json& channel = (*channels)[c];
                const std::string inner = where + ".channels" + at("", c);
                std::optional<std::size_t> sampler, node;
                const json* target = nullptr;
                if (!channel.is_object()) {
                    return fail(inner + " is not an object.");
                }
                if (!index_member(channel, "sampler", samplers->size(), "sampler", inner,
                                  Need::Required, sampler) ||
                    !object_member(channel, "target", inner, Need::Required, target) ||
                    !index_member(*target, "node", size(nodes_), "node", inner + ".target",
                                  Need::Optional, node)) {
                    return false;
                }
            }
        }
        return true;
    }

    // One root list per scene. An absent nodes member leaves that scene's list empty.
    bool check_scenes() {
        scene_roots_.resize(size(scenes_));
        for (std::size_t i = 0; i < size(scenes_); ++i) {
            if (!index_array_member((*scenes_)[i], "nodes", size(nodes_), "node", at("scenes", i),
                                    Need::Optional, scene_roots_[i])) {
                return false;
            }
        }
        std::optional<std::size_t> scene;
        // The top-level scene, when present, must name one of the scenes.
        return index_member(root_, "scene", size(scenes_), "scene", "", Need::Optional, scene);
    }

    /// Nodes form trees, and no scene lists a node that lies below another of its roots: walks
    /// over a scene then meet every node at most once. Every node has one parent at most already.
    bool check_node_graph() {
        const std::size_t count = parents_.size();
        // Built from parents_, so each node appears in at most one child list.
        std::vector<std::vector<std::size_t>> children(count);
        for (std::size_t node = 0; node < count; ++node) {
            if (parents_[node] != NO_PARENT) {
                children[parents_[node]].push_back(node);
            }
        }
        // Number every tree's nodes in depth-first order; a node is below node a exactly when its
        // number lies in (first[a], last[a]]. Nodes on a cycle hang below no root and stay
        // unnumbered.
        std::vector<std::size_t> first(count, NO_PARENT), last(count, 0);
        std::vector<std::pair<std::size_t, std::size_t>> stack;  // (node, next child)
        std::size_t number = 0;
        // Only parentless nodes start a walk. A node whose chain of parents loops never reaches
        // such a root, so it stays unnumbered.
        for (std::size_t root = 0; root < count; ++root) {
            if (parents_[root] != NO_PARENT) {
                continue;
            }
            first[root] = number++;
            stack.push_back({root, 0});
            while (!stack.empty()) {
                // node and next refer into stack.back(). next++ runs and child is read before
                // push_back, because push_back may reallocate and invalidate both references.
                auto& [node, next] = stack.back();
                if (next < children[node].size()) {
                    const std::size_t child = children[node][next++];
                    first[child] = number++;
                    stack.push_back({child, 0});
                } else {
                    // All of the subtree has been numbered by now, so number − 1 is its highest
                    // number. For example, root 0 with children 1 and 2, and node 3 below 1, gives
                    // first 0, 1, 3, 2 for nodes 0, 1, 2, 3, and last[1] = 2, so node 3 (number 2)
                    // lies in (1, 2], below node 1.
                    last[node] = number - 1;
                    stack.pop_back();
                }
            }
        }
        for (std::size_t node = 0; node < count; ++node) {
            // NO_PARENT doubles as the "unnumbered" mark; numbers stay below the node count.
            if (first[node] == NO_PARENT) {
                return fail(at("nodes", node) + " is its own ancestor.");
            }
        }
        for (std::size_t scene = 0; scene < scene_roots_.size(); ++scene) {
            // A copy, so scene_roots_ keeps the document's order. The roots are sorted by their
            // first number, and duplicates were already refused when the scene was read.
            std::vector<std::size_t> roots = scene_roots_[scene];
            std::sort(roots.begin(), roots.end(),
                      [&](std::size_t a, std::size_t b) { return first[a] < first[b]; });
            std::size_t open_end = 0;
            bool open = false;
            for (std::size_t root : roots) {
                // In sorted order, a root whose number is not past the furthest end of an earlier
                // root's subtree lies below that root. With the tree above, a scene listing [3, 1]
                // sorts to 1, 3, and node 3's number 2 ≤ 2 is refused; [1, 2] passes, since 3 > 2.
                if (open && first[root] <= open_end) {
                    return fail(at("scenes", scene) + " lists node " + std::to_string(root) +
                                ", which lies below another node it lists.");
                }
                open = true;
                open_end = std::max(open_end, last[root]);
            }
        }
        return true;
    }

    // Marks a parentless node in parents_ and an unnumbered node in first.
    static constexpr std::size_t NO_PARENT = std::numeric_limits<std::size_t>::max();

    const json& root_;
    // The size of the GLB BIN chunk when there is one; only buffer 0 may draw on it.
    std::optional<std::size_t> bin_size_;
    // Set once, by the first fail.
    std::optional<std::string> error_;

    // Point into root_'s top-level arrays; each stays null when its collection is absent.
    const json* buffers_ = nullptr;
    const json* views_ = nullptr;
    const json* accessors_ = nullptr;
    const json* images_ = nullptr;
    const json* samplers_ = nullptr;
    const json* textures_ = nullptr;
    const json* materials_ = nullptr;
    const json* meshes_ = nullptr;
    const json* nodes_ = nullptr;
    const json* scenes_ = nullptr;
    const json* cameras_ = nullptr;
    const json* skins_ = nullptr;
    const json* animations_ = nullptr;

    std::vector<std::uint64_t> buffer_lengths_;
    std::vector<ViewFacts> view_facts_;
    std::vector<AccessorFacts> accessor_facts_;
    // The parent of each node, or NO_PARENT; filled by check_nodes.
    std::vector<std::size_t> parents_;
    // The node indices each scene lists, in document order; filled by check_scenes.
    std::vector<std::vector<std::size_t>> scene_roots_;
    // Running total of vertex counts plus index counts over all primitives, capped at
    // MAX_GEOMETRY_ELEMENTS.
    std::uint64_t geometry_ = 0;
};

}  // namespace

// Gives an empty result when every check passes, and otherwise a GltfError carrying the first
// message.
GltfResult<void> validate_document(const nlohmann::json& root,
                                   std::optional<std::size_t> bin_size) {
    return Validator(root, bin_size).run();
}

}  // namespace brisolet::model::import
