// Accessor data read on the CPU: strided little-endian elements, exact-size padding, accessor
// byte ranges and the positions and triangles of primitives.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "brisolet/iter.hpp"
#include "brisolet/model/accessor.hpp"
#include "brisolet/model/model.hpp"
#include "gltf_builder.hpp"
#include "model/import/reader.hpp"

namespace brisolet {
namespace {

using brisolet_math::Vec3;
using iter::ByteBufferIterator;
using iter::ForcedExactSizeIterator;
using model::AccessorDetails;
using testing::GltfBuilder;

// Calls next() until it yields nothing, so the vector holds every element the iterator produces,
// in order.
template <typename T>
std::vector<T> drain(ByteBufferIterator<T> it) {
    std::vector<T> out;
    while (auto value = it.next()) {
        out.push_back(*value);
    }
    return out;
}

// Arguments are the byte range, the stride in bytes and the element count; each element is read
// little-endian from its start, so bytes 0x01 0x02 give 0x0201.
TEST(ByteBufferIteratorTest, ReadsStridedLittleEndianElements) {
    const std::vector<std::uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    // Three u16 in a view of 7 bytes: the range is 6 bytes, the seventh is never read.
    EXPECT_EQ(drain(ByteBufferIterator<std::uint16_t>(std::span(bytes).first(7), 2, 3)),
              (std::vector<std::uint16_t>{0x0201, 0x0403, 0x0605}));
    // Unaligned u32 elements 5 bytes apart, the last ending exactly at the end.
    EXPECT_EQ(drain(ByteBufferIterator<std::uint32_t>(std::span(bytes).subspan(1, 9), 5, 2)),
              (std::vector<std::uint32_t>{0x05040302, 0x0A090807}));
    // Stride 4 over 13 bytes picks bytes 0, 4, 8 and 12; the fourth element starts on the last
    // byte, so (4 - 1) * 4 + 1 = 13 bytes is exactly enough.
    EXPECT_EQ(drain(ByteBufferIterator<std::uint8_t>(bytes, 4, 4)),
              (std::vector<std::uint8_t>{0x01, 0x05, 0x09, 0x0D}));
    // A range check that begins with items == 0 lets an empty span with no elements through, and
    // it yields nothing.
    EXPECT_TRUE(drain(ByteBufferIterator<std::uint32_t>({}, 4, 0)).empty());
}

TEST(ByteBufferIteratorTest, NthSkipsAheadAndReportsWhatRemains) {
    const std::vector<std::uint8_t> bytes{10, 11, 12, 13, 14};
    // nth(n) skips n elements and consumes the one it returns, so nth(2) yields 12 and leaves 13
    // and 14: len goes from 5 to 2.
    ByteBufferIterator<std::uint8_t> it(bytes, 1, 5);
    EXPECT_EQ(it.len(), 5u);
    EXPECT_EQ(it.nth(2), std::optional<std::uint8_t>(12));
    EXPECT_EQ(it.len(), 2u);
    EXPECT_EQ(it.next(), std::optional<std::uint8_t>(13));
    // Asking past the end yields nothing and still uses up what was left, so len reads 0 after it.
    EXPECT_EQ(it.nth(10), std::nullopt);
    EXPECT_EQ(it.len(), 0u);
    EXPECT_EQ(it.next(), std::nullopt);
}

// The constructor checks that the last element ends inside the range: four u16 at stride 2 need 3
// * 2 + 2 = 8 bytes but get 7, and one u32 needs 4 bytes but gets 3.
TEST(ByteBufferIteratorDeathTest, ARangeShorterThanItsElementsStops) {
    const std::vector<std::uint8_t> bytes(7);
    // EXPECT_EXIT matches the message as a regular expression, so the |, parentheses and * of the
    // assertion text are escaped.
    const char* message = "Assertion failed: items == 0 \\|\\| \\(items - 1\\) \\* stride";
    EXPECT_EXIT(ByteBufferIterator<std::uint16_t>(bytes, 2, 4), ::testing::ExitedWithCode(1),
                message);
    EXPECT_EXIT(ByteBufferIterator<std::uint32_t>(std::span(bytes).first(3), 4, 1),
                ::testing::ExitedWithCode(1), message);
    // A stride so large that (items - 1) * stride wraps around must not pass.
    EXPECT_EXIT(ByteBufferIterator<std::uint8_t>(bytes, SIZE_MAX / 2 + 1, 3),
                ::testing::ExitedWithCode(1), message);
}

TEST(ForcedExactSizeIteratorTest, YieldsExactlyTheCountPaddingWithZeros) {
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6};
    using Forced = ForcedExactSizeIterator<std::uint8_t, ByteBufferIterator<std::uint8_t>>;
    const auto drain_forced = [](Forced it) {
        std::vector<std::uint8_t> out;
        while (auto value = it.next()) {
            out.push_back(*value);
        }
        return out;
    };
    // len reports the forced count, not the 6 elements underneath; past them the iterator yields
    // zeros up to 8.
    Forced longer(ByteBufferIterator<std::uint8_t>(bytes, 1, 6), 8);
    EXPECT_EQ(longer.len(), 8u);
    EXPECT_EQ(drain_forced(longer), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
    // A count below the inner length cuts the output after 4 elements.
    Forced shorter(ByteBufferIterator<std::uint8_t>(bytes, 1, 6), 4);
    EXPECT_EQ(shorter.len(), 4u);
    EXPECT_EQ(drain_forced(shorter), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

/// A model holding only what the reader delivers for `builder`'s GLB.
std::shared_ptr<model::Model> read_model(const GltfBuilder& builder) {
    // EXPECT rather than ASSERT because this is a helper returning a value; the error text is
    // printed only when reading failed.
    auto read = model::import::read_gltf_document(builder.glb());
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().to_string());
    // Only the document and buffer bytes are moved in; every other member of the model keeps its
    // default.
    auto model = std::make_shared<model::Model>();
    model->document = std::move(read->document);
    model->buffer_data = std::move(read->buffers);
    return model;
}

TEST(AccessorDetailsTest, InterleavedAccessorEndsWithItsLastElement) {
    // 32 vertices of 32 bytes: position at 0, normal at 12; the view ends right after the last
    // normal, 31 × 32 + 24 bytes.
    GltfBuilder builder;
    std::vector<float> vertices(32 * 8);
    for (std::size_t v = 0; v < 32; ++v) {
        for (std::size_t c = 0; c < 6; ++c) {
            vertices[v * 8 + c] = static_cast<float>(v * 10 + c);
        }
    }
    // 31 * 32 + 24 = 1016 bytes: the last vertex starts at 992 and its normal ends at 992 + 12 +
    // 12, so the view stops right after it.
    std::vector<std::uint8_t> bytes(31 * 32 + 24);
    // Only the first 1016 bytes of vertices are copied; the unused floats after the last normal
    // are left out.
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    const int view = builder.add_view(bytes, 32);
    const int positions = builder.add_accessor(view, GltfBuilder::FLOAT, "VEC3", 32);
    const int normals = builder.add_accessor(view, GltfBuilder::FLOAT, "VEC3", 32, 12);
    builder.add_mesh({{"POSITION", positions}, {"NORMAL", normals}});
    const auto model = read_model(builder);

    const AccessorDetails details = AccessorDetails::from(*model->document, model->buffer_data,
                                                          static_cast<std::size_t>(normals));
    EXPECT_EQ(details.stride, 32u);
    // The normals accessor begins 12 bytes into the buffer and runs to the view's end, 1016 - 12
    // bytes.
    EXPECT_EQ(details.bytes.data() - model->buffer_data[0].data(), 12);
    EXPECT_EQ(details.bytes.size(), 1016u - 12u);
    // Vertex v holds v * 10 + c in float c, and normals are floats 3 to 5, so vertex 31 gives 313,
    // 314, 315.
    EXPECT_EQ(details.vec3(31), Vec3(313, 314, 315));
    EXPECT_EQ(details.vec3(0), Vec3(3, 4, 5));
}

std::vector<std::array<Vec3, 3>> faces_of(const model::Model& model) {
    std::vector<std::array<Vec3, 3>> faces;
    auto it = model.primitive_faces_iter(0, 0);
    // len is taken before iterating, so the later count comparison checks that it announced the
    // exact number of faces.
    const std::size_t announced = it.len();
    while (auto face = it.next()) {
        faces.push_back(*face);
    }
    EXPECT_EQ(faces.size(), announced);
    return faces;
}

std::vector<float> numbered_positions(std::size_t count) {
    std::vector<float> positions;
    for (std::size_t i = 0; i < count; ++i) {
        positions.insert(positions.end(), {static_cast<float>(i), 0.5f, -1.0f});
    }
    return positions;
}

Vec3 p(float i) {
    return {i, 0.5f, -1.0f};
}

TEST(PrimitiveFacesTest, ConsecutiveTriplesOfVerticesWithoutIndices) {
    GltfBuilder builder;
    builder.add_mesh({{"POSITION", builder.add_floats(numbered_positions(7), "VEC3")}});
    const std::vector<std::array<Vec3, 3>> expected{{p(0), p(1), p(2)}, {p(3), p(4), p(5)}};
    EXPECT_EQ(faces_of(*read_model(builder)), expected) << "vertex 6 is dropped";
}

TEST(PrimitiveFacesTest, IndicesOfEveryWidthPickTheCorners) {
    const std::vector<std::array<Vec3, 3>> expected{{p(0), p(1), p(2)}, {p(2), p(1), p(3)}};
    // Seven indices give two whole triangles; the same list is written at each width so that only
    // the index decoding differs.
    const std::vector<int> indices{0, 1, 2, 2, 1, 3, 3};  // the trailing index is dropped
    for (int width : {1, 2, 4}) {
        GltfBuilder builder;
        const int positions = builder.add_floats(numbered_positions(4), "VEC3");
        int accessor = 0;
        if (width == 1) {
            accessor =
                builder.add_indices(std::vector<std::uint8_t>(indices.begin(), indices.end()));
        } else if (width == 2) {
            accessor =
                builder.add_indices(std::vector<std::uint16_t>(indices.begin(), indices.end()));
        } else {
            accessor =
                builder.add_indices(std::vector<std::uint32_t>(indices.begin(), indices.end()));
        }
        builder.add_mesh({{"POSITION", positions}}, accessor);
        EXPECT_EQ(faces_of(*read_model(builder)), expected) << width << "-byte indices";
    }
}

TEST(PrimitiveFacesDeathTest, APrimitiveWithoutPositionsStops) {
    GltfBuilder builder;
    builder.add_mesh({{"NORMAL", builder.add_floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3")}});
    const auto model = read_model(builder);
    // The pattern is anchored at both ends, so the process must print exactly this line and
    // nothing else.
    EXPECT_EXIT(model->primitive_faces_iter(0, 0), ::testing::ExitedWithCode(1),
                "^No positions accessor found.\n$");
}

}  // namespace
}  // namespace brisolet
