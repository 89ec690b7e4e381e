#include "model/import/tangents.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "model/import/prefault.hpp"

namespace brisolet::model::import {

namespace {

using brisolet_math::Vec2;
using brisolet_math::Vec3;

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// ---- Vector arithmetic, in the order the method's description gives it ----

/// Whether a value is distinguishable from zero: larger in magnitude than the smallest normal
/// float. Not-a-number is not.
bool not_zero(float value) {
    return std::fabs(value) > FLT_MIN;
}
bool not_zero(const Vec3& v) {
    return not_zero(v.x) || not_zero(v.y) || not_zero(v.z);
}
float dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
Vec3 scaled(float s, const Vec3& v) {
    return {s * v.x, s * v.y, s * v.z};
}
Vec3 normalized(const Vec3& v) {
    return scaled(1.0f / length(v), v);
}
/// `v` without its component along `n`, made unit length when it is not zero.
Vec3 in_plane(const Vec3& v, const Vec3& n) {
    const Vec3 projected = v - scaled(dot(n, v), n);
    return not_zero(projected) ? normalized(projected) : projected;
}

// ---- Step 1: vertices with equal position, normal and texture coordinate are one ----

/// The bits of a float for hashing, with −0 made +0 so that values that compare equal hash alike.
std::uint32_t canonical_bits(float value) {
    return std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value);
}

bool same_vertex(const TangentCorner& a, const TangentCorner& b) {
    return a.position == b.position && a.normal == b.normal && a.tex_coord == b.tex_coord;
}

/// For every vertex the first vertex with its values. A vertex with a not-a-number value equals
/// nothing, not even itself, and stays alone.
std::vector<std::uint32_t> weld(std::span<const TangentCorner> vertices) {
    std::vector<std::uint32_t> vertex(vertices.size());
    std::size_t capacity = 16;
    while (capacity < 2 * vertices.size()) {
        capacity *= 2;
    }
    std::vector<std::uint32_t> table(capacity, NONE);
    for (std::uint32_t c = 0; c < vertices.size(); ++c) {
        const TangentCorner& corner = vertices[c];
        const std::array<float, 8> values{corner.position.x,  corner.position.y, corner.position.z,
                                          corner.normal.x,    corner.normal.y,   corner.normal.z,
                                          corner.tex_coord.x, corner.tex_coord.y};
        if (std::any_of(values.begin(), values.end(), [](float v) { return std::isnan(v); })) {
            vertex[c] = c;
            continue;
        }
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (float value : values) {
            hash = (hash ^ canonical_bits(value)) * 0x100000001b3ULL;
        }
        std::size_t slot = static_cast<std::size_t>(hash ^ (hash >> 29)) & (capacity - 1);
        while (table[slot] != NONE && !same_vertex(vertices[table[slot]], corner)) {
            slot = (slot + 1) & (capacity - 1);
        }
        if (table[slot] == NONE) {
            table[slot] = c;
        }
        vertex[c] = table[slot];
    }
    return vertex;
}

// ---- Step 2: what each triangle knows of itself ----

struct Triangle {
    /// The triangle's index among all triangles.
    std::uint32_t face = 0;
    /// The directions in which s and t grow, unit length when they could be computed.
    Vec3 os;
    Vec3 ot;
    /// Its texture mapping keeps the orientation of the triangle (positive area in s, t).
    bool orientation_preserving = false;
    /// No tangent can be computed from it: it joins any group and contributes to none.
    bool group_with_any = true;
    /// The triangles across the edges from corner k to corner k + 1, or NONE.
    std::array<std::uint32_t, 3> neighbours{NONE, NONE, NONE};
    /// The group each corner belongs to, or NONE.
    std::array<std::uint32_t, 3> group{NONE, NONE, NONE};
};

Triangle describe(std::uint32_t face, std::span<const TangentCorner> vertices,
                  std::span<const std::uint32_t> vertex_of) {
    const TangentCorner& c0 = vertices[vertex_of[3 * face]];
    const TangentCorner& c1 = vertices[vertex_of[3 * face + 1]];
    const TangentCorner& c2 = vertices[vertex_of[3 * face + 2]];
    const Vec3 d1 = c1.position - c0.position;
    const Vec3 d2 = c2.position - c0.position;
    const float s1 = c1.tex_coord.x - c0.tex_coord.x, t1 = c1.tex_coord.y - c0.tex_coord.y;
    const float s2 = c2.tex_coord.x - c0.tex_coord.x, t2 = c2.tex_coord.y - c0.tex_coord.y;
    const float signed_area = s1 * t2 - t1 * s2;
    const Vec3 os = scaled(t2, d1) - scaled(t1, d2);
    const Vec3 ot = scaled(-s2, d1) + scaled(s1, d2);

    Triangle triangle;
    triangle.face = face;
    triangle.orientation_preserving = signed_area > 0.0f;
    if (not_zero(signed_area)) {
        const float area = std::fabs(signed_area);
        const float length_s = length(os), length_t = length(ot);
        const float sign = triangle.orientation_preserving ? 1.0f : -1.0f;
        if (not_zero(length_s)) {
            triangle.os = scaled(sign / length_s, os);
        }
        if (not_zero(length_t)) {
            triangle.ot = scaled(sign / length_t, ot);
        }
        // The growth of s and t per unit of texture area; without both no tangent is defined.
        triangle.group_with_any = !(not_zero(length_s / area) && not_zero(length_t / area));
    }
    return triangle;
}

// ---- Step 3: triangles across shared edges ----

struct Edge {
    std::uint32_t low;
    std::uint32_t high;
    std::uint32_t triangle;
    std::uint8_t corner;
    /// The edge runs from `low` to `high`.
    bool forward;
};

/// Pairs every edge with the first later edge of the same two vertices that runs the other way
/// and is not paired yet, taking edges in order of (lower vertex, higher vertex, triangle).
void find_neighbours(std::vector<Triangle>& triangles, std::span<const std::uint32_t> vertex,
                     std::size_t vertex_count) {
    // Bucket the edges by their lower vertex, triangles in order within each bucket.
    std::vector<std::uint32_t> start(vertex_count + 1, 0);
    const auto corner_vertex = [&](std::uint32_t t, std::uint32_t k) {
        return vertex[3 * triangles[t].face + k];
    };
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            ++start[std::min(corner_vertex(t, k), corner_vertex(t, (k + 1) % 3)) + 1];
        }
    }
    for (std::size_t v = 0; v < vertex_count; ++v) {
        start[v + 1] += start[v];
    }
    std::vector<Edge> edges = prefaulted_vector<Edge>(3 * triangles.size());
    std::vector<std::uint32_t> next = start;
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t a = corner_vertex(t, k), b = corner_vertex(t, (k + 1) % 3);
            edges[next[std::min(a, b)]++] =
                Edge{std::min(a, b), std::max(a, b), t, static_cast<std::uint8_t>(k), a < b};
        }
    }
    // Then by the higher vertex, keeping triangle order: buckets are small unless a vertex is
    // shared by very many triangles.
    const auto by_high = [](const Edge& x, const Edge& y) { return x.high < y.high; };
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const auto first = edges.begin() + start[v], last = edges.begin() + start[v + 1];
        if (last - first > 16) {
            std::stable_sort(first, last, by_high);
            continue;
        }
        for (auto it = first + (first != last ? 1 : 0); it < last; ++it) {
            for (auto at = it; at != first && by_high(*at, *(at - 1)); --at) {
                std::iter_swap(at, at - 1);
            }
        }
    }
    // Within a run of one vertex pair, the next unpaired edge of each direction after the current
    // one only ever moves forward.
    const auto unpaired = [&](const Edge& e) {
        return triangles[e.triangle].neighbours[e.corner] == NONE;
    };
    for (std::size_t begin = 0; begin < edges.size();) {
        std::size_t end = begin + 1;
        while (end < edges.size() && edges[end].low == edges[begin].low &&
               edges[end].high == edges[begin].high) {
            ++end;
        }
        std::array<std::size_t, 2> candidate{begin, begin};  // per direction: backward, forward
        for (std::size_t i = begin; i < end; ++i) {
            const Edge& a = edges[i];
            if (!unpaired(a)) {
                continue;
            }
            std::size_t& j = candidate[a.forward ? 0 : 1];
            j = std::max(j, i + 1);
            while (j < end && (edges[j].forward == a.forward || !unpaired(edges[j]))) {
                ++j;
            }
            if (j < end) {
                const Edge& b = edges[j];
                triangles[a.triangle].neighbours[a.corner] = b.triangle;
                triangles[b.triangle].neighbours[b.corner] = a.triangle;
            }
        }
        begin = end;
    }
}

// ---- Step 4: groups of triangles around each vertex ----

struct Group {
    std::uint32_t vertex;
    bool orientation_preserving;
    /// Its triangles are members[begin, end) of the groups' shared list.
    std::uint32_t begin;
    std::uint32_t end;
};

struct Groups {
    std::vector<Group> groups;
    std::vector<std::uint32_t> members;

    std::span<const std::uint32_t> triangles(const Group& group) const {
        return std::span(members).subspan(group.begin, group.end - group.begin);
    }
};

/// The corner of triangle `t` at `vertex`.
std::uint32_t corner_at(const Triangle& t, std::span<const std::uint32_t> vertex_of,
                        std::uint32_t vertex) {
    for (std::uint32_t k = 0; k < 3; ++k) {
        if (vertex_of[3 * t.face + k] == vertex) {
            return k;
        }
    }
    return NONE;
}

/// Makes group `g` of triangle `seed`'s corner `k` and grows it over edges around its vertex,
/// depth first, taking the triangle across the edge after a corner before the one across the
/// edge before it.
void grow_group(std::vector<Triangle>& triangles, Groups& groups, std::uint32_t seed,
                std::uint32_t k, std::span<const std::uint32_t> vertex_of,
                std::vector<std::uint32_t>& stack) {
    const auto g = static_cast<std::uint32_t>(groups.groups.size());
    const auto begin = static_cast<std::uint32_t>(groups.members.size());
    Group group{vertex_of[3 * triangles[seed].face + k], triangles[seed].orientation_preserving,
                begin, begin};
    const auto push_neighbours = [&](const Triangle& t, std::uint32_t corner) {
        const std::uint32_t after = t.neighbours[corner];
        const std::uint32_t before = t.neighbours[(corner + 2) % 3];
        if (before != NONE) {
            stack.push_back(before);
        }
        if (after != NONE) {
            stack.push_back(after);
        }
    };
    triangles[seed].group[k] = g;
    groups.members.push_back(seed);
    push_neighbours(triangles[seed], k);
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        Triangle& t = triangles[index];
        const std::uint32_t corner = corner_at(t, vertex_of, group.vertex);
        if (t.group[corner] != NONE) {
            continue;
        }
        // The first group to reach a triangle without a tangent of its own decides its
        // orientation.
        if (t.group_with_any && t.group[0] == NONE && t.group[1] == NONE && t.group[2] == NONE) {
            t.orientation_preserving = group.orientation_preserving;
        }
        if (t.orientation_preserving != group.orientation_preserving) {
            continue;
        }
        t.group[corner] = g;
        groups.members.push_back(index);
        push_neighbours(t, corner);
    }
    group.end = static_cast<std::uint32_t>(groups.members.size());
    groups.groups.push_back(group);
}

Groups build_groups(std::vector<Triangle>& triangles, std::span<const std::uint32_t> vertex_of) {
    Groups groups;
    groups.members.reserve(3 * triangles.size());
    std::vector<std::uint32_t> stack;
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (!triangles[t].group_with_any && triangles[t].group[k] == NONE) {
                grow_group(triangles, groups, t, k, vertex_of, stack);
            }
        }
    }
    return groups;
}

// ---- Step 5: the tangent of each group ----

/// The angle-weighted mean of the s directions of `members` (triangle indices in increasing
/// order) at `vertex`, each projected into the plane of the vertex normal.
Vec3 mean_tangent(std::span<const std::uint32_t> members, const std::vector<Triangle>& triangles,
                  std::span<const TangentCorner> vertices, std::span<const std::uint32_t> vertex_of,
                  std::uint32_t vertex) {
    const Vec3& n = vertices[vertex].normal;
    Vec3 sum;
    for (std::uint32_t index : members) {
        const Triangle& t = triangles[index];
        if (t.group_with_any) {
            continue;
        }
        const std::uint32_t k = corner_at(t, vertex_of, vertex);
        const Vec3& here = vertices[vertex_of[3 * t.face + k]].position;
        const Vec3& before = vertices[vertex_of[3 * t.face + (k + 2) % 3]].position;
        const Vec3& after = vertices[vertex_of[3 * t.face + (k + 1) % 3]].position;
        const Vec3 edge_before = in_plane(before - here, n);
        const Vec3 edge_after = in_plane(after - here, n);
        // A not-a-number cosine passes the clamp and spreads, as the method has it.
        const float cosine = std::clamp(dot(edge_before, edge_after), -1.0f, 1.0f);
        const auto angle = static_cast<float>(std::acos(static_cast<double>(cosine)));
        sum = sum + scaled(angle, in_plane(t.os, n));
    }
    return not_zero(sum) ? normalized(sum) : sum;
}

bool has_nan(const std::array<Vec3, 2>& directions) {
    return std::isnan(dot(directions[0], directions[0])) ||
           std::isnan(dot(directions[1], directions[1]));
}

/// Working space of assign_group_tangents, kept from group to group.
struct Scratch {
    std::vector<std::array<Vec3, 2>> projected;
    std::vector<std::uint32_t> members;
    /// Subgroups met so far in the current group: their sorted member lists, one after another in
    /// `subgroup_members`, and their tangents.
    std::vector<std::uint32_t> subgroup_members;
    std::vector<std::pair<std::uint32_t, Vec3>> subgroups;  // (end in subgroup_members, tangent)
    std::vector<std::uint32_t> everything, healthy;
};

/// Assigns each corner of a group the tangent of its subgroup: the triangles of the group that
/// may share a tangent with it. Two triangles may unless both have tangents of their own whose
/// projected s or t directions are exactly opposite (the method's default angular threshold,
/// 180 degrees, compared as cosines) or not-a-number.
void assign_group_tangents(const Group& group, std::span<const std::uint32_t> members_of_group,
                           const std::vector<Triangle>& triangles,
                           std::span<const TangentCorner> vertices,
                           std::span<const std::uint32_t> vertex_of, Scratch& scratch,
                           std::vector<CornerTangent>& out) {
    constexpr float threshold = -1.0f;
    const Vec3& n = vertices[group.vertex].normal;
    const std::size_t count = members_of_group.size();
    auto& projected = scratch.projected;
    projected.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Triangle& t = triangles[members_of_group[i]];
        projected[i] = {in_plane(t.os, n), in_plane(t.ot, n)};
    }
    const auto own = [&](std::size_t i) { return !triangles[members_of_group[i]].group_with_any; };
    const float sign = group.orientation_preserving ? 1.0f : -1.0f;
    const auto assign = [&](std::size_t i, const Vec3& tangent) {
        const Triangle& t = triangles[members_of_group[i]];
        out[3 * t.face + corner_at(t, vertex_of, group.vertex)] = {tangent, sign};
    };
    const auto mean = [&](std::span<const std::uint32_t> members) {
        return mean_tangent(members, triangles, vertices, vertex_of, group.vertex);
    };

    if (count > MAX_PAIRWISE_GROUP) {
        // Only not-a-number directions keep triangles apart here, so there are three subgroups:
        // everything (for triangles without a tangent of their own), a not-a-number triangle
        // alone, and all but the not-a-number triangles.
        auto& everything = scratch.everything;
        auto& healthy = scratch.healthy;
        everything.assign(members_of_group.begin(), members_of_group.end());
        healthy.clear();
        for (std::size_t j = 0; j < count; ++j) {
            if (!own(j) || !has_nan(projected[j])) {
                healthy.push_back(members_of_group[j]);
            }
        }
        std::sort(everything.begin(), everything.end());
        std::sort(healthy.begin(), healthy.end());
        const Vec3 everything_tangent = mean(everything);
        const Vec3 healthy_tangent = mean(healthy);
        for (std::size_t i = 0; i < count; ++i) {
            if (!own(i)) {
                assign(i, everything_tangent);
            } else if (has_nan(projected[i])) {
                assign(i, mean(members_of_group.subspan(i, 1)));
            } else {
                assign(i, healthy_tangent);
            }
        }
        return;
    }

    auto& members = scratch.members;
    scratch.subgroup_members.clear();
    scratch.subgroups.clear();
    for (std::size_t i = 0; i < count; ++i) {
        members.clear();
        for (std::size_t j = 0; j < count; ++j) {
            if (!own(i) || !own(j) || i == j ||
                (dot(projected[i][0], projected[j][0]) > threshold &&
                 dot(projected[i][1], projected[j][1]) > threshold)) {
                members.push_back(members_of_group[j]);
            }
        }
        std::sort(members.begin(), members.end());
        std::uint32_t begin = 0;
        const Vec3* tangent = nullptr;
        for (const auto& [end, subgroup_tangent] : scratch.subgroups) {
            if (std::equal(members.begin(), members.end(), scratch.subgroup_members.begin() + begin,
                           scratch.subgroup_members.begin() + end)) {
                tangent = &subgroup_tangent;
                break;
            }
            begin = end;
        }
        if (tangent == nullptr) {
            scratch.subgroup_members.insert(scratch.subgroup_members.end(), members.begin(),
                                            members.end());
            scratch.subgroups.emplace_back(
                static_cast<std::uint32_t>(scratch.subgroup_members.size()), mean(members));
            tangent = &scratch.subgroups.back().second;
        }
        assign(i, *tangent);
    }
}

}  // namespace

std::vector<CornerTangent> generate_tangents(std::span<const TangentCorner> vertices,
                                             std::span<const std::uint32_t> corners) {
    const std::size_t face_count = corners.size() / 3;
    std::vector<CornerTangent> out = prefaulted_vector<CornerTangent>(3 * face_count);
    std::fill(out.begin(), out.end(), CornerTangent{{1.0f, 0.0f, 0.0f}, -1.0f});
    if (face_count == 0) {
        return out;
    }
    // Every corner's vertex, as the first vertex with its values.
    const std::vector<std::uint32_t> same = weld(vertices);
    std::vector<std::uint32_t> vertex_of(3 * face_count);
    for (std::size_t c = 0; c < vertex_of.size(); ++c) {
        vertex_of[c] = same[corners[c]];
    }

    // Triangles with two corners at one position have no tangent of their own.
    std::vector<Triangle> triangles;
    triangles.reserve(face_count);
    std::vector<std::uint32_t> degenerate;
    for (std::uint32_t f = 0; f < face_count; ++f) {
        const Vec3& p0 = vertices[vertex_of[3 * f]].position;
        const Vec3& p1 = vertices[vertex_of[3 * f + 1]].position;
        const Vec3& p2 = vertices[vertex_of[3 * f + 2]].position;
        if (p0 == p1 || p0 == p2 || p1 == p2) {
            degenerate.push_back(f);
        } else {
            triangles.push_back(describe(f, vertices, vertex_of));
        }
    }
    find_neighbours(triangles, vertex_of, vertices.size());
    const Groups groups = build_groups(triangles, vertex_of);
    Scratch scratch;
    for (const Group& group : groups.groups) {
        assign_group_tangents(group, groups.triangles(group), triangles, vertices, vertex_of,
                              scratch, out);
    }

    // A degenerate triangle's corner takes the tangent of the first corner of a healthy triangle
    // at the same vertex.
    if (!degenerate.empty()) {
        std::vector<std::uint32_t> first_corner(vertices.size(), NONE);
        for (const Triangle& t : triangles) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                std::uint32_t& first = first_corner[vertex_of[3 * t.face + k]];
                if (first == NONE) {
                    first = 3 * t.face + k;
                }
            }
        }
        for (std::uint32_t f : degenerate) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t source = first_corner[vertex_of[3 * f + k]];
                if (source != NONE) {
                    out[3 * f + k] = out[source];
                }
            }
        }
    }
    return out;
}

std::vector<CornerTangent> generate_tangents(std::span<const TangentCorner> corners) {
    std::vector<std::uint32_t> own(corners.size() / 3 * 3);
    std::iota(own.begin(), own.end(), 0u);
    return generate_tangents(corners, own);
}

}  // namespace brisolet::model::import
