/*
 * Tests the brisolet_math vectors bit for bit. expect_same_bits checks each component, counting
 * any NaN as equal to any NaN and otherwise also comparing sign bits, so +0 and −0 differ. The
 * cases cover the order in which dot and squared norm sum, the handedness of the cross product,
 * normalizing without a zero guard, negating zeros, component arithmetic, and bounds-checked
 * indexing that ends the process. They also cover homogeneous forms, projection, and the
 * shortest-digit debug text of floats and doubles.
 */
#include "brisolet_math/vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using brisolet_math::Vec3;
using brisolet_math::Vec4;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// EXPECT_EQ alone treats 0.0 and -0.0 as equal, so the sign bit is compared as well. NaN never
// equals itself, so for a NaN only isnan is required and the payload is not compared.
void expect_same_bits(const Vec3& actual, const Vec3& expected) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "component " << i;
        } else {
            EXPECT_EQ(actual[i], expected[i]) << "component " << i;
            EXPECT_EQ(std::signbit(actual[i]), std::signbit(expected[i])) << "component " << i;
        }
    }
}

TEST(Vec3, DotAndNormSquaredSumFromZeroInIndexOrder) {
    struct Case {
        Vec3 a, b;
        float dot;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, {4, 5, 6}, 32},
        // (0 + 1) + 1e8 absorbs the 1 before −1e8 cancels; any other order gives 1.
        {{1, 1e8f, -1e8f}, {1, 1, 1}, 0},
        // Starting from +0.0 turns a sum of negative zeros into +0.0.
        {{-0.0f, -0.0f, -0.0f}, {1, 1, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        // The exact value is only reached if the sum starts from +0.0 and adds the products in
        // index order, as the case comments trace.
        const float dot = c.a.dot(c.b);
        EXPECT_EQ(dot, c.dot) << c.a.debug_text();
        // Every expected dot is non-negative. This catches the all-negative-zero case, where
        // EXPECT_EQ would accept -0.0 for 0.0.
        EXPECT_FALSE(std::signbit(dot)) << c.a.debug_text();
    }
    // 1 + 1e16 + 1e16 keeps only 2e16 in float: the 1 is absorbed, and the squares add rather than
    // cancel as they did in the dot case.
    EXPECT_EQ(Vec3(1, 1e8f, -1e8f).norm_squared(), 2e16f);
    EXPECT_EQ(Vec3(1, 2, 3).norm_squared(), 14.0f);
}

TEST(Vec3, CrossIsRightHanded) {
    expect_same_bits(Vec3(1, 0, 0).cross(Vec3(0, 1, 0)), Vec3(0, 0, 1));
    expect_same_bits(Vec3(0, 1, 0).cross(Vec3(0, 0, 1)), Vec3(1, 0, 0));
    // Worked example: (2·6 − 3·5, 3·4 − 1·6, 1·5 − 2·4) = (−3, 6, −3).
    expect_same_bits(Vec3(1, 2, 3).cross(Vec3(4, 5, 6)), Vec3(-3, 6, -3));
}

// A zero vector has length 0, so each component becomes 0/0 and the result is NaN in all three
// places. The test pins this behaviour.
TEST(Vec3, NormalizeMutHasNoGuardAgainstZero) {
    struct Case {
        Vec3 in, out;
    };
    const std::vector<Case> cases = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{0, 0, 0}, {nan, nan, nan}},
    };
    for (const Case& c : cases) {
        // normalize_mut works in place, so each case works on a copy of its const input.
        Vec3 v = c.in;
        v.normalize_mut();
        expect_same_bits(v, c.out);
    }
}

TEST(Vec3, NegationFlipsZerosToo) {
    // Negating flips the sign of 0 to -0.0. Computing 0 − x instead would give +0.0 and fail this
    // test.
    expect_same_bits(-Vec3(0, -1, 2), Vec3(-0.0f, 1, -2));
}

TEST(Vec3, ComponentwiseArithmetic) {
    expect_same_bits(Vec3(1, 2, 3) + Vec3(4, 5, 6), Vec3(5, 7, 9));
    expect_same_bits(Vec3(1, 2, 3) - Vec3(4, 5, 6), Vec3(-3, -3, -3));
    expect_same_bits(Vec3(1, 2, 3) * 0.5f, Vec3(0.5f, 1, 1.5f));
    Vec3 v(1, 2, 3);
    v += Vec3(1, 1, 1);
    v -= Vec3(0, 1, 0);
    v *= 2.0f;
    // Trace: (1,2,3) + (1,1,1) = (2,3,4), minus (0,1,0) = (2,2,4), times 2 = (4,4,8).
    expect_same_bits(v, Vec3(4, 4, 8));
}

TEST(Vec3, IndexReadsAndWritesXYZ) {
    Vec3 v(1, 2, 3);
    // Reading through a const reference exercises the const overload of operator[].
    const Vec3& read = v;
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[1], 2.0f);
    EXPECT_EQ(read[2], 3.0f);
    v[0] = 7;
    v[2] = 9;
    expect_same_bits(v, Vec3(7, 2, 9));
}

// Both the mutable and the const overload of operator[] end the process with status 1. The regex
// is anchored at both ends, so the message and its line feed must be all that reaches standard
// error.
TEST(Vec3DeathTest, IndexAboveTwoStops) {
    EXPECT_EXIT(
        {
            Vec3 v;
            v[3] = 1.0f;
        },
        testing::ExitedWithCode(1), "^Vec3 index out of range: 3 is not one of 0, 1 and 2\\.\n$");
    EXPECT_EXIT(
        {
            const Vec3 v;
            static_cast<void>(v[7]);
        },
        testing::ExitedWithCode(1), "^Vec3 index out of range: 7 is not one of 0, 1 and 2\\.\n$");
}

TEST(Vec3, HomogeneousFormsAndProjection) {
    // A direction gets w = 0 and a position gets w = 1, so a later projection returns a direction
    // unchanged.
    EXPECT_EQ(Vec3(1, 2, 3).into_homogeneous_direction(), Vec4(1, 2, 3, 0));
    EXPECT_EQ(Vec3(1, 2, 3).into_homogeneous_position(), Vec4(1, 2, 3, 1));

    struct Case {
        Vec4 in;
        Vec3 out;
    };
    // The results match dividing x, y and z by w unless w is zero of either sign. For example,
    // (2,4,6,−2) gives (−1,−2,−3), and w = inf gives +0 in each place.
    const std::vector<Case> cases = {
        {{1, 2, 3, 0}, {1, 2, 3}},      // a direction comes back unchanged
        {{1, 2, 3, -0.0f}, {1, 2, 3}},  // so does one with a negative zero w
        {{2, 4, 6, 2}, {1, 2, 3}},         {{2, 4, 6, -2}, {-1, -2, -3}},
        {{1, 2, 3, nan}, {nan, nan, nan}},  // not-a-number is not replaced
        {{1, 2, 3, inf}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        expect_same_bits(c.in.into_projected(), c.out);
    }
}

// The text is the shortest digits that give back the same float, with ".0" added to whole numbers.
// Fixed notation is used from 0.0001 up through 1e15, and exponent form outside that range. 1/3
// prints as the float's 0.33333334, not the double's digits.
TEST(Vec3, DebugTextShowsShortestDigitsWithAFraction) {
    struct Case {
        Vec3 v;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, "Vec3([1.0, 2.0, 3.0])"},
        {{0, -0.0f, 0.1f}, "Vec3([0.0, -0.0, 0.1])"},
        {{0.0001f, 0.00009f, -1.5e-7f}, "Vec3([0.0001, 9e-5, -1.5e-7])"},
        {{1e15f, 1e16f, 3.4028235e38f}, "Vec3([1000000000000000.0, 1e16, 3.4028235e38])"},
        {{nan, inf, -inf}, "Vec3([NaN, inf, -inf])"},
        {{1.0f / 3.0f, 16777216.0f, -2.5f}, "Vec3([0.33333334, 16777216.0, -2.5])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.debug_text(), c.text);
    }
}

// The double overload applies the same rules with double precision, so π keeps sixteen significant
// digits and 1.5e16 takes exponent form.
TEST(DebugFloat, DoublesKeepTheirOwnShortestDigits) {
    using brisolet_math::vector::debug_float;
    EXPECT_EQ(debug_float(3.141592653589793), "3.141592653589793");
    EXPECT_EQ(debug_float(0.002), "0.002");
    EXPECT_EQ(debug_float(4.0), "4.0");
    EXPECT_EQ(debug_float(1e-300), "1e-300");
    EXPECT_EQ(debug_float(1.5e16), "1.5e16");
}

// Vec2 and Vec4 are compared with operator==, which cannot tell zeros of different sign apart.
// Only plain values are used here.
TEST(Vec2AndVec4, ComponentwiseArithmetic) {
    using brisolet_math::Vec2;
    EXPECT_EQ(Vec2(1, 2) + Vec2(3, 4), Vec2(4, 6));
    EXPECT_EQ(Vec2(1, 2) - Vec2(3, 4), Vec2(-2, -2));
    EXPECT_EQ(Vec2(1, 2) * 2.0f, Vec2(2, 4));
    EXPECT_EQ(Vec4(1, 2, 3, 4) + Vec4(1, 1, 1, 1), Vec4(2, 3, 4, 5));
    EXPECT_EQ(Vec4(1, 2, 3, 4) - Vec4(1, 1, 1, 1), Vec4(0, 1, 2, 3));
    EXPECT_EQ(Vec4(1, 2, 3, 4) * 0.5f, Vec4(0.5f, 1, 1.5f, 2));
}

}  // namespace
