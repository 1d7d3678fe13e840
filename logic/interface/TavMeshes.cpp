#include "interface/TavMeshes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorvy {
namespace {

constexpr float fullTurn = 2 * std::numbers::pi_v<float>;
constexpr int roundSteps = 6;   // steps through each rounded edge of a box
constexpr int segments = 40;    // around the vertical axis
constexpr int rings = 20;       // pole to pole of a sphere

struct Vec {
    float x, y, z;
};

Vec normalised(Vec v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec{v.x / length, v.y / length, v.z / length} : Vec{0, 0, 0};
}

class Builder {
public:
    std::uint32_t vertex(Vec p, Vec n) {
        mesh_.vertices.insert(mesh_.vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
        return std::uint32_t(mesh_.vertexCount() - 1);
    }
    // Two triangles over a quad given counter-clockwise.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        mesh_.indices.insert(mesh_.indices.end(), {a, b, c, a, c, d});
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { mesh_.indices.insert(mesh_.indices.end(), {a, b, c}); }
    TavMesh finish(Vec half) {
        mesh_.minimum = {-half.x, -half.y, -half.z};
        mesh_.maximum = {half.x, half.y, half.z};
        return std::move(mesh_);
    }

private:
    TavMesh mesh_;
};

// The coordinates along one side of a rounded box: through the rounded edge at each end,
// flat between.
std::vector<float> roundedSide(float half, float radius) {
    std::vector<float> at;
    const float inner = half - radius;
    for (int i = 0; i <= roundSteps; ++i) at.push_back(-inner - radius * std::cos(0.25f * fullTurn * float(i) / roundSteps));
    for (int i = roundSteps; i >= 0; --i) {
        const float value = inner + radius * std::cos(0.25f * fullTurn * float(i) / roundSteps);
        if (value > at.back()) at.push_back(value);
    }
    return at;
}

// A body of revolution about y: `profile` from the bottom pole to the top as (radius, y) with
// each point's outward normal in the (radius, y) plane.
struct ProfilePoint {
    float radius, y, normalRadius, normalY;
};

void revolve(Builder& b, const std::vector<ProfilePoint>& profile) {
    std::vector<std::uint32_t> previous;
    for (const ProfilePoint& p : profile) {
        std::vector<std::uint32_t> ring;
        for (int s = 0; s <= segments; ++s) {
            const float angle = fullTurn * float(s) / segments;
            // Counter-clockwise seen from above: x = sin, z = cos.
            const float sx = std::sin(angle), cz = std::cos(angle);
            ring.push_back(b.vertex({p.radius * sx, p.y, p.radius * cz}, {p.normalRadius * sx, p.normalY, p.normalRadius * cz}));
        }
        if (!previous.empty())
            for (int s = 0; s < segments; ++s) b.quad(previous[s], previous[s + 1], ring[s + 1], ring[s]);
        previous = std::move(ring);
    }
}

// The arc of a hemisphere's profile: from the equator towards the pole (`up` or down), the
// centre at `centreY`.
void hemisphere(std::vector<ProfilePoint>& profile, float radius, float centreY, bool up, bool includeEquator) {
    for (int i = includeEquator ? 0 : 1; i <= rings / 2; ++i) {
        const float angle = 0.25f * fullTurn * float(i) / (rings / 2);
        const float r = std::cos(angle), y = up ? std::sin(angle) : -std::sin(angle);
        profile.push_back({radius * r, centreY + radius * y, r, y});
    }
}

}  // namespace

TavMesh tavChamferedBox(float width, float height, float length, float chamfer) {
    const Vec half{width / 2, height / 2, length / 2};
    const float radius = std::clamp(chamfer, 0.0f, std::min({half.x, half.y, half.z}));
    const Vec inner{half.x - radius, half.y - radius, half.z - radius};
    const std::vector<float> xs = roundedSide(half.x, radius), ys = roundedSide(half.y, radius),
                             zs = roundedSide(half.z, radius);
    Builder b;
    // Each face as a grid over two axes (u, v) with its outward axis; u × v points outward,
    // so quads taken counter-clockwise in (u, v) face out.
    struct Face {
        int axis;        // 0 x, 1 y, 2 z: the face's outward axis
        float sign;
        int uAxis, vAxis;
    };
    const Face oriented[] = {{0, 1, 1, 2}, {0, -1, 2, 1}, {1, 1, 2, 0}, {1, -1, 0, 2}, {2, 1, 0, 1}, {2, -1, 1, 0}};
    const std::vector<float>* sides[] = {&xs, &ys, &zs};
    const float halves[] = {half.x, half.y, half.z};
    const float inners[] = {inner.x, inner.y, inner.z};
    for (const Face& face : oriented) {
        const auto& us = *sides[face.uAxis];
        const auto& vs = *sides[face.vAxis];
        std::vector<std::uint32_t> grid;
        for (float v : vs)
            for (float u : us) {
                float p[3];
                p[face.axis] = face.sign * halves[face.axis];
                p[face.uAxis] = u;
                p[face.vAxis] = v;
                // The point pushed onto the rounded surface around the inner box.
                float q[3], d[3];
                for (int k = 0; k < 3; ++k) {
                    q[k] = std::clamp(p[k], -inners[k], inners[k]);
                    d[k] = p[k] - q[k];
                }
                Vec n = normalised(Vec{d[0], d[1], d[2]});
                if (radius <= 0) {
                    float f[3] = {0, 0, 0};
                    f[face.axis] = face.sign;
                    n = {f[0], f[1], f[2]};
                }
                const float nk[3] = {n.x, n.y, n.z};
                float out[3];
                for (int k = 0; k < 3; ++k) out[k] = radius > 0 ? q[k] + nk[k] * radius : p[k];
                grid.push_back(b.vertex({out[0], out[1], out[2]}, n));
            }
        const std::size_t columns = us.size();
        for (std::size_t j = 0; j + 1 < vs.size(); ++j)
            for (std::size_t i = 0; i + 1 < columns; ++i)
                b.quad(grid[j * columns + i], grid[j * columns + i + 1], grid[(j + 1) * columns + i + 1],
                       grid[(j + 1) * columns + i]);
    }
    return b.finish(half);
}

TavMesh tavCylinder(float radius, float height) {
    const float h = height / 2;
    Builder b;
    // The side, bottom to top, with normals pointing straight out.
    revolve(b, {{radius, -h, 1, 0}, {radius, h, 1, 0}});
    // The caps as fans with flat normals.
    for (const float sign : {-1.0f, 1.0f}) {
        const std::uint32_t centre = b.vertex({0, sign * h, 0}, {0, sign, 0});
        std::vector<std::uint32_t> rim;
        for (int s = 0; s <= segments; ++s) {
            const float angle = fullTurn * float(s) / segments;
            rim.push_back(b.vertex({radius * std::sin(angle), sign * h, radius * std::cos(angle)}, {0, sign, 0}));
        }
        for (int s = 0; s < segments; ++s) {
            if (sign > 0)
                b.triangle(centre, rim[s], rim[s + 1]);
            else
                b.triangle(centre, rim[s + 1], rim[s]);
        }
    }
    return b.finish({radius, h, radius});
}

TavMesh tavSphere(float radius) { return tavCapsule(radius, 2 * radius); }

TavMesh tavCapsule(float capRadius, float height) {
    const float h = std::max(height, 2 * capRadius) / 2;
    const float centre = h - capRadius;
    std::vector<ProfilePoint> profile;
    // Bottom pole to equator, then (for a capsule) the straight side, then up to the top pole.
    std::vector<ProfilePoint> bottom;
    hemisphere(bottom, capRadius, -centre, false, true);
    profile.assign(bottom.rbegin(), bottom.rend());
    hemisphere(profile, capRadius, centre, true, centre > 0);
    Builder b;
    revolve(b, profile);
    return b.finish({capRadius, h, capRadius});
}

}  // namespace zorvy
