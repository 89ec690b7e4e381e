#pragma once

// Column-major 3×3 and 4×4 float matrices. A × B is the product of column-vector algebra: applied
// to a vector, B acts first. Sums are accumulated from 0.0 in index order so that every result is
// reproducible bit for bit.

#include <array>
#include <cmath>
#include <type_traits>

#include "brisolet_math/vector.hpp"
#include "fatal/stop.hpp"

namespace brisolet_math::matrix {

using vector::Vec3;
using vector::Vec4;

struct Mat4;

/// Nine floats in three columns; the element in row r, column c is float 3c + r.
struct Mat3 {
    using Column = std::array<float, 3>;
    std::array<Column, 3> columns{Column{1, 0, 0}, Column{0, 1, 0}, Column{0, 0, 1}};

    /// The identity.
    constexpr Mat3() = default;
    constexpr explicit Mat3(const std::array<Column, 3>& cols) : columns(cols) {}

    static constexpr Mat3 identity() { return Mat3{}; }
    static constexpr Mat3 diagonal(float a, float b, float c) {
        return Mat3{{Column{a, 0, 0}, Column{0, b, 0}, Column{0, 0, c}}};
    }

    /// Rotation of the quaternion [x, y, z, w], used as given (not normalised): negating w gives
    /// the inverse rotation of a unit quaternion.
    static constexpr Mat3 from_quaternion(const std::array<float, 4>& q) {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        return Mat3{{
            Column{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
            Column{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
            Column{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
        }};
    }

    /// Element in row r, column c.
    constexpr float at(int r, int c) const { return columns[c][r]; }

    /// The 4×4 matrix with this 3×3 block in its upper left and identity elsewhere.
    constexpr Mat4 to_homogeneous() const;

    friend constexpr Mat3 operator*(const Mat3& a, const Mat3& b) {
        Mat3 result;
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k) {
                    sum += b.columns[c][k] * a.columns[k][r];
                }
                result.columns[c][r] = sum;
            }
        }
        return result;
    }
    friend constexpr bool operator==(const Mat3&, const Mat3&) = default;
};

/// Sixteen floats as four columns of four; the element in row r, column c is float 4c + r.
struct Mat4 {
    using Column = std::array<float, 4>;
    using Columns = std::array<Column, 4>;
    Columns columns{Column{1, 0, 0, 0}, Column{0, 1, 0, 0}, Column{0, 0, 1, 0}, Column{0, 0, 0, 1}};

    /// The identity.
    constexpr Mat4() = default;
    /// Takes the outer array as the list of columns, unchanged.
    constexpr explicit Mat4(const Columns& cols) : columns(cols) {}
    static constexpr Mat4 new_(const Columns& cols) { return Mat4{cols}; }

    static constexpr Mat4 identity() { return Mat4{}; }
    static constexpr Mat4 zero() { return Mat4{Columns{}}; }
    /// The identity with column 3 = (x, y, z, 1).
    static constexpr Mat4 translation(float x, float y, float z) {
        Mat4 m;
        m.columns[3] = Column{x, y, z, 1};
        return m;
    }
    static constexpr Mat4 diagonal(float a, float b, float c, float d) {
        return Mat4{Columns{Column{a, 0, 0, 0}, Column{0, b, 0, 0}, Column{0, 0, c, 0},
                            Column{0, 0, 0, d}}};
    }

    constexpr Columns into_inner() const { return columns; }
    constexpr Columns& as_mut() { return columns; }
    constexpr Columns& inner_mut() { return columns; }
    /// The sixteen floats in storage order.
    float* as_flat_mut() { return columns[0].data(); }
    const float* as_flat() const { return columns[0].data(); }

    /// Element in row r, column c.
    constexpr float at(int r, int c) const { return columns[c][r]; }
    constexpr float& at(int r, int c) { return columns[c][r]; }

    /// Rows become columns: the element in row r, column c moves to row c, column r.
    constexpr Mat4 transpose() const {
        Mat4 result;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                result.at(c, r) = at(r, c);
            }
        }
        return result;
    }

    // The `Matrix` interface.
    constexpr Mat4 cofactor_matrix() const;
    constexpr float determinant() const;
    /// Adjugate times 1/determinant. A determinant of exactly zero stops the program: callers
    /// that may meet a singular matrix from outside input must check `determinant` first.
    Mat4 inverse() const;

    // The `Rotation3` interface: right-handed rotations about +Y, +X and +Z.
    static Mat4 rotation_yaw(float angle);
    static Mat4 rotation_pitch(float angle);
    static Mat4 rotation_roll(float angle);

    friend constexpr Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 result;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    sum += b.columns[c][k] * a.columns[k][r];
                }
                result.columns[c][r] = sum;
            }
        }
        return result;
    }
    friend constexpr Vec4 operator*(const Mat4& m, const Vec4& v) {
        const std::array<float, 4> in = v.into_inner();
        std::array<float, 4> out{};
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += in[k] * m.columns[k][r];
            }
            out[r] = sum;
        }
        return Vec4{out};
    }
    friend constexpr Mat4 operator*(const Mat4& m, float s) {
        Mat4 result = m;
        for (auto& column : result.columns) {
            for (auto& element : column) {
                element *= s;
            }
        }
        return result;
    }
    friend constexpr bool operator==(const Mat4&, const Mat4&) = default;
};

namespace detail {

/// Determinant of the 3×3 matrix left after deleting row `skip_row` and column `skip_column`,
/// by expansion along its first row.
constexpr float minor_determinant(const Mat4& m, int skip_row, int skip_column) {
    int rows[3]{}, cols[3]{};
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != skip_row)
            rows[n++] = i;
    }
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != skip_column)
            cols[n++] = i;
    }
    auto e = [&](int r, int c) { return m.at(rows[r], cols[c]); };
    float sum = 0.0f;
    sum += e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1));
    sum += -e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0));
    sum += e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    return sum;
}

}  // namespace detail

constexpr Mat4 Mat3::to_homogeneous() const {
    Mat4 m;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            m.columns[c][r] = columns[c][r];
        }
    }
    return m;
}

constexpr Mat4 Mat4::cofactor_matrix() const {
    Mat4 result = Mat4::zero();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const float sign = ((r + c) % 2 == 0) ? 1.0f : -1.0f;
            result.at(r, c) = sign * detail::minor_determinant(*this, r, c);
        }
    }
    return result;
}

constexpr float Mat4::determinant() const {
    float sum = 0.0f;
    for (int c = 0; c < 4; ++c) {
        const float sign = (c % 2 == 0) ? 1.0f : -1.0f;
        sum += sign * at(0, c) * detail::minor_determinant(*this, 0, c);
    }
    return sum;
}

inline Mat4 Mat4::inverse() const {
    const float d = determinant();
    if (d == 0.0f) {
        fatal::stop("Attempt to invert a non-invertible matrix.");
    }
    const Mat4 adjugate = cofactor_matrix().transpose();
    return adjugate * (1.0f / d);
}

inline Mat4 Mat4::rotation_yaw(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return Mat4{
        Columns{Column{c, 0, -s, 0}, Column{0, 1, 0, 0}, Column{s, 0, c, 0}, Column{0, 0, 0, 1}}};
}

inline Mat4 Mat4::rotation_pitch(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return Mat4{
        Columns{Column{1, 0, 0, 0}, Column{0, c, s, 0}, Column{0, -s, c, 0}, Column{0, 0, 0, 1}}};
}

inline Mat4 Mat4::rotation_roll(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return Mat4{
        Columns{Column{c, s, 0, 0}, Column{-s, c, 0, 0}, Column{0, 0, 1, 0}, Column{0, 0, 0, 1}}};
}

}  // namespace brisolet_math::matrix

namespace brisolet_math {
using matrix::Mat3;
using matrix::Mat4;
}  // namespace brisolet_math

// Uniform blocks and the protocol carry matrices column by column without padding.
static_assert(sizeof(brisolet_math::Mat3) == 36 && alignof(brisolet_math::Mat3) == 4);
static_assert(sizeof(brisolet_math::Mat4) == 64 && alignof(brisolet_math::Mat4) == 4);
static_assert(std::is_trivially_copyable_v<brisolet_math::Mat4> &&
              std::is_standard_layout_v<brisolet_math::Mat4>);
