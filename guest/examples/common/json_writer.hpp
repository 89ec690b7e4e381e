#pragma once

// Writes the numbers, vectors and matrices of a Vorn's commands as JSON5.

#include <string>

#include "geometry.hpp"

namespace example::json {

/// Appends `value` as a JSON5 number: to six decimal places (finer than any scene needs) for
/// magnitudes below 10^9, in full above that (with an exponent where it is shorter); NaN and the
/// infinities as JSON5 writes them.
void append_number(std::string& out, double value);

/// `[x,y,z]`.
void append_vec3(std::string& out, const Vec3& v);

/// The four columns, each an array of four numbers: `[[m00,m10,m20,m30],...]`.
void append_mat4(std::string& out, const Mat4& m);

}  // namespace example::json
