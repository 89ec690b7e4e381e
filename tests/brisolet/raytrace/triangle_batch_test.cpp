// The batched triangle test against the polygon test it stands in for: on every lane the same
// answer, bit for bit, over random triangles and rays chosen to reach every branch of the polygon
// test (zero side terms, parallel rays, degenerate and not-a-number triangles, negative zeros).

#include "raytrace/triangle_batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "brisolet/raytrace.hpp"

namespace {

using brisolet::raytrace::BATCH_SIZE;
using brisolet::raytrace::intersect_triangles;
using brisolet::raytrace::TriangleBatch;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

/// Coordinates of several kinds: small integers make exact zeros and parallel rays likely, the
/// rest reach rounding, huge values, negative zeros and values that are not numbers.
class Coordinates {
  public:
    explicit Coordinates(std::uint32_t seed) : random_(seed) {}

    float next(int kind) {
        switch (kind) {
            case 0:
                return static_cast<float>(std::uniform_int_distribution<int>(-2, 2)(random_));
            case 1:
                return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random_);
            default: {
                const int pick = std::uniform_int_distribution<int>(0, 9)(random_);
                switch (pick) {
                    case 0:
                        return -0.0f;
                    case 1:
                        return std::numeric_limits<float>::quiet_NaN();
                    case 2:
                        return std::numeric_limits<float>::infinity();
                    case 3:
                        return 3e38f;
                    case 4:
                        return 1e-40f;  // subnormal
                    default:
                        return std::uniform_real_distribution<float>(-4.0f, 4.0f)(random_);
                }
            }
        }
    }
    Vec3 vec(int kind) { return {next(kind), next(kind), next(kind)}; }
    int kind() { return std::uniform_int_distribution<int>(0, 2)(random_); }
    bool chance(int in) { return std::uniform_int_distribution<int>(0, in - 1)(random_) == 0; }

  private:
    std::mt19937 random_;
};

using Kernel = std::uint32_t (*)(const TriangleBatch&, const Vec3&, const Vec3&,
                                 std::array<float, BATCH_SIZE>&);

struct KernelCase {
    const char* name;
    Kernel kernel;
    bool available;

    friend void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }
};

/// Each form of the batched test this processor runs, and the one picked for it.
std::vector<KernelCase> kernels() {
    return {{"dispatched", &intersect_triangles, true},
            {"four lanes", &brisolet::raytrace::intersect_triangles_sse, true},
            {"eight lanes", &brisolet::raytrace::intersect_triangles_avx2,
             brisolet::raytrace::avx2_supported()}};
}

class TriangleBatchKernel : public ::testing::TestWithParam<KernelCase> {};

INSTANTIATE_TEST_SUITE_P(EachForm, TriangleBatchKernel, ::testing::ValuesIn(kernels()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_P(TriangleBatchKernel, EveryLaneAnswersAsThePolygonTestBitForBit) {
    if (!GetParam().available) {
        GTEST_SKIP() << "this processor lacks AVX2";
    }
    const Kernel intersect = GetParam().kernel;
    Coordinates random(12345);
    std::size_t hits = 0;
    std::size_t misses = 0;
    for (int round = 0; round < 20000; ++round) {
        const int kind = random.kind();
        const Vec4 origin(random.next(kind), random.next(kind), random.next(kind),
                          random.chance(8) ? random.next(kind) : 1.0f);
        const Vec4 direction(random.next(kind), random.next(kind), random.next(kind), 0.0f);
        TriangleBatch batch;
        std::array<std::array<Vec3, 3>, BATCH_SIZE> triangles;
        for (std::size_t lane = 0; lane < BATCH_SIZE; ++lane) {
            auto& tri = triangles[lane];
            for (Vec3& p : tri) {
                p = random.vec(kind);
            }
            if (random.chance(16)) {
                tri[2] = tri[1];  // zero area
            }
            batch.set(lane, tri[0], tri[1], tri[2]);
        }
        std::array<float, BATCH_SIZE> t{};
        const std::uint32_t bits =
            intersect(batch, origin.into_projected(), {direction.x, direction.y, direction.z}, t);
        for (std::size_t lane = 0; lane < BATCH_SIZE; ++lane) {
            const std::optional<float> expected =
                brisolet::intersect_convex_polygon(triangles[lane], origin, direction);
            const bool hit = ((bits >> lane) & 1u) != 0;
            ASSERT_EQ(hit, expected.has_value()) << "round " << round << " lane " << lane;
            if (hit) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(t[lane]),
                          std::bit_cast<std::uint32_t>(*expected))
                    << "round " << round << " lane " << lane << ": " << t[lane] << " against "
                    << *expected;
                ++hits;
            } else {
                ++misses;
            }
        }
    }
    // The cases reach both answers in quantity, so neither side of the comparison is idle.
    EXPECT_GT(hits, 3000u);
    EXPECT_GT(misses, 3000u);
}

}  // namespace
