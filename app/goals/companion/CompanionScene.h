#pragma once
// The parts of the companion robot's 3D scene that QML cannot build itself: the generated
// shape meshes (`TavShape`) and the motion clock that drives the pace, bob and glance and asks
// for the frames (`TavMotionClock`). The lighting environment is a file prefiltered at build
// time (interface/TavLightProbe.h). Main thread; the 3D engine copies the mesh data when it
// renders.
#include "interface/TavMotion.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick3D/QQuick3DGeometry>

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

// The robot's motion for QML: built from `excited` as it stands when the component is
// complete, then advanced by its own frame clock with the live `excited`. The pose is in scene
// units and degrees, ready for the nodes.
//
// The clock runs only while `view` is visible in a window that is shown, not minimised and
// exposed (a window the desktop reports fully covered is not); stopped, it asks for no frame
// and its motion stands still. Running, it moves the pose on by the time really elapsed, each
// time as soon as the fastest point of the robot has moved `pixelsPerFrame` on the screen, but
// never more often than `maximumFramesPerSecond` nor less often than `minimumFramesPerSecond`:
// 24 a second while it turns, 4 to 6 while it walks, ≈6.5 on average. On a software
// rasteriser each frame redraws the whole window, so the walk's steps are the coarsest that
// still read as a walk.
class TavMotionClock : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool excited READ excited WRITE setExcited NOTIFY excitedChanged)
    // The factor the pace sequence was built with (1.8 or 1), fixed once complete.
    Q_PROPERTY(double buildFactor READ buildFactor NOTIFY poseChanged)
    // Scene units per robot unit.
    Q_PROPERTY(double unit READ unit WRITE setUnit NOTIFY poseChanged)
    // Screen pixels per robot unit where the robot stands.
    Q_PROPERTY(double pixelsPerUnit READ pixelsPerUnit WRITE setPixelsPerUnit NOTIFY pixelsPerUnitChanged)
    // The item drawn with the pose; its visibility and window decide whether the clock runs.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // How many times a second the clock moves the pose on at the moment.
    Q_PROPERTY(double framesPerSecond READ framesPerSecond NOTIFY poseChanged)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY poseChanged)
    Q_PROPERTY(double bob READ bob NOTIFY poseChanged)
    Q_PROPERTY(double yawDegrees READ yawDegrees NOTIFY poseChanged)
    Q_PROPERTY(double headYawDegrees READ headYawDegrees NOTIFY poseChanged)

public:
    static constexpr double maximumFramesPerSecond = 24;
    static constexpr double minimumFramesPerSecond = 4;
    static constexpr double pixelsPerFrame = 6;

    explicit TavMotionClock(QObject* parent = nullptr);
    ~TavMotionClock() override;

    bool excited() const { return excited_; }
    void setExcited(bool excited);
    double buildFactor() const { return motion_.buildFactor(); }
    double unit() const { return unit_; }
    void setUnit(double unit);
    double pixelsPerUnit() const { return pixelsPerUnit_; }
    void setPixelsPerUnit(double pixels);
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    bool running() const { return timer_.isActive(); }
    double framesPerSecond() const;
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
    void pixelsPerUnitChanged();
    void viewChanged();
    void runningChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow(QQuickWindow* window);
    void updateRunning();
    void tick();
    void scheduleNext();

    bool excited_ = false;
    bool complete_ = false;
    double unit_ = 1;
    double pixelsPerUnit_ = 66;
    TavMotion motion_{false};
    QPointer<QQuickItem> view_;
    QPointer<QQuickItem> tracker_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection visibilityConnection_;
    QTimer timer_;
    QElapsedTimer elapsed_;
};

}  // namespace zorvy
