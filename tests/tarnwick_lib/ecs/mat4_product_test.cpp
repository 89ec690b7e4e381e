#include "ecs/mat4_product.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>

namespace tarnwick_lib::ecs {
namespace {

using brisolet_math::Mat4;

TEST(Mat4Product, IsBitForBitTheMathLibrarysProduct) {
    // Signed zeros, tiny and huge values and infinities: where a different order of operations or
    // a fused step would show in the last bit or the sign.
    const std::array<float, 9> edge_values = {
        0.0f, -0.0f, 1e-30f, -3e-39f, 1e30f, -7.5f, 1.0f, std::numeric_limits<float>::infinity(),
        0.1f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-10.0f, 10.0f);
    std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(edge_values.size()));
    const auto element = [&] {
        const int i = pick(random);
        return i < static_cast<int>(edge_values.size()) ? edge_values[i] : uniform(random);
    };
    for (int round = 0; round < 20'000; ++round) {
        Mat4 a, b;
        for (int i = 0; i < 16; ++i) {
            a.as_flat_mut()[i] = element();
            b.as_flat_mut()[i] = element();
        }
        const Mat4 expected = a * b;
        const Mat4 actual = detail::multiply(a, b);
        ASSERT_EQ(std::memcmp(&expected, &actual, sizeof(Mat4)), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace tarnwick_lib::ecs
