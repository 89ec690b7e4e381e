/*
 * Checks intersect_convex_polygon, which returns the ray parameter t where a ray from a
 * homogeneous origin along a direction meets a flat convex polygon, or nothing on a miss. A table
 * of cases covers both windings, hits from either side, edges and vertices, degenerate polygons
 * and how each w is treated. Two further tests fix how a not-a-number side term is classed and
 * show that the border has no tolerance. All tests share the namespace-scope triangle and quad.
 */
#include "brisolet/raytrace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using brisolet::intersect_convex_polygon;
using brisolet_math::Vec3;
using brisolet_math::Vec4;

// Any comparison with it fails, so it spoils every side term or origin it enters.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// All shapes lie in the plane z = 0, so a ray from z = −1 along +z reaches it at t = 1.
const std::vector<Vec3> triangle = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
// Same points as `triangle` in the opposite order, so each case run on both proves the winding
// does not change the answer.
const std::vector<Vec3> reversed_triangle = {{0, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
// Its corner region near (0.9, 0.9) lies outside `triangle`, which the "quad corner" case relies
// on.
const std::vector<Vec3> quad = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};

TEST(IntersectConvexPolygon, HitsAtTheRayParameterOrMisses) {
    struct Case {
        std::string name;
        std::vector<Vec3> polygon;
        Vec4 origin, direction;
        // The expected parameter, or nullopt for a miss; for example, "slanted" runs from (−1, 0,
        // −2) by (0.5, 0, 1) and reaches (0, 0, 0) at t = 2.
        std::optional<float> t;
    };
    const std::vector<Case> cases = {
        {"straight through", triangle, {0, 0, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"t counts direction lengths", triangle, {0, 0, -1, 1}, {0, 0, 2, 0}, 0.5f},
        {"pointing away", triangle, {0, 0, -1, 1}, {0, 0, -1, 0}, std::nullopt},
        {"other winding", reversed_triangle, {0, 0, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"from behind", triangle, {0, 0, 3, 1}, {0, 0, -1, 0}, 3.0f},
        {"slanted", triangle, {-1, 0, -2, 1}, {0.5f, 0, 1, 0}, 2.0f},
        {"outside an edge", triangle, {0, -1.5f, -1, 1}, {0, 0, 1, 0}, std::nullopt},
        {"beside a vertex", triangle, {0.5f, 0.9f, -1, 1}, {0, 0, 1, 0}, std::nullopt},
        {"origin on the plane inside", triangle, {0, 0, 0, 1}, {0, 0, 1, 0}, 0.0f},
        {"through a vertex", triangle, {0, 1, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"along an edge's line", triangle, {0, -1, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"through a vertex, other winding", reversed_triangle, {0, 1, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"along an edge, other winding", reversed_triangle, {0, -1, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"parallel to the plane", triangle, {0, 0, -1, 1}, {1, 0, 0, 0}, std::nullopt},
        {"lying in the plane", triangle, {-2, 0, 0, 1}, {1, 0, 0, 0}, std::nullopt},
        {"zero direction", triangle, {0, 0, -1, 1}, {0, 0, 0, 0}, std::nullopt},
        {"origin projected by its w", triangle, {0, 0, -2, 2}, {0, 0, 1, 0}, 1.0f},
        {"origin with w 0 taken as is", triangle, {0, 0, -1, 0}, {0, 0, 1, 0}, 1.0f},
        {"direction's w ignored", triangle, {0, 0, -1, 1}, {0, 0, 1, 7}, 1.0f},
        {"quad", quad, {0, 0, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"quad corner outside the triangle", quad, {0.9f, 0.9f, -1, 1}, {0, 0, 1, 0}, 1.0f},
        {"two vertices", {{-1, -1, 0}, {1, -1, 0}}, {0, -1, -1, 1}, {0, 0, 1, 0}, std::nullopt},
        {"no vertices", {}, {0, 0, -1, 1}, {0, 0, 1, 0}, std::nullopt},
        {"zero area",
         {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}},
         {0, 0, -1, 1},
         {0, 0, 1, 0},
         std::nullopt},
        {"not-a-number origin", triangle, {nan, 0, -1, 1}, {0, 0, 1, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<float> t = intersect_convex_polygon(c.polygon, c.origin, c.direction);
        // An assertion, not an expectation, so `*c.t` below is never read when the expected answer
        // is a miss.
        ASSERT_EQ(t.has_value(), c.t.has_value()) << c.name;
        if (t) {
            // Allows a few units in the last place, unlike the exact checks in the tests below.
            EXPECT_FLOAT_EQ(*t, *c.t) << c.name;
        }
    }
}

TEST(IntersectConvexPolygon, ANotANumberSideCountsAsNegative) {
    // The fourth vertex spoils the terms of the last two edges; the first two are negative for this
    // winding and positive for the other one, and only the first agrees with "not a number".
    const std::vector<Vec3> negative_sides = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {nan, nan, nan}};
    const std::vector<Vec3> positive_sides = {{1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {nan, nan, nan}};
    const Vec4 origin(0, 0, -1, 1), direction(0, 0, 1, 0);
    // With these side signs the fourth vertex's not-a-number terms count as negative, so this
    // winding still hits at exactly 1.
    EXPECT_EQ(intersect_convex_polygon(negative_sides, origin, direction), 1.0f);
    EXPECT_EQ(intersect_convex_polygon(positive_sides, origin, direction), std::nullopt);
}

TEST(IntersectConvexPolygon, NoToleranceAtTheBorder) {
    // Just inside and just outside the edge y = −1, one step of the float grid apart.
    const float inside = std::nextafter(-1.0f, 0.0f);
    const float outside = std::nextafter(-1.0f, -2.0f);
    // One float step inside the edge still hits and one step outside misses, so no epsilon widens
    // or narrows the polygon.
    EXPECT_EQ(intersect_convex_polygon(triangle, {0, inside, -1, 1}, {0, 0, 1, 0}), 1.0f);
    EXPECT_EQ(intersect_convex_polygon(triangle, {0, outside, -1, 1}, {0, 0, 1, 0}), std::nullopt);
}

}  // namespace
