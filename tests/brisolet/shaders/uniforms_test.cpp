// The host records byte for byte: each value at its block offset, every padding byte zero.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "brisolet/uniforms.hpp"

namespace {

using namespace brisolet::shaders::gltf_opaque_frag::ty;
using brisolet_math::Mat4;
using brisolet_math::Vec3;

/// The bytes of a record that was constructed over memory filled with 0xAB, so that a padding
/// byte left unwritten shows.
template <typename Record>
std::array<unsigned char, sizeof(Record)> bytes_of(const Record& record) {
    // alignas keeps the placement new below properly aligned for Record, since a raw unsigned char
    // array only guarantees alignment 1.
    alignas(Record) unsigned char storage[sizeof(Record)];
    // Filling with 0xAB before construction means any byte the copy leaves unwritten reads as
    // 0xAB, not 0, so the padding checks can catch it.
    std::memset(storage, 0xAB, sizeof storage);
    new (storage) Record(record);
    std::array<unsigned char, sizeof(Record)> bytes;
    // Copying out of the storage, rather than handing back a pointer into it, returns the bytes as
    // they were right after construction.
    std::memcpy(bytes.data(), storage, sizeof storage);
    return bytes;
}

template <std::size_t N>
float float_at(const std::array<unsigned char, N>& bytes, std::size_t offset) {
    // memcpy reads a float at any byte offset without alignment or aliasing trouble; the same
    // holds for uint_at below.
    float value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <std::size_t N>
uint32_t uint_at(const std::array<unsigned char, N>& bytes, std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

/// A matrix whose sixteen floats are start, start + 1, … in storage order.
Mat4 counting_matrix(float start) {
    Mat4 m;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Column c, row r lands at storage index 4c + r; for example, in counting_matrix(100),
            // columns[1][2] is 106.
            m.columns[c][r] = start + static_cast<float>(4 * c + r);
        }
    }
    return m;
}

// One float expected at a byte offset. EXPECT_EQ compares exactly, which works because the value
// is copied back bit for bit.
struct Expected {
    std::size_t offset;
    float value;
};

// Bytes covered by neither list go unchecked here, so the material flags are tested separately.
template <std::size_t N>
void expect_layout(const std::array<unsigned char, N>& bytes, const std::vector<Expected>& floats,
                   const std::vector<std::pair<std::size_t, std::size_t>>& padding) {
    for (const Expected& e : floats) {
        EXPECT_EQ(float_at(bytes, e.offset), e.value) << "offset " << e.offset;
    }
    for (const auto& [offset, size] : padding) {
        for (std::size_t i = offset; i < offset + size; ++i) {
            EXPECT_EQ(bytes[i], 0) << "padding byte " << i;
        }
    }
}

// The expected layout is a float at 0, a vec2 at 8, a vec3 at 16, and two mat4 at 32 and 96,
// giving 96 + 64 = 160 bytes. Padding sits at 4..8 and 28..32.
TEST(SceneUBOTest, ConstructorPlacesEveryMemberAndZeroesPadding) {
    const SceneUBO ubo = SceneUBO::new_(1.5f, {1280.0f, 720.0f}, Vec3{2, 3, 4},
                                        counting_matrix(100), counting_matrix(200));
    const auto bytes = bytes_of(ubo);
    ASSERT_EQ(bytes.size(), 160u);
    std::vector<Expected> floats{{0, 1.5f}, {8, 1280}, {12, 720}, {16, 2}, {20, 3}, {24, 4}};
    for (int i = 0; i < 16; ++i) {
        // Float i of each matrix sits at base + 4i, so offset 36 holds 101 and offset 100 holds
        // 201.
        floats.push_back({32 + 4u * i, 100.0f + i});
        floats.push_back({96 + 4u * i, 200.0f + i});
    }
    expect_layout(bytes, floats, {{4, 4}, {28, 4}});

    const SceneUBO copy = ubo.clone();
    // The clone has to match the original byte for byte, padding included.
    EXPECT_EQ(bytes_of(copy), bytes);
}

TEST(InstanceAndNodeUBOTest, TakeTheMatrixColumnsOverUnchanged) {
    const Mat4 m = counting_matrix(7);
    const auto instance = bytes_of(InstanceUBO::new_(m));
    const auto node = bytes_of(NodeUBO::new_(m));
    ASSERT_EQ(instance.size(), 64u);
    // Both records are just the 64 bytes of the matrix in the same order as as_flat.
    EXPECT_EQ(std::memcmp(instance.data(), m.as_flat(), 64), 0);
    EXPECT_EQ(node, instance);
}

TEST(MaterialUBOTest, ConstructorPlacesEveryMemberAndZeroesPadding) {
    const MaterialUBO ubo =
        MaterialUBO::new_(0.25f, false, false, true, false, false, {0.1f, 0.2f, 0.3f, 0.4f},
                          {0.6f, 0.7f}, 0.5f, 1.0f, Vec3{5, 6, 7});
    const auto bytes = bytes_of(ubo);
    // The layout checked is: float 0, flag 4, padding 8..16, vec4 16, flag 32, padding 36, vec2
    // 40, flag 48, float 52, flag 56, float 60, flag 64, padding 68..80, vec3 80. That ends at 92.
    ASSERT_EQ(bytes.size(), 92u);
    expect_layout(bytes,
                  {{0, 0.25f},
                   {16, 0.1f},
                   {20, 0.2f},
                   {24, 0.3f},
                   {28, 0.4f},
                   {40, 0.6f},
                   {44, 0.7f},
                   {52, 0.5f},
                   {60, 1.0f},
                   {80, 5},
                   {84, 6},
                   {88, 7}},
                  {{8, 8}, {36, 4}, {68, 12}});
    // Only a normal texture: flags (0, 0, 1, 0, 0) in table order.
    const std::array<std::size_t, 5> flag_offsets{4, 32, 48, 56, 64};
    const std::array<uint32_t, 5> flags{0, 0, 1, 0, 0};
    for (std::size_t i = 0; i < flag_offsets.size(); ++i) {
        // Each flag is read as a 32-bit unsigned integer, not as a bool.
        EXPECT_EQ(uint_at(bytes, flag_offsets[i]), flags[i]) << "flag " << i;
    }
}

// Each texture flag argument lands in its own member, as 1 or 0.
TEST(MaterialUBOTest, EachTextureFlagLandsInItsOwnMember) {
    // Only one of the five flag arguments is set per pass, so swapped arguments show up. For
    // example, with set = 2 only offset 48 may read 1.
    const std::array<std::size_t, 5> flag_offsets{4, 32, 48, 56, 64};
    for (std::size_t set = 0; set < flag_offsets.size(); ++set) {
        std::array<bool, 5> f{};
        f[set] = true;
        const auto bytes = bytes_of(MaterialUBO::new_(0.5f, f[0], f[1], f[2], f[3], f[4],
                                                      {1, 1, 1, 1}, {1, 1}, 1, 1, Vec3{}));
        for (std::size_t i = 0; i < flag_offsets.size(); ++i) {
            EXPECT_EQ(uint_at(bytes, flag_offsets[i]), i == set ? 1u : 0u)
                << "flag " << set << " set, member at " << flag_offsets[i];
        }
    }
}

}  // namespace
