/*
 * Turns raw glTF bytes into JSON text plus an optional binary chunk, then parses that text.
 * split_container treats input without the GLB magic as plain JSON. Otherwise it checks the
 * header's version and length field and walks the chunks in order: the first must be the JSON
 * type, the second the BIN type, and later ones are skipped. parse_json runs nlohmann's SAX parser
 * into DepthLimitedDom. That builder counts open arrays and objects and halts the parse once the
 * depth passes MAX_JSON_NESTING. The depth failure is reported before the general syntax failure.
 */
#include "model/import/container.hpp"

#include <cstring>
#include <limits>

namespace brisolet::model::import {

namespace {

// Compared with the type word of each chunk header.
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A;
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;
// The header holds three 4-byte words, read at offsets 0, 4 and 8: magic, version and total
// length.
constexpr std::size_t HEADER_SIZE = 12;
// Each chunk header is a length word followed by a type word.
constexpr std::size_t CHUNK_HEADER_SIZE = 8;

// Little-endian whatever the host's order is: bytes 02 00 00 00 read as 2. Callers ensure that
// offset + 4 is within bytes.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

/// The DOM builder of the JSON library with a bound on nesting: it stops the parse as soon as an
/// array or object opens beyond MAX_JSON_NESTING.
class DepthLimitedDom : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
    // With exceptions turned off, the base records a syntax error for is_errored instead of
    // throwing.
    explicit DepthLimitedDom(nlohmann::json& root) : Base(root, false) {}

    // open runs first, so the base never sees a level past the bound. Returning false makes
    // sax_parse stop.
    bool start_object(std::size_t elements) { return open() && Base::start_object(elements); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t elements) { return open() && Base::start_array(elements); }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }
    bool too_deep() const { return too_deep_; }

  private:
    bool open() {
        // With a bound of 128, 128 nested levels pass and the 129th opening fails.
        if (++depth_ > MAX_JSON_NESTING) {
            too_deep_ = true;
            return false;
        }
        return true;
    }
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

GltfResult<Container> split_container(std::span<const std::uint8_t> bytes) {
    // The reader takes lengths as 32-bit numbers; GLB cannot describe more either.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return GltfError{"The glTF document is larger than 4 GiB."};
    }
    // Input that is too short for the magic, or that lacks it, is passed on whole as JSON text;
    // parse_json then judges it.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "glTF", 4) != 0) {
        return Container{bytes, false, std::nullopt};
    }
    if (bytes.size() < HEADER_SIZE) {
        return GltfError{"The GLB header is truncated."};
    }
    if (read_u32(bytes, 4) != 2) {
        return GltfError{"The GLB container is not of version 2."};
    }
    // Trailing or missing bytes after the stated length are refused.
    if (read_u32(bytes, 8) != bytes.size()) {
        return GltfError{"The GLB length field does not match the size of the data."};
    }
    Container container{{}, true, std::nullopt};
    std::size_t offset = HEADER_SIZE;
    for (std::size_t chunk = 0; offset < bytes.size(); ++chunk) {
        // offset < size holds here, so the subtraction cannot wrap.
        if (bytes.size() - offset < CHUNK_HEADER_SIZE) {
            return GltfError{"A GLB chunk header is truncated."};
        }
        const std::size_t length = read_u32(bytes, offset);
        const std::uint32_t type = read_u32(bytes, offset + 4);
        offset += CHUNK_HEADER_SIZE;
        // Comparing against the remaining bytes rather than offset + length keeps the sum from
        // overflowing.
        if (length > bytes.size() - offset) {
            return GltfError{"A GLB chunk extends past the end of the data."};
        }
        if (length % 4 != 0) {
            return GltfError{"A GLB chunk length is not a multiple of 4."};
        }
        const auto payload = bytes.subspan(offset, length);
        offset += length;
        if (chunk == 0) {
            if (type != CHUNK_JSON) {
                return GltfError{"The first GLB chunk is not JSON."};
            }
            container.json = payload;
        } else if (chunk == 1) {
            if (type != CHUNK_BIN) {
                return GltfError{"The second GLB chunk is not BIN."};
            }
            container.bin = payload;
        }
        // Chunks after the second are of types a reader ignores.
    }
    // This also refuses a zero-length JSON chunk, and a 12-byte GLB with no chunks at all, because
    // its json span is never set.
    if (container.json.empty()) {
        return GltfError{"The GLB container has no JSON chunk."};
    }
    return container;
}

GltfResult<nlohmann::json> parse_json(std::span<const std::uint8_t> text) {
    nlohmann::json root;
    DepthLimitedDom dom(root);
    // The last argument asks for strict parsing, so trailing content after the JSON value is an
    // error.
    const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &dom,
                                                  nlohmann::json::input_format_t::json, true);
    // Checked before the other failure, because stopping for depth also makes sax_parse return
    // false.
    if (dom.too_deep()) {
        return GltfError{"The glTF JSON nests arrays and objects more than " +
                         std::to_string(MAX_JSON_NESTING) + " levels deep."};
    }
    if (!parsed || dom.is_errored()) {
        return GltfError{"The glTF JSON is not valid JSON."};
    }
    return root;
}

}  // namespace brisolet::model::import
