#pragma once
// What the screenshot suites share: a window's frame once it has stopped changing, and
// keeping a frame as a PNG in the build's test-output folder.
#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace zorvy::qttest {

// The window's frame once queued work ran and two frames in a row came out the same (a
// transition has ended however slowly the machine draws); a view that never stops moving,
// such as a running spinner, gives its frame after 40 tries.
inline QImage settledFrame(QQuickWindow& window) {
    QTest::qWait(120);
    QImage frame = window.grabWindow();
    for (int tries = 0; tries < 40; ++tries) {
        QTest::qWait(50);
        QImage next = window.grabWindow();
        const bool same = next == frame;
        frame = std::move(next);
        if (same) break;
    }
    return frame;
}

// Keeps `shot` as <build>/test-output/<folder>/<name>.png.
inline void keepScreenshot(const QImage& shot, const QString& folder, const QString& name) {
    const QString path = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + QStringLiteral("/test-output/") + folder;
    QVERIFY(QDir().mkpath(path));
    QVERIFY(shot.save(path + QLatin1Char('/') + name + QStringLiteral(".png")));
    qInfo("screenshot: %s/%s.png", qPrintable(path), qPrintable(name));
}

}  // namespace zorvy::qttest
