#pragma once
// The parts of the companion robot's 3D scene that QML cannot build itself: the generated
// shape meshes (`TavShape`), the light probe (`TavLightProbe`) and the motion clock that
// drives the pace, bob and glance (`TavMotionClock`). Main thread; the 3D engine copies the
// mesh and texture data when it renders.
#include "interface/TavMotion.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <QtQuick3D/QQuick3DGeometry>
#include <QtQuick3D/QQuick3DTextureData>

namespace zorvy {

// One shape of the robot at exactly its size, centred on its node, in scene units: a
// chamfered box (`width` × `height` × `length`, chamfer `radius`), a vertical cylinder
// (`radius`, `height`), a sphere (`radius`) or a vertical capsule (cap `radius`, overall
// `height`). The mesh is rebuilt when a property changes.
class TavShape : public QQuick3DGeometry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY shapeChanged)
    Q_PROPERTY(float width READ width WRITE setWidth NOTIFY shapeChanged)
    Q_PROPERTY(float height READ height WRITE setHeight NOTIFY shapeChanged)
    Q_PROPERTY(float length READ length WRITE setLength NOTIFY shapeChanged)
    Q_PROPERTY(float radius READ radius WRITE setRadius NOTIFY shapeChanged)

public:
    enum Kind { Box, Cylinder, Sphere, Capsule };
    Q_ENUM(Kind)

    explicit TavShape(QQuick3DObject* parent = nullptr);

    Kind kind() const { return kind_; }
    float width() const { return width_; }
    float height() const { return height_; }
    float length() const { return length_; }
    float radius() const { return radius_; }
    void setKind(Kind kind);
    void setWidth(float value);
    void setHeight(float value);
    void setLength(float value);
    void setRadius(float value);

signals:
    void shapeChanged();

private:
    void set(float& field, float value);
    void rebuild();

    Kind kind_ = Box;
    float width_ = 1;
    float height_ = 1;
    float length_ = 1;
    float radius_ = 0;
};

// The lighting environment: a 64 × 64 image of a linear gradient from white at the top
// through grey 0.75 to grey 0.35 at the bottom.
class TavLightProbe : public QQuick3DTextureData {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr int side = 64;
    explicit TavLightProbe(QQuick3DObject* parent = nullptr);
    // The grey (0 to 1) of image row `row`, 0 the top.
    static double greyAt(int row);
};

// The robot's motion for QML: built from `excited` as it stands when the component is
// complete, then advanced by the view's frame loop with the live `excited`. The pose is in
// scene units and degrees, ready for the nodes.
class TavMotionClock : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool excited READ excited WRITE setExcited NOTIFY excitedChanged)
    // The factor the pace sequence was built with (1.8 or 1), fixed once complete.
    Q_PROPERTY(double buildFactor READ buildFactor NOTIFY poseChanged)
    // Scene units per robot unit.
    Q_PROPERTY(double unit READ unit WRITE setUnit NOTIFY poseChanged)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY poseChanged)
    Q_PROPERTY(double bob READ bob NOTIFY poseChanged)
    Q_PROPERTY(double yawDegrees READ yawDegrees NOTIFY poseChanged)
    Q_PROPERTY(double headYawDegrees READ headYawDegrees NOTIFY poseChanged)

public:
    explicit TavMotionClock(QObject* parent = nullptr);

    bool excited() const { return excited_; }
    void setExcited(bool excited);
    double buildFactor() const { return motion_.buildFactor(); }
    double unit() const { return unit_; }
    void setUnit(double unit);
    double offsetX() const { return motion_.pose().pace.offsetX * unit_; }
    double bob() const { return motion_.pose().bob * unit_; }
    double yawDegrees() const;
    double headYawDegrees() const;

    // Moves the clocks on by `seconds` of elapsed time.
    Q_INVOKABLE void advance(double seconds);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void excitedChanged();
    void poseChanged();

private:
    bool excited_ = false;
    bool complete_ = false;
    double unit_ = 1;
    TavMotion motion_{false};
};

}  // namespace zorvy
