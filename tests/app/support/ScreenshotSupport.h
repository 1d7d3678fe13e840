#pragma once
// What the screenshot suites share: a window's frame once it has stopped changing, keeping a
// frame as a PNG in the build's test-output folder, drawing through OpenGL in software (for
// the companion robot's 3D view) and finding the robot in a frame.
#include "interface/AppAppearance.h"
#include "interface/AppLanguage.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QTest>

namespace zorvy::qttest {

// One look a suite shoots its screens in: the file name's part, the language and the appearance.
struct Look {
    const char* name;
    AppLanguage::Value language;
    AppAppearance::Value appearance;
};

// The window's frame once queued work ran and two frames in a row came out the same (a
// transition has ended however slowly the machine draws); a view that never stops moving,
// such as a running spinner, gives its frame after 40 tries.
inline QImage settledFrame(QQuickWindow& window) {
    QTest::qWait(120);  // a pause before the first grab; the frame is kept once two grabs agree
    QImage frame = window.grabWindow();
    for (int tries = 0; tries < 40; ++tries) {
        QTest::qWait(50);  // a pause between grabs
        QImage next = window.grabWindow();
        const bool same = next == frame;
        frame = std::move(next);
        if (same) break;
    }
    return frame;
}

// The same, with the areas of `moving` (items that never stop moving, such as the companion
// robot) left out of the comparison; the frame returned shows them as drawn.
inline QImage settledFrame(QQuickWindow& window, const QList<QQuickItem*>& moving) {
    const auto masked = [&](QImage frame) {
        QPainter painter(&frame);
        const qreal dpr = frame.devicePixelRatio();
        for (const QQuickItem* item : moving) {
            const QRectF area = item->mapRectToScene(item->boundingRect());
            painter.fillRect(QRectF(area.topLeft() * dpr, area.size() * dpr).adjusted(-2, -2, 2, 2), Qt::magenta);
        }
        return frame;
    };
    QTest::qWait(120);  // a pause before the first grab; the frame is kept once two grabs agree
    QImage frame = window.grabWindow();
    for (int tries = 0; tries < 40; ++tries) {
        QTest::qWait(50);  // a pause between grabs
        QImage next = window.grabWindow();
        const bool same = masked(next) == masked(frame);
        frame = std::move(next);
        if (same) break;
    }
    return frame;
}

// Qt Quick draws through OpenGL, with Mesa's software rasteriser (llvmpipe) where no GPU is
// present, instead of the tests' software scene graph, which cannot draw Qt Quick 3D. Call
// before the application object exists.
inline void drawThroughSoftwareOpenGL() {
    qunsetenv("QT_QUICK_BACKEND");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

// How many points of a 4-pixel grid over `robot`'s area in `shot` differ from `background`
// by more than 30 (the channels' differences summed): the robot drawn covers hundreds, an
// empty view none.
inline int robotPixels(const QImage& shot, const QQuickItem& robot, const QColor& background) {
    const qreal dpr = shot.devicePixelRatio();
    const QRectF area = robot.mapRectToScene(robot.boundingRect());
    int count = 0;
    for (qreal x = area.left() + 2; x < area.right() - 2; x += 4) {
        for (qreal y = area.top() + 2; y < area.bottom() - 2; y += 4) {
            const QColor c = shot.pixelColor((QPointF(x, y) * dpr).toPoint());
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                    qAbs(c.blue() - background.blue()) > 30)
                ++count;
        }
    }
    return count;
}

// Keeps `shot` as <build>/test-output/<folder>/<name>.png.
inline void keepScreenshot(const QImage& shot, const QString& folder, const QString& name) {
    const QString path = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output/") + folder;
    QVERIFY(QDir().mkpath(path));
    QVERIFY(shot.save(path + QLatin1Char('/') + name + QStringLiteral(".png")));
    qInfo("screenshot: %s/%s.png", qPrintable(path), qPrintable(name));
}

}  // namespace zorvy::qttest
