#pragma once

#include <cmath>
#include <initializer_list>

#include "openxr.hpp"

// Rigid transforms on OpenXR's own pose type. A pose maps points of its local frame into the frame
// it is expressed in: p' = orientation * p + position.
namespace simulated_headset::pose {

inline XrQuaternionf multiply(const XrQuaternionf& a, const XrQuaternionf& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline XrQuaternionf conjugate(const XrQuaternionf& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

inline XrVector3f rotate(const XrQuaternionf& q, const XrVector3f& v) {
    const XrQuaternionf r = multiply(multiply(q, {v.x, v.y, v.z, 0.0f}), conjugate(q));
    return {r.x, r.y, r.z};
}

inline XrVector3f add(const XrVector3f& a, const XrVector3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline XrPosef identity() {
    return {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
}

/// `outer` applied after `inner`: a pose given in `inner`'s frame, expressed in `outer`'s frame.
inline XrPosef compose(const XrPosef& outer, const XrPosef& inner) {
    return {multiply(outer.orientation, inner.orientation),
            add(outer.position, rotate(outer.orientation, inner.position))};
}

inline XrPosef inverse(const XrPosef& p) {
    const XrQuaternionf q = conjugate(p.orientation);
    const XrVector3f t = rotate(q, p.position);
    return {q, {-t.x, -t.y, -t.z}};
}

inline float length(const XrQuaternionf& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

/// OpenXR accepts an orientation whose length is within 1% of one.
inline bool is_valid(const XrPosef& p) {
    const XrQuaternionf& q = p.orientation;
    const XrVector3f& v = p.position;
    for (float c : {q.x, q.y, q.z, q.w, v.x, v.y, v.z}) {
        if (!std::isfinite(c)) {
            return false;
        }
    }
    return std::fabs(length(q) - 1.0f) <= 0.01f;
}

/// The rotation about +Y alone that turns -Z the way `q` turns it, seen from above. Gravity-aligned
/// spaces keep only this part of the head's orientation.
inline XrQuaternionf yaw_only(const XrQuaternionf& q) {
    XrVector3f forward = rotate(q, {0.0f, 0.0f, -1.0f});
    if (forward.x * forward.x + forward.z * forward.z < 1e-8f) {
        // Looking straight up or down: the head's up vector shows where forward was.
        const XrVector3f up = rotate(q, {0.0f, 1.0f, 0.0f});
        forward = forward.y > 0.0f ? XrVector3f{-up.x, 0.0f, -up.z} : XrVector3f{up.x, 0.0f, up.z};
    }
    const float yaw = std::atan2(-forward.x, -forward.z);
    return {0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f)};
}

}  // namespace simulated_headset::pose
