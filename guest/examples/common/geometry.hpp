#pragma once

// Vectors and the 4×4 transforms a Vorn sends. Matrices are column-major, as on the wire, and act
// on column vectors: `a * b` applies b first.

#include <array>
#include <cmath>

namespace example {

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
};

struct Mat4 {
    /// Element (r, c) is `elements[4 * c + r]`.
    std::array<float, 16> elements{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float at(int r, int c) const { return elements[4 * c + r]; }
    float& at(int r, int c) { return elements[4 * c + r]; }
    /// Column c's first three elements: for c = 3 the translation.
    Vec3 column(int c) const { return {at(0, c), at(1, c), at(2, c)}; }

    friend Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 product;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) {
                    sum += a.at(r, k) * b.at(k, c);
                }
                product.at(r, c) = sum;
            }
        }
        return product;
    }
};

inline Mat4 translation(Vec3 t) {
    Mat4 m;
    m.at(0, 3) = t.x;
    m.at(1, 3) = t.y;
    m.at(2, 3) = t.z;
    return m;
}

inline Mat4 scaling(float s) {
    Mat4 m;
    m.at(0, 0) = m.at(1, 1) = m.at(2, 2) = s;
    return m;
}

/// Rotation by `angle` radians about the unit vector `axis`, counter-clockwise when the axis
/// points at the viewer.
inline Mat4 rotation(Vec3 axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Mat4 m;
    m.at(0, 0) = t * x * x + c;
    m.at(0, 1) = t * x * y - s * z;
    m.at(0, 2) = t * x * z + s * y;
    m.at(1, 0) = t * x * y + s * z;
    m.at(1, 1) = t * y * y + c;
    m.at(1, 2) = t * y * z - s * x;
    m.at(2, 0) = t * x * z - s * y;
    m.at(2, 1) = t * y * z + s * x;
    m.at(2, 2) = t * z * z + c;
    return m;
}

}  // namespace example
