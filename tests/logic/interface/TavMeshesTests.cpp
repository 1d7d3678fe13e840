// The robot's generated shapes: exact size, closed outward-facing surfaces, unit normals.
#include "interface/TavMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zorvy {
namespace {

struct ShapeCase {
    std::string name;
    TavMesh mesh;
    float width, height, length;  // the size the shape must fill exactly
};

TEST(TavMeshes, EveryShapeFillsExactlyItsSizeAndFacesOutward) {
    const ShapeCase cases[] = {
        {"torso box", tavChamferedBox(0.78f, 0.86f, 0.52f, 0.16f), 0.78f, 0.86f, 0.52f},
        // A chamfer wider than half the thinnest side is held to it.
        {"visor box", tavChamferedBox(0.42f, 0.22f, 0.05f, 0.08f), 0.42f, 0.22f, 0.05f},
        {"sharp box", tavChamferedBox(0.2f, 0.3f, 0.4f, 0.0f), 0.2f, 0.3f, 0.4f},
        {"waist cylinder", tavCylinder(0.26f, 0.16f), 0.52f, 0.16f, 0.52f},
        {"eye sphere", tavSphere(0.045f), 0.09f, 0.09f, 0.09f},
        {"arm capsule", tavCapsule(0.075f, 0.56f), 0.15f, 0.56f, 0.15f},
        // A capsule shorter than its caps is a sphere.
        {"short capsule", tavCapsule(0.1f, 0.05f), 0.2f, 0.2f, 0.2f},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TavMesh& m = c.mesh;
        ASSERT_GT(m.vertexCount(), 0u);
        ASSERT_EQ(m.indices.size() % 3, 0u);
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (std::size_t v = 0; v < m.vertexCount(); ++v) {
            const float* p = &m.vertices[v * TavMesh::floatsPerVertex];
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
            EXPECT_NEAR(std::sqrt(p[3] * p[3] + p[4] * p[4] + p[5] * p[5]), 1.0f, 1e-5f);
        }
        const float size[3] = {c.width, c.height, c.length};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(hi[k] - lo[k], size[k], 1e-5f) << "axis " << k;
            EXPECT_NEAR(hi[k] + lo[k], 0.0f, 1e-5f) << "axis " << k;
            EXPECT_NEAR(m.maximum[k] - m.minimum[k], size[k], 1e-5f) << "bounds axis " << k;
        }
        // Every shape is convex around its centre: each real triangle faces away from it.
        int outward = 0;
        for (std::size_t t = 0; t < m.indices.size(); t += 3) {
            float p[3][3];
            for (int i = 0; i < 3; ++i) {
                ASSERT_LT(m.indices[t + i], m.vertexCount());
                for (int k = 0; k < 3; ++k) p[i][k] = m.vertices[m.indices[t + i] * TavMesh::floatsPerVertex + k];
            }
            const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (area < 1e-9f) continue;
            const float centre[3] = {(p[0][0] + p[1][0] + p[2][0]) / 3, (p[0][1] + p[1][1] + p[2][1]) / 3,
                                     (p[0][2] + p[1][2] + p[2][2]) / 3};
            EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f) << "triangle " << t / 3;
            ++outward;
        }
        EXPECT_GE(outward, 12);  // at least a plain box's
    }
}

}  // namespace
}  // namespace zorvy
