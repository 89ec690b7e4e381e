#pragma once

// The transform pass spends most of its time in 4×4 products. This one works on whole columns with
// the compiler's vector extension and is bit for bit the product of brisolet_math: every lane
// multiplies and adds the same operands in the same order, starting from zero.

#include <cstring>

#include "brisolet_math/matrix.hpp"

namespace tarnwick_lib::ecs::detail {

using Float4 = float __attribute__((vector_size(16)));

inline Float4 load_column(const brisolet_math::Mat4& m, int c) {
    Float4 column;
    std::memcpy(&column, m.columns[c].data(), sizeof column);
    return column;
}

/// a × b, exactly as `brisolet_math::Mat4`'s operator computes it.
inline brisolet_math::Mat4 multiply(const brisolet_math::Mat4& a, const brisolet_math::Mat4& b) {
    const Float4 a0 = load_column(a, 0), a1 = load_column(a, 1), a2 = load_column(a, 2),
                 a3 = load_column(a, 3);
    brisolet_math::Mat4 result;
    for (int c = 0; c < 4; ++c) {
        const auto& bc = b.columns[c];
        Float4 sum = Float4{0, 0, 0, 0} + bc[0] * a0;
        sum += bc[1] * a1;
        sum += bc[2] * a2;
        sum += bc[3] * a3;
        std::memcpy(result.columns[c].data(), &sum, sizeof sum);
    }
    return result;
}

}  // namespace tarnwick_lib::ecs::detail
