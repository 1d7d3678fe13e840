#include "CompanionScene.h"

#include "interface/TavMeshes.h"

#include <QByteArray>
#include <QVector3D>

#include <cmath>
#include <cstring>
#include <numbers>

namespace zorvy {

TavShape::TavShape(QQuick3DObject* parent) : QQuick3DGeometry(parent) { rebuild(); }

void TavShape::setKind(Kind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    rebuild();
}
void TavShape::setWidth(float value) { set(width_, value); }
void TavShape::setHeight(float value) { set(height_, value); }
void TavShape::setLength(float value) { set(length_, value); }
void TavShape::setRadius(float value) { set(radius_, value); }

void TavShape::set(float& field, float value) {
    if (field == value) return;
    field = value;
    rebuild();
}

void TavShape::rebuild() {
    TavMesh mesh;
    switch (kind_) {
    case Box: mesh = tavChamferedBox(width_, height_, length_, radius_); break;
    case Cylinder: mesh = tavCylinder(radius_, height_); break;
    case Sphere: mesh = tavSphere(radius_); break;
    case Capsule: mesh = tavCapsule(radius_, height_); break;
    }
    clear();
    QByteArray vertices(qsizetype(mesh.vertices.size() * sizeof(float)), Qt::Uninitialized);
    std::memcpy(vertices.data(), mesh.vertices.data(), size_t(vertices.size()));
    QByteArray indices(qsizetype(mesh.indices.size() * sizeof(std::uint32_t)), Qt::Uninitialized);
    std::memcpy(indices.data(), mesh.indices.data(), size_t(indices.size()));
    setStride(TavMesh::floatsPerVertex * int(sizeof(float)));
    setPrimitiveType(PrimitiveType::Triangles);
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    addAttribute(Attribute::NormalSemantic, 3 * int(sizeof(float)), Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    setVertexData(vertices);
    setIndexData(indices);
    setBounds(QVector3D(mesh.minimum[0], mesh.minimum[1], mesh.minimum[2]),
              QVector3D(mesh.maximum[0], mesh.maximum[1], mesh.maximum[2]));
    update();
    emit shapeChanged();
}

TavLightProbe::TavLightProbe(QQuick3DObject* parent) : QQuick3DTextureData(parent) {
    QByteArray pixels(side * side * 4, Qt::Uninitialized);
    for (int row = 0; row < side; ++row) {
        const auto grey = char(std::lround(greyAt(row) * 255));
        for (int column = 0; column < side; ++column) {
            char* pixel = pixels.data() + (row * side + column) * 4;
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = char(255);
        }
    }
    setSize(QSize(side, side));
    setFormat(Format::RGBA8);
    setHasTransparency(false);
    setTextureData(pixels);
}

double TavLightProbe::greyAt(int row) {
    // Three evenly spaced stops across the image's height, pixel centres sampled.
    const double t = (row + 0.5) / side;
    return t < 0.5 ? 1.0 + (0.75 - 1.0) * (t / 0.5) : 0.75 + (0.35 - 0.75) * ((t - 0.5) / 0.5);
}

TavMotionClock::TavMotionClock(QObject* parent) : QObject(parent) {}

void TavMotionClock::setExcited(bool excited) {
    if (excited_ == excited) return;
    excited_ = excited;
    emit excitedChanged();
}

void TavMotionClock::setUnit(double unit) {
    if (unit_ == unit) return;
    unit_ = unit;
    emit poseChanged();
}

double TavMotionClock::yawDegrees() const { return motion_.pose().pace.yaw * 180 / std::numbers::pi; }
double TavMotionClock::headYawDegrees() const { return motion_.pose().headYaw * 180 / std::numbers::pi; }

void TavMotionClock::advance(double seconds) {
    motion_.advance(seconds, excited_);
    emit poseChanged();
}

void TavMotionClock::componentComplete() {
    if (complete_) return;
    complete_ = true;
    motion_ = TavMotion(excited_);
    emit poseChanged();
}

}  // namespace zorvy
