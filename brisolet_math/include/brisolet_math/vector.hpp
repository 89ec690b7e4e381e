#pragma once

// Plain value vectors. Components lie one after another without padding, the layout that the GPU
// uniform blocks and the protocol carry.

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "fatal/stop.hpp"

namespace brisolet_math::vector {

/// The `Component` interface of f32: the value itself.
constexpr float to_f32(float value) {
    return value;
}

struct Vec4;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr explicit Vec2(const std::array<float, 2>& a) : x(a[0]), y(a[1]) {}
    constexpr std::array<float, 2> into_inner() const { return {x, y}; }

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr explicit Vec3(const std::array<float, 3>& a) : x(a[0]), y(a[1]), z(a[2]) {}
    constexpr std::array<float, 3> into_inner() const { return {x, y, z}; }

    /// Component 0, 1 or 2 (x, y, z); any other index is a programming error and stops the program.
    float& operator[](std::size_t index) { return component(*this, index); }
    float operator[](std::size_t index) const { return component(*this, index); }

    /// ((0 + x·x') + y·y') + z·z', in this order so that results are reproducible bit for bit.
    constexpr float dot(const Vec3& o) const {
        float sum = 0.0f;
        sum += x * o.x;
        sum += y * o.y;
        sum += z * o.z;
        return sum;
    }
    constexpr float norm_squared() const { return dot(*this); }

    /// Divides by the length; a zero vector becomes not-a-number, there is deliberately no guard.
    void normalize_mut() {
        const float length = std::sqrt(norm_squared());
        x /= length;
        y /= length;
        z /= length;
    }

    constexpr Vec3 cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }

    constexpr Vec4 into_homogeneous_direction() const;
    constexpr Vec4 into_homogeneous_position() const;

    /// "Vec3([1.0, 2.0, 3.0])".
    std::string debug_text() const;

    friend constexpr Vec3 operator-(Vec3 v) { return {-v.x, -v.y, -v.z}; }
    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    constexpr Vec3& operator*=(float s) { return *this = *this * s; }
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;

  private:
    template <typename Self>
    static std::conditional_t<std::is_const_v<Self>, const float&, float&> component(
        Self& v, std::size_t index) {
        switch (index) {
            case 0:
                return v.x;
            case 1:
                return v.y;
            case 2:
                return v.z;
            default:
                fatal::stop("Vec3 index out of range: " + std::to_string(index) +
                            " is not one of 0, 1 and 2.");
        }
    }
};

struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr explicit Vec4(const std::array<float, 4>& a) : x(a[0]), y(a[1]), z(a[2]), w(a[3]) {}
    constexpr std::array<float, 4> into_inner() const { return {x, y, z, w}; }

    /// x, y, z divided by w; a w of zero (either sign) counts as 1 so that directions pass
    /// unchanged. A not-a-number w is not replaced.
    constexpr Vec3 into_projected() const {
        const float divisor = (w == 0.0f) ? 1.0f : w;
        return {x / divisor, y / divisor, z / divisor};
    }

    friend constexpr Vec4 operator+(Vec4 a, Vec4 b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    friend constexpr Vec4 operator-(Vec4 a, Vec4 b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
    friend constexpr Vec4 operator*(Vec4 a, float s) {
        return {a.x * s, a.y * s, a.z * s, a.w * s};
    }
    friend constexpr bool operator==(const Vec4&, const Vec4&) = default;
};

constexpr Vec4 Vec3::into_homogeneous_direction() const {
    return {x, y, z, 0.0f};
}
constexpr Vec4 Vec3::into_homogeneous_position() const {
    return {x, y, z, 1.0f};
}

/// The integer vectors carry data only.
template <typename T, std::size_t N>
struct IntVec {
    std::array<T, N> components{};

    constexpr IntVec() = default;
    constexpr explicit IntVec(const std::array<T, N>& a) : components(a) {}
    constexpr std::array<T, N> into_inner() const { return components; }
    constexpr T operator[](std::size_t i) const { return components[i]; }
    friend constexpr bool operator==(const IntVec&, const IntVec&) = default;
};

using I16Vec4 = IntVec<int16_t, 4>;
using U16Vec4 = IntVec<uint16_t, 4>;
using I32Vec2 = IntVec<int32_t, 2>;
using U32Vec2 = IntVec<uint32_t, 2>;
using I32Vec3 = IntVec<int32_t, 3>;
using U32Vec3 = IntVec<uint32_t, 3>;
using I32Vec4 = IntVec<int32_t, 4>;
using U32Vec4 = IntVec<uint32_t, 4>;
using I64Vec1 = IntVec<int64_t, 1>;
using U64Vec1 = IntVec<uint64_t, 1>;

namespace detail {

template <typename Float>
std::string debug_number(Float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // The shortest digits that read back to the same value, as "-d.ddde-5", then laid out.
    char buffer[64];
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (char ch : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
        if (ch != '.') {
            digits.push_back(ch);
        }
    }
    int exponent = 0;
    const char* exponent_text = text.data() + e + 1;
    if (*exponent_text == '+') {
        ++exponent_text;
    }
    std::from_chars(exponent_text, end, exponent);

    std::string out = negative ? "-" : "";
    const Float magnitude = std::fabs(value);
    if (magnitude != Float(0) && (magnitude < Float(1e-4) || magnitude >= Float(1e16))) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += "." + digits.substr(1);
        }
        return out + "e" + std::to_string(exponent);
    }
    if (exponent < 0) {
        return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
        return out + digits + std::string(integer_digits - digits.size(), '0') + ".0";
    }
    return out + digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
}

}  // namespace detail

/// Formats a number the way debug texts show it: the shortest digits that read back to the same
/// value, at least one fractional digit ("1.0", "-0.0"), exponent form ("1e-5", "1.5e16") outside
/// [1e-4, 1e16), and "NaN", "inf", "-inf".
inline std::string debug_float(float value) {
    return detail::debug_number(value);
}
inline std::string debug_float(double value) {
    return detail::debug_number(value);
}

inline std::string Vec3::debug_text() const {
    return "Vec3([" + debug_float(x) + ", " + debug_float(y) + ", " + debug_float(z) + "])";
}

}  // namespace brisolet_math::vector

namespace brisolet_math {
using vector::I16Vec4;
using vector::I32Vec2;
using vector::I32Vec3;
using vector::I32Vec4;
using vector::I64Vec1;
using vector::U16Vec4;
using vector::U32Vec2;
using vector::U32Vec3;
using vector::U32Vec4;
using vector::U64Vec1;
using vector::Vec2;
using vector::Vec3;
using vector::Vec4;
}  // namespace brisolet_math

// The uniform blocks and the protocol rely on these layouts: components in order, no padding.
static_assert(sizeof(brisolet_math::Vec2) == 8 && alignof(brisolet_math::Vec2) == 4);
static_assert(sizeof(brisolet_math::Vec3) == 12 && alignof(brisolet_math::Vec3) == 4);
static_assert(sizeof(brisolet_math::Vec4) == 16 && alignof(brisolet_math::Vec4) == 4);
static_assert(offsetof(brisolet_math::Vec2, y) == 4);
static_assert(offsetof(brisolet_math::Vec3, y) == 4 && offsetof(brisolet_math::Vec3, z) == 8);
static_assert(offsetof(brisolet_math::Vec4, z) == 8 && offsetof(brisolet_math::Vec4, w) == 12);
static_assert(sizeof(brisolet_math::I16Vec4) == 8 && sizeof(brisolet_math::U32Vec3) == 12);
static_assert(sizeof(brisolet_math::I64Vec1) == 8);
static_assert(std::is_trivially_copyable_v<brisolet_math::Vec3> &&
              std::is_standard_layout_v<brisolet_math::Vec3>);
static_assert(std::is_trivially_copyable_v<brisolet_math::U32Vec4> &&
              std::is_standard_layout_v<brisolet_math::U32Vec4>);
