#pragma once

// glTF accessors read on the CPU, straight from the buffer data the reader delivered: an
// accessor resolved to its bytes and stride, the index sources of import, and the positions and
// triangles of a primitive. Nothing here copies accessor data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "brisolet/iter.hpp"
#include "brisolet_math/vector.hpp"
#include "fatal/stop.hpp"

namespace brisolet::model {

class Document;

/// The buffer data of a document: one byte array per glTF buffer, in buffer order.
using BufferData = std::vector<std::vector<std::uint8_t>>;

/// glTF's accessor component types, with their glTF numbers.
enum class ComponentType : std::uint32_t {
    Byte = 5120,
    UnsignedByte = 5121,
    Short = 5122,
    UnsignedShort = 5123,
    UnsignedInt = 5125,
    Float = 5126,
};

/// An accessor resolved to its bytes: element i is the element size bytes at i × `stride`.
struct AccessorDetails {
    /// The accessor's index in its document.
    std::size_t accessor = 0;
    std::size_t count = 0;
    ComponentType component_type = ComponentType::Float;
    std::size_t element_size = 0;
    /// The view's byteStride, else the element size.
    std::size_t stride = 0;
    /// From the view's offset plus the accessor's to the end of its last element; empty for a
    /// count of 0.
    std::span<const std::uint8_t> bytes;

    /// Resolves accessor `accessor` of `document` (which must have a view) within `buffers`.
    static AccessorDetails from(const Document& document, const BufferData& buffers,
                                std::size_t accessor);

    /// The elements as u8, u16 or u32.
    template <typename T>
    iter::ByteBufferIterator<T> elements() const {
        return iter::ByteBufferIterator<T>(bytes, stride, count);
    }

    /// Element i as f32 components (a position or normal, a tangent, a texture coordinate).
    brisolet_math::Vec3 vec3(std::size_t i) const {
        const auto f = floats<3>(i);
        return {f[0], f[1], f[2]};
    }
    brisolet_math::Vec4 vec4(std::size_t i) const {
        const auto f = floats<4>(i);
        return {f[0], f[1], f[2], f[3]};
    }
    brisolet_math::Vec2 vec2(std::size_t i) const {
        const auto f = floats<2>(i);
        return {f[0], f[1]};
    }
    /// Element i of an index accessor, zero-extended, by its component type.
    std::uint32_t index(std::size_t i) const {
        switch (component_type) {
            case ComponentType::UnsignedByte:
                return load(i, 1);
            case ComponentType::UnsignedShort:
                return load(i, 2);
            default:
                return load(i, 4);
        }
    }

  private:
    /// The `size` bytes at element i; stops the program when they are not inside `bytes`.
    const std::uint8_t* at(std::size_t i, std::size_t size) const {
        if (i >= count || size > bytes.size() ||
            (stride != 0 && i > (bytes.size() - size) / stride)) {
            fatal::stop("An accessor was read outside its bytes.");
        }
        return bytes.data() + i * stride;
    }
    template <std::size_t N>
    std::array<float, N> floats(std::size_t i) const {
        std::array<float, N> out;
        std::memcpy(out.data(), at(i, N * sizeof(float)), N * sizeof(float));
        return out;
    }
    std::uint32_t load(std::size_t i, std::size_t width) const {
        const std::uint8_t* p = at(i, width);
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < width; ++b) {
            value |= std::uint32_t{p[b]} << (8 * b);
        }
        return value;
    }
};

/// Where the k-th index slot of a primitive points: its index accessor read as u8, u16 or u32, or
/// without indices the counting range 0, 1, …, count − 1.
class IndexSource {
  public:
    /// The elements of an index accessor of component type u8, u16 or u32.
    static IndexSource of(const AccessorDetails& indices);
    static IndexSource counting(std::size_t count) { return IndexSource(Counting{0, count}); }

    std::optional<std::size_t> next() {
        return std::visit([](auto& source) -> std::optional<std::size_t> { return source.next(); },
                          source_);
    }
    std::optional<std::size_t> nth(std::size_t n) {
        return std::visit([n](auto& source) -> std::optional<std::size_t> { return source.nth(n); },
                          source_);
    }
    std::size_t len() const {
        return std::visit([](const auto& source) { return source.len(); }, source_);
    }

  private:
    struct Counting {
        std::size_t index;
        std::size_t count;
        std::optional<std::size_t> next() {
            return index < count ? std::optional<std::size_t>(index++) : std::nullopt;
        }
        std::optional<std::size_t> nth(std::size_t n) {
            index = n < count - index ? index + n : count;
            return next();
        }
        std::size_t len() const { return count - index; }
    };
    using Source = std::variant<iter::ByteBufferIterator<std::uint8_t>,
                                iter::ByteBufferIterator<std::uint16_t>,
                                iter::ByteBufferIterator<std::uint32_t>, Counting>;
    explicit IndexSource(Source source) : source_(std::move(source)) {}
    Source source_;
};

/// The vertex positions of a primitive in draw order: through its indices when it has them.
class PositionsIterator {
  public:
    PositionsIterator(std::optional<AccessorDetails> indices, AccessorDetails positions)
        : indices_(std::move(indices)),
          positions_(positions),
          count_(indices_ ? indices_->count : positions_.count) {}

    std::optional<brisolet_math::Vec3> next() {
        if (index_ >= count_) {
            return std::nullopt;
        }
        const std::size_t i = index_++;
        const std::size_t vertex = indices_ ? indices_->index(i) : i;
        return positions_.vec3(vertex);
    }
    std::size_t len() const { return count_ - index_; }

  private:
    std::optional<AccessorDetails> indices_;
    AccessorDetails positions_;
    std::size_t index_ = 0;
    std::size_t count_;
};

/// The triangles of a primitive: consecutive triples of its positions in draw order, corners as
/// stored; a final group of one or two positions is dropped.
class FacesIterator {
  public:
    explicit FacesIterator(PositionsIterator positions) : positions_(std::move(positions)) {}

    std::optional<std::array<brisolet_math::Vec3, 3>> next() {
        if (positions_.len() < 3) {
            return std::nullopt;
        }
        return std::array<brisolet_math::Vec3, 3>{*positions_.next(), *positions_.next(),
                                                  *positions_.next()};
    }
    std::size_t len() const { return positions_.len() / 3; }

  private:
    PositionsIterator positions_;
};

}  // namespace brisolet::model
