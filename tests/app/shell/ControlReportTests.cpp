// The report of where the named controls are, which tests that drive the running program
// read: only when asked for, what shows (not what is hidden, transparent or clipped away,
// and the shown part of what is clipped in part), open popups by their own name, and a new
// file only when something changed.
#include "app/shell/ControlReport.h"
#include "common/Environment.h"

#include "QtTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace zorvy {

namespace {

constexpr const char* kWindow = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300; visible: true; title: "Report"
    Rectangle { objectName: "plain"; x: 10; y: 20; width: 30; height: 40 }
    Rectangle { objectName: "hidden"; visible: false; width: 10; height: 10 }
    Rectangle { objectName: "transparent"; opacity: 0; width: 10; height: 10 }
    Item {
        objectName: "viewport"; x: 100; y: 100; width: 50; height: 50; clip: true
        Rectangle { objectName: "halfShown"; x: 25; y: 0; width: 50; height: 20 }
        Rectangle { objectName: "clippedAway"; x: 60; y: 60; width: 10; height: 10 }
    }
    Button { objectName: "button"; x: 200; y: 10; text: "Press" }
    Item {
        width: 400; height: 300
        Popup { objectName: "popup"; x: 50; y: 150; width: 80; height: 60 }
    }
}
)";

QJsonObject readReport(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

QJsonObject controlNamed(const QJsonObject& report, const QString& name) {
    for (const auto& window : report.value(QStringLiteral("windows")).toArray())
        for (const auto& control : window.toObject().value(QStringLiteral("controls")).toArray())
            if (control.toObject().value(QStringLiteral("name")).toString() == name) return control.toObject();
    return {};
}

QRect rectOf(const QJsonObject& control) {
    return QRect(control.value(QStringLiteral("x")).toInt(), control.value(QStringLiteral("y")).toInt(),
                 control.value(QStringLiteral("width")).toInt(), control.value(QStringLiteral("height")).toInt());
}

}  // namespace

class ControlReportTests : public QObject {
    Q_OBJECT
private slots:
    void onlyWhenAskedFor() {
        FakeEnvironment env;
        QVERIFY(!ControlReport::fromEnvironment(env));
        env.set("ZORVY_CONTROL_REPORT", "");
        QVERIFY(!ControlReport::fromEnvironment(env));
        QTemporaryDir dir;
        env.set("ZORVY_CONTROL_REPORT", (dir.path() + QStringLiteral("/controls.json")).toStdString());
        QVERIFY(ControlReport::fromEnvironment(env));
    }

    void whatShowsWhereItShows() {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));

        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/controls.json");
        ControlReport report(file, 20);
        ZORVY_TRY_VERIFY(!readReport(file).isEmpty());
        QJsonObject now = readReport(file);
        const QJsonArray windows = now.value(QStringLiteral("windows")).toArray();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Report"));
        QCOMPARE(windows.at(0).toObject().value(QStringLiteral("id")).toString(), QString::number(window->winId()));

        QCOMPARE(rectOf(controlNamed(now, QStringLiteral("plain"))), QRect(10, 20, 30, 40));
        for (const char* absent : {"hidden", "transparent", "clippedAway", "popup"})
            QVERIFY2(controlNamed(now, QString::fromLatin1(absent)).isEmpty(), absent);
        // Only the part inside the clipping viewport (100..150).
        QCOMPARE(rectOf(controlNamed(now, QStringLiteral("halfShown"))), QRect(125, 100, 25, 20));
        const QJsonObject button = controlNamed(now, QStringLiteral("button"));
        QCOMPARE(button.value(QStringLiteral("text")).toString(), QStringLiteral("Press"));
        QCOMPARE(button.value(QStringLiteral("hovered")).toBool(true), false);
        QCOMPARE(button.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(button.value(QStringLiteral("focused")).toBool(true), false);

        // Nothing changed: the file stays as it is.
        const qint64 first = now.value(QStringLiteral("sequence")).toInteger();
        QTest::qWait(200);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(readReport(file).value(QStringLiteral("sequence")).toInteger(), first);

        // A move and an opened popup: a new report.
        auto* plain = qttest::findItem(window->contentItem(), QStringLiteral("plain"));
        QVERIFY(plain);
        plain->setX(60);
        QObject* popup = root->findChild<QObject*>(QStringLiteral("popup"));
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        ZORVY_TRY_VERIFY(!controlNamed(readReport(file), QStringLiteral("popup")).isEmpty());
        now = readReport(file);
        QVERIFY(now.value(QStringLiteral("sequence")).toInteger() > first);
        QCOMPARE(rectOf(controlNamed(now, QStringLiteral("plain"))), QRect(60, 20, 30, 40));
        QCOMPARE(rectOf(controlNamed(now, QStringLiteral("popup"))), QRect(50, 150, 80, 60));

        // The keyboard on the button: it says so.
        auto* pressable = qttest::findItem(window->contentItem(), QStringLiteral("button"));
        QVERIFY(pressable);
        pressable->forceActiveFocus();
        ZORVY_TRY_VERIFY(controlNamed(readReport(file), QStringLiteral("button")).value(QStringLiteral("focused")).toBool());
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::ControlReportTests)
#include "ControlReportTests.moc"
