// The popups of a plain window take the window's palette again when it changes while they
// are closed, wherever they were made, and keep the roles they set themselves.
#include "app/controls/PopupPalettes.h"

#include "QtTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace zorvy {

namespace {

QColor role(QObject* popup, const char* name) {
    auto* palette = popup->property("palette").value<QObject*>();
    return palette ? palette->property(name).value<QColor>() : QColor();
}

}  // namespace

class PopupPalettesTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        qttest::prepareEngine(engine_);
        QQmlComponent component(&engine_, QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/controls/data/PopupPalettes.qml"));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(window_, qPrintable(component.errorString()));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        popups_ = {{"declared", window_->findChild<QObject*>(QStringLiteral("declared"))},
                   {"own role", window_->findChild<QObject*>(QStringLiteral("ownRole"))},
                   {"open", window_->findChild<QObject*>(QStringLiteral("open"))},
                   {"in a delegate", window_->property("inDelegate").value<QObject*>()},
                   {"loaded", window_->property("loaded").value<QObject*>()}};
        for (const auto& [name, popup] : popups_) QVERIFY2(popup, name);
    }
    void cleanup() {
        window_.reset();
        popups_.clear();
    }

    void closedPopupsFollowTheWindowBothWays() {
        QObject* open = window_->findChild<QObject*>(QStringLiteral("open"));
        QMetaObject::invokeMethod(open, "open");
        ZORVY_TRY_VERIFY(open->property("opened").toBool());
        for (const bool dark : {true, false}) {
            window_->setProperty("dark", dark);
            const QColor window(dark ? "#202020" : "#eeeeee");
            const QColor base(dark ? "#303030" : "#ffffff");
            for (const auto& entry : popups_) {
                QObject* popup = entry.second;
                ZORVY_TRY_COMPARE(role(popup, "window"), window);
                QVERIFY2(entry.first == std::string_view("own role") || role(popup, "base") == base, entry.first);
            }
            QCOMPARE(role(popups_[1].second, "base"), QColor("#ff0000"));
        }
        // The popup that was open stays open, and every popup keeps its parent.
        QVERIFY(open->property("opened").toBool());
        for (const auto& [name, popup] : popups_) QVERIFY2(popup->property("parent").value<QObject*>(), name);
    }

private:
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::vector<std::pair<const char*, QObject*>> popups_;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::PopupPalettesTests)
#include "PopupPalettesTests.moc"
