#pragma once
// Triangle meshes of the companion robot's shapes, centred on the origin, at exactly the
// given size: chamfered boxes, vertical cylinders, spheres and vertical capsules. Pure.
#include <array>
#include <cstdint>
#include <vector>

namespace zorvy {

struct TavMesh {
    // Per vertex: position x, y, z, then the unit normal x, y, z.
    static constexpr int floatsPerVertex = 6;
    std::vector<float> vertices;
    // Three per triangle, counter-clockwise seen from outside.
    std::vector<std::uint32_t> indices;
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};

    std::size_t vertexCount() const { return vertices.size() / floatsPerVertex; }
};

// A box `width` × `height` × `length` (x, y, z) whose edges are rounded with `chamfer`,
// which is held within half the smallest side (and at least 0).
TavMesh tavChamferedBox(float width, float height, float length, float chamfer);
// A cylinder standing along y, `height` tall, with flat caps.
TavMesh tavCylinder(float radius, float height);
TavMesh tavSphere(float radius);
// A capsule standing along y, `height` tall overall (caps included; at least twice
// `capRadius`), its ends hemispheres of `capRadius`.
TavMesh tavCapsule(float capRadius, float height);

}  // namespace zorvy
