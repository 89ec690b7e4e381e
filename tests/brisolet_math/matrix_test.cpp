/*
 * Tests of the Mat3 and Mat4 types: column-major storage and layout in memory, which operand of a
 * product is applied first, the order in which products sum their terms, quaternion and axis
 * rotations, determinant, cofactors, transpose and inverse. Several cases are chosen so that only
 * one summation order or one rounding path gives the exact expected float, which is why many
 * checks use EXPECT_EQ rather than a tolerance. The two `expect_near` overloads compare element by
 * element where rounding is allowed.
 */
#include "brisolet_math/matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using brisolet_math::Mat3;
using brisolet_math::Mat4;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float quiet_nan = std::numeric_limits<float>::quiet_NaN();

// Every one of the sixteen elements is checked, and each failure names its row and column.
void expect_near(const Mat4& actual, const Mat4& expected, float tolerance = 1e-6f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), tolerance)
                << "row " << r << " column " << c;
        }
    }
}

void expect_near(const Vec4& actual, const Vec4& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The outer array holds the columns, so each argument becomes one column, not one row.
Mat3 mat3_columns(Mat3::Column c0, Mat3::Column c1, Mat3::Column c2) {
    return Mat3{{c0, c1, c2}};
}

/// A matrix whose row 0 is (1, 1e8, −1e8, 0): summed in index order from 0, (1 + 1e8) − 1e8 is 0;
/// in any other order the 1 survives.
Mat4 cancelling_row_0() {
    Mat4 m = Mat4::identity();
    m.at(0, 0) = 1;
    m.at(0, 1) = 1e8f;
    m.at(0, 2) = -1e8f;
    return m;
}

// `at(r, c)` reads row r of column c, so at(0, 1) is the first entry of the second column, 5, and
// at(3, 0) is the last entry of the first, 4.
TEST(Mat4, NewTakesTheOuterArrayAsColumnsAndKeepsThemInMemoryOrder) {
    const Mat4::Columns columns{
        Mat4::Column{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    Mat4 m(columns);
    EXPECT_EQ(m.at(0, 1), 5.0f);
    EXPECT_EQ(m.at(3, 0), 4.0f);
    EXPECT_EQ(m.into_inner(), columns);

    // Uniform blocks and the protocol copy the sixteen floats as they lie.
    float flat[16];
    // This relies on the matrix being exactly sixteen floats, column after column, with nothing
    // before or between them.
    std::memcpy(flat, &m, sizeof flat);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(flat[i], static_cast<float>(i + 1));
        EXPECT_EQ(m.as_flat_mut()[i], static_cast<float>(i + 1));
    }
    // Flat index 6 is column 1, row 2, so it shows up as at(2, 1); inner_mut()[3][0] is column 3,
    // row 0, or at(0, 3).
    m.as_flat_mut()[6] = -1;
    m.inner_mut()[3][0] = -2;
    EXPECT_EQ(m.at(2, 1), -1.0f);
    EXPECT_EQ(m.at(0, 3), -2.0f);
}

TEST(Mat4, ProductAppliesTheRightOperandFirst) {
    const Mat4 translation = Mat4::translation(1, 2, 3);
    const Mat4 yaw = Mat4::rotation_yaw(pi / 2);
    const Vec4 p(0, 0, 1, 1);
    // rotation_yaw has x' = cos·x + sin·z and z' = −sin·x + cos·z, so a quarter turn takes (0, 0,
    // 1) to (1, 0, 0).
    expect_near(yaw * p, Vec4(1, 0, 0, 1));
    expect_near((translation * yaw) * p, Vec4(2, 2, 3, 1));
    // Translating first gives (1, 2, 4), and the quarter turn then sends z = 4 to x and x = 1 to z
    // = −1, which makes (4, 2, −1).
    expect_near((yaw * translation) * p, Vec4(4, 2, -1, 1));
}

TEST(Mat4, ProductsSumFromZeroInIndexOrder) {
    const Mat4 a = cancelling_row_0();
    // Row 0 dotted with (1, 1, 1, 0) is 1 + 1e8 − 1e8 + 0; in float, 1 + 1e8 rounds to 1e8, so
    // only summing in index order gives exactly 0.
    EXPECT_EQ((a * Vec4(1, 1, 1, 0)).x, 0.0f);
    Mat4 b = Mat4::zero();
    // Column 0 of b is the same vector, so element (0, 0) of the matrix product must use the same
    // summation order as the matrix–vector product.
    b.columns[0] = {1, 1, 1, 0};
    EXPECT_EQ((a * b).at(0, 0), 0.0f);
}

TEST(Mat4, ProductWithAScalarScalesEveryElement) {
    const Mat4 m(
        Mat4::Columns{Mat4::Column{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const Mat4 half = m * 0.5f;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(half.as_flat()[i], static_cast<float>(i + 1) * 0.5f);
    }
}

TEST(Mat3, ProductAppliesTheRightOperandFirstAndSumsInIndexOrder) {
    // Swapping x and y, then scaling x, differs from scaling x, then swapping.
    const Mat3 swap = mat3_columns({0, 1, 0}, {1, 0, 0}, {0, 0, 1});
    const Mat3 scale = Mat3::diagonal(2, 1, 1);
    EXPECT_EQ(scale * swap, mat3_columns({0, 1, 0}, {2, 0, 0}, {0, 0, 1}));
    EXPECT_EQ(swap * scale, mat3_columns({0, 2, 0}, {1, 0, 0}, {0, 0, 1}));

    // Row 0 of a is (1, 1e8, −1e8) and column 0 of ones is (1, 1, 1), the same cancelling sum in
    // three dimensions.
    const Mat3 a = mat3_columns({1, 0, 0}, {1e8f, 1, 0}, {-1e8f, 0, 1});
    const Mat3 ones = mat3_columns({1, 1, 1}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ((a * ones).at(0, 0), 0.0f);
}

TEST(Mat3, DefaultIsTheIdentity) {
    // Mat3{} is the identity, not all zeros.
    EXPECT_EQ(Mat3{}, Mat3::diagonal(1, 1, 1));
}

TEST(Mat3, ToHomogeneousEmbedsTheBlockInTheIdentity) {
    const Mat3 m = mat3_columns({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    // The 3×3 block fills the upper left, and row 3 and column 3 are those of the identity.
    EXPECT_EQ(
        m.to_homogeneous(),
        Mat4(Mat4::Columns{Mat4::Column{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}}));
}

TEST(Mat3, FromQuaternionUsesTheQuaternionAsGiven) {
    struct Case {
        std::array<float, 4> q;
        Mat3 m;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 1}, Mat3::identity()},
        {{1, 0, 0, 0}, Mat3::diagonal(1, -1, -1)},
        // Not of unit length, so no rotation: the quaternion is not normalised.
        {{1, 0, 0, 1}, mat3_columns({1, 0, 0}, {0, -1, 2}, {0, -2, -1})},
        {{0, 1, 0, 0}, Mat3::diagonal(-1, 1, -1)},
        {{0, 0, 1, 0}, Mat3::diagonal(-1, -1, 1)},
        // Every term of the formula, with exact arithmetic: x=1, y=2, z=3, w=4.
        {{1, 2, 3, 4}, mat3_columns({-25, 28, -10}, {-20, -19, 20}, {22, 4, -9})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mat3::from_quaternion(c.q), c.m)
            << c.q[0] << ", " << c.q[1] << ", " << c.q[2] << ", " << c.q[3];
    }
}

TEST(Mat3, FromQuaternionWithNegatedWIsTheInverseRotation) {
    // The axis is a unit vector since 2² + 3² + 6² = 49 = 7², and the quaternion holds half the
    // angle, 0.35.
    const float s = std::sin(0.35f), c = std::cos(0.35f);  // a turn of 0.7 about (2, 3, 6) / 7
    const std::array<float, 4> q{s * 2 / 7, s * 3 / 7, s * 6 / 7, c};
    // For a unit quaternion, negating w gives the conjugate and so the inverse rotation, so the
    // product should be the identity within rounding.
    const Mat4 product =
        (Mat3::from_quaternion(q) * Mat3::from_quaternion({q[0], q[1], q[2], -q[3]}))
            .to_homogeneous();
    expect_near(product, Mat4::identity());
    // A unit quaternion about +Y turns like rotation_yaw.
    expect_near(Mat3::from_quaternion({0, std::sin(0.3f), 0, std::cos(0.3f)}).to_homogeneous(),
                Mat4::rotation_yaw(0.6f));
}

TEST(Mat4, RotationsAreRightHandedAboutOneAxis) {
    struct Case {
        Mat4 rotation;
        Vec4 in, out;
    };
    const std::vector<Case> cases = {
        {Mat4::rotation_yaw(pi / 2), {0, 0, 1, 0}, {1, 0, 0, 0}},    // +Z toward +X
        {Mat4::rotation_pitch(pi / 2), {0, 1, 0, 0}, {0, 0, 1, 0}},  // +Y toward +Z
        {Mat4::rotation_roll(pi / 2), {1, 0, 0, 0}, {0, 1, 0, 0}},   // +X toward +Y
        {Mat4::rotation_yaw(pi / 2), {0, 1, 0, 1}, {0, 1, 0, 1}},
        {Mat4::rotation_pitch(-pi / 2), {0, 1, 0, 1}, {0, 0, -1, 1}},
        {Mat4::rotation_roll(pi), {1, 2, 3, 1}, {-1, -2, 3, 1}},
    };
    for (const Case& c : cases) {
        expect_near(c.rotation * c.in, c.out);
        // Row 3 and column 3 are those of the identity.
        EXPECT_EQ(c.rotation.columns[3], (Mat4::Column{0, 0, 0, 1}));
        for (int col = 0; col < 3; ++col) {
            EXPECT_EQ(c.rotation.at(3, col), 0.0f);
        }
    }
    // Exact checks pin where sin and −sin sit in the matrix, so for yaw the +sin is in row 0,
    // column 2.
    const Mat4 yaw = Mat4::rotation_yaw(0.25f);
    EXPECT_EQ(yaw.at(0, 0), std::cos(0.25f));
    EXPECT_EQ(yaw.at(0, 2), std::sin(0.25f));
    EXPECT_EQ(yaw.at(2, 0), -std::sin(0.25f));
}

TEST(Mat4, DeterminantExpandsAlongRowZero) {
    struct Case {
        Mat4 m;
        float determinant;
    };
    const std::vector<Case> cases = {
        {Mat4::identity(), 1},
        {Mat4::diagonal(2, 3, 4, 5), 120},
        {Mat4::translation(7, 8, 9), 1},
        // The identity with columns 0 and 1 swapped.
        {Mat4(Mat4::Columns{Mat4::Column{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
         -1},
        {Mat4(Mat4::Columns{Mat4::Column{2, 0, 1, 3}, {1, 1, 0, 2}, {0, 3, 1, 1}, {4, 1, 2, 0}}),
         -32},
    };
    for (const Case& c : cases) {
        // These determinants are small integers that floats hold exactly, so the expected values
        // must come out exactly.
        EXPECT_EQ(c.m.determinant(), c.determinant);
    }
}

TEST(Mat4, CofactorMatrixHasSignedMinorsInPlace) {
    // Each diagonal cofactor is the product of the other three entries: 3·4·5 = 60, 2·4·5 = 40,
    // 2·3·5 = 30 and 2·3·4 = 24.
    EXPECT_EQ(Mat4::diagonal(2, 3, 4, 5).cofactor_matrix(), Mat4::diagonal(60, 40, 30, 24));
    // Identity with element (0, 1) = 7: deleting row 1 and column 0 leaves a minor of 7, taken with
    // the sign (−1)^(1+0).
    Mat4 m = Mat4::identity();
    m.at(0, 1) = 7;
    Mat4 expected = Mat4::identity();
    expected.at(1, 0) = -7;
    EXPECT_EQ(m.cofactor_matrix(), expected);
}

TEST(Mat4, TransposeSwapsRowsAndColumns) {
    // Each element names its place: (r, c) holds 10r + c.
    Mat4 m = Mat4::zero();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // For example, row 2, column 3 holds 23, so after transposing, (3, 2) must hold 23.
            m.at(r, c) = static_cast<float>(10 * r + c);
        }
    }
    const Mat4 t = m.transpose();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(t.at(r, c), static_cast<float>(10 * c + r)) << r << ", " << c;
        }
    }
    // A rotation's transpose is its inverse.
    const Mat4 turn = Mat4::rotation_yaw(0.7f) * Mat4::rotation_pitch(-0.3f);
    // A product of two rotations is itself a rotation, so its transpose times itself gives the
    // identity within rounding.
    expect_near(turn.transpose() * turn, Mat4::identity(), 1e-6f);
}

TEST(Mat4, InverseUndoesTheMatrix) {
    const std::vector<Mat4> cases = {
        Mat4::identity(),
        Mat4::translation(1, -2, 3) * Mat4::rotation_yaw(0.7f) * Mat4::rotation_pitch(-0.3f),
        Mat4::rotation_roll(2.0f) * Mat4::diagonal(0.5f, 2, 4, 1),
        Mat4(Mat4::Columns{Mat4::Column{2, 0, 1, 3}, {1, 1, 0, 2}, {0, 3, 1, 1}, {4, 1, 2, 0}}),
    };
    for (const Mat4& m : cases) {
        // Checking both orders, since m·m⁻¹ and m⁻¹·m round differently.
        expect_near(m * m.inverse(), Mat4::identity(), 1e-5f);
        expect_near(m.inverse() * m, Mat4::identity(), 1e-5f);
    }
    EXPECT_EQ(Mat4::identity().inverse(), Mat4::identity());
    // Halves and powers of two are exact in float, so EXPECT_EQ can be used here.
    EXPECT_EQ(Mat4::diagonal(2, 2, 2, 1).inverse(), Mat4::diagonal(0.5f, 0.5f, 0.5f, 1));
}

TEST(Mat4, InverseMultipliesTheAdjugateByOneReciprocal) {
    // Determinant 3, adjugate element (0, 1) = 5: 5 × (1/3) and 5 / 3 round differently.
    Mat4 m = Mat4::identity();
    m.at(0, 0) = 3;
    m.at(0, 1) = -5;
    // Row 0 is (3, −5, 0, 0); the exact inverse has 5/3 at (0, 1).
    const Mat4 inverse = m.inverse();
    // 1/3 rounds to 0.333333343f, and 5 times that rounds up to 1.66666675f, whereas 5/3 directly
    // rounds to the float below it.
    EXPECT_EQ(inverse.at(0, 1), 1.66666675f);
    EXPECT_NE(inverse.at(0, 1), 5.0f / 3.0f);
    // The inverse has 0 at (1, 0) and 5/3 at (0, 1), which shows that the adjugate is the
    // transposed cofactor matrix.
    EXPECT_EQ(inverse.at(1, 0), 0.0f);  // transposed: the cofactor sits at (1, 0)
}

TEST(Mat4, InverseOfANotANumberMatrixIsNotANumber) {
    Mat4 m = Mat4::identity();
    m.at(0, 0) = quiet_nan;
    const Mat4 inverse = m.inverse();
    for (int i = 0; i < 16; ++i) {
        // The NaN in element (0, 0) reaches the determinant and its reciprocal, so every element
        // of the result is NaN, not only those that depend on (0, 0) directly.
        EXPECT_TRUE(std::isnan(inverse.as_flat()[i])) << i;
    }
}

TEST(Mat4DeathTest, InverseOfASingularMatrixStops) {
    Mat4 equal_columns = Mat4::diagonal(1, 2, 3, 4);
    equal_columns.columns[1] = equal_columns.columns[0];
    Mat4 zero_row = Mat4::translation(1, 2, 3);
    for (int c = 0; c < 4; ++c) {
        zero_row.at(2, c) = 0;
    }
    // Its determinant is −0.0: a zero of either sign stops.
    const Mat4 negative_zero = Mat4::diagonal(-1, 0, 1, 1);
    // −1 · 0 · 1 · 1 is −0.0, which compares equal to 0.0f, so this assertion holds while the sign
    // of the zero differs.
    ASSERT_EQ(negative_zero.determinant(), 0.0f);

    for (const Mat4& m : {Mat4::zero(), equal_columns, zero_row, negative_zero}) {
        // The regular expression is anchored at both ends, so the child must exit with code 1 and
        // print exactly this one line to standard error.
        EXPECT_EXIT(m.inverse(), testing::ExitedWithCode(1),
                    "^Attempt to invert a non-invertible matrix\\.\n$");
    }
}

}  // namespace
