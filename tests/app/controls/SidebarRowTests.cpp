// The sidebar row drawn offscreen and probed by pixel: selection wins over hover, a pressed
// row is dimmed, the whole row is the hit area.
#include "app/controls/Theme.h"

#include "QtTestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

namespace zorvy {

class SidebarRowTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Theme::setShared(&theme_);
        qttest::prepareEngine(*view_.engine());
        view_.setColor(Qt::white);
        view_.setResizeMode(QQuickView::SizeRootObjectToView);
        view_.setSource(QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/controls/data/SidebarRows.qml"));
        QVERIFY2(view_.status() == QQuickView::Ready, qPrintable(view_.errors().value(0).toString()));
        view_.resize(240, 140);
        view_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view_));
        selected_ = view_.rootObject()->findChild<QQuickItem*>("selectedRow");
        plain_ = view_.rootObject()->findChild<QQuickItem*>("plainRow");
        QVERIFY(selected_ && plain_);
    }
    void cleanupTestCase() { Theme::setShared(nullptr); }

    void fillsTheWidthWithItsPadding() {
        QCOMPARE(plain_->width(), 240.0);
        const auto* label = plain_->property("contentItem").value<QQuickItem*>();
        QVERIFY(label);
        QCOMPARE(label->x(), 10.0);
        QCOMPARE(label->y(), 8.0);
        QCOMPARE(plain_->height(), label->height() + 16);
    }

    void selectionWinsOverHover() {
        QTest::mouseMove(&view_, {5, 90});
        ZORVY_TRY_COMPARE(grey(probe(selected_)), expectedGrey(theme_.selection()));
        QCOMPARE(grey(probe(plain_)), 255);  // clear

        QTest::mouseMove(&view_, inEmptyArea(selected_));
        ZORVY_TRY_VERIFY(selected_->property("hovered").toBool());
        QCOMPARE(grey(probe(selected_)), expectedGrey(theme_.selection()));

        QTest::mouseMove(&view_, inEmptyArea(plain_));
        ZORVY_TRY_VERIFY(plain_->property("hovered").toBool());
        ZORVY_TRY_COMPARE(grey(probe(plain_)), expectedGrey(theme_.hover()));
    }

    void pressedRowsAreDimmedAndTheEmptyAreaClicks() {
        QSignalSpy clicked(plain_, SIGNAL(clicked()));
        for (QQuickItem* row : {selected_, plain_}) {
            QTest::mousePress(&view_, Qt::LeftButton, {}, inEmptyArea(row));
            ZORVY_TRY_COMPARE(row->opacity(), 0.7);
            QTest::mouseRelease(&view_, Qt::LeftButton, {}, inEmptyArea(row));
            ZORVY_TRY_COMPARE(row->opacity(), 1.0);
        }
        QCOMPARE(clicked.count(), 1);
    }

    void labelsUseThePrimaryTextColour() {
        auto* row = view_.rootObject()->findChild<QQuickItem*>("textRow");
        QVERIFY(row);
        for (auto appearance : {AppAppearance::dark, AppAppearance::light}) {
            theme_.setAppearance(appearance);
            const auto* label = row->property("contentItem").value<QQuickItem*>();
            QCOMPARE(label->property("text").toString(), QStringLiteral("Label"));
            QCOMPARE(label->property("color").value<QColor>().rgba(), theme_.textPrimary().rgba());
        }
    }

    // The row the keyboard reached shows a ring in the accent colour along its edge and takes
    // Return; a row focused by the pointer shows none.
    void theKeyboardsRowIsRingedAndTakesReturn() {
        QTest::mouseMove(&view_, {5, 95});
        auto edge = [&](QQuickItem* row) {
            return view_.grabWindow().pixelColor(row->mapToScene({1, row->height() / 2}).toPoint()).rgb();
        };
        const QRgb clear = edge(plain_);
        view_.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view_));
        selected_->forceActiveFocus(Qt::MouseFocusReason);
        QVERIFY(!selected_->property("visualFocus").toBool());
        QTest::keyClick(&view_, Qt::Key_Tab);
        ZORVY_TRY_VERIFY(plain_->property("visualFocus").toBool());
        ZORVY_TRY_COMPARE(edge(plain_), theme_.accent().rgb());
        QSignalSpy clicked(plain_, SIGNAL(clicked()));
        QTest::keyClick(&view_, Qt::Key_Return);
        QTest::keyClick(&view_, Qt::Key_Enter);
        QCOMPARE(clicked.count(), 2);
        selected_->forceActiveFocus(Qt::MouseFocusReason);
        ZORVY_TRY_COMPARE(edge(plain_), clear);
        QVERIFY(edge(selected_) != theme_.accent().rgb());  // focused by the pointer: no ring
    }

    void followsTheDarkPalette() {
        theme_.setAppearance(AppAppearance::dark);
        QTest::mouseMove(&view_, {5, 95});
        ZORVY_TRY_COMPARE(probe(selected_), blendOver(theme_.selection(), Qt::white));
        theme_.setAppearance(AppAppearance::light);
    }

private:
    QPoint inEmptyArea(QQuickItem* row) const {
        return row->mapToScene({row->width() - 12, row->height() / 2}).toPoint();
    }
    QColor probe(QQuickItem* row) {
        const QImage shot = view_.grabWindow();
        return shot.pixelColor(inEmptyArea(row));
    }
    static int grey(const QColor& c) { return c.red(); }
    // The grey of `overlay` drawn over white.
    static int expectedGrey(const QColor& overlay) { return blendOver(overlay, Qt::white).red(); }
    static QColor blendOver(const QColor& top, const QColor& bottom) {
        const double a = top.alphaF();
        auto mix = [a](int t, int b) { return int(t * a + b * (1 - a) + 0.5); };
        return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
    }

    Theme theme_{nullptr};
    QQuickView view_;
    QQuickItem* selected_ = nullptr;
    QQuickItem* plain_ = nullptr;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::SidebarRowTests)
#include "SidebarRowTests.moc"
