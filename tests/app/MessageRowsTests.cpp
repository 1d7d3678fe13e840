// The message row's reasoning block, the work log's connector lines and the file card's
// detail line and buttons, drawn offscreen from fixed data.
#include "app/FileArtifacts.h"
#include "app/Theme.h"

#include "QtTestSupport.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

namespace zorvy {

class MessageRowsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Theme::setShared(&theme_);
        qttest::prepareEngine(*view_.engine());
        view_.setSource(QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/data/MessageRows.qml"));
        QVERIFY2(view_.status() == QQuickView::Ready, qPrintable(view_.errors().value(0).toString()));
        view_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view_));
        root_ = view_.rootObject();
    }
    void cleanupTestCase() { Theme::setShared(nullptr); }

    void reasoningOpensWhileUnansweredAndClosesOnTheAnswer() {
        auto* row = child("assistantRow");
        root_->setProperty("assistantText", QString());
        root_->setProperty("assistantReasoning", QStringLiteral("Let me think"));
        QQuickItem* reasoning = findByType(row, "ReasoningBlock");
        QVERIFY(reasoning);
        QVERIFY(reasoning->isVisible());
        QCOMPARE(reasoning->property("expanded").toBool(), true);
        QCOMPARE(chevron(reasoning), QStringLiteral("chevron.down"));

        root_->setProperty("assistantText", QStringLiteral("The answer"));
        QCOMPARE(reasoning->property("expanded").toBool(), false);
        QCOMPARE(chevron(reasoning), QStringLiteral("chevron.right"));

        // A block the user opened while streaming stays open once the answer is there.
        root_->setProperty("assistantText", QString());
        reasoning->setProperty("manuallyToggled", QVariant());
        clickHeader(reasoning);  // open → closed by hand
        QCOMPARE(reasoning->property("expanded").toBool(), false);
        root_->setProperty("assistantText", QStringLiteral("Answer"));
        QCOMPARE(reasoning->property("expanded").toBool(), false);
        clickHeader(reasoning);
        QCOMPARE(reasoning->property("expanded").toBool(), true);
        root_->setProperty("assistantText", QStringLiteral("Answer grows"));
        QCOMPARE(reasoning->property("expanded").toBool(), true);
    }

    void workLogJoinsEveryRowButTheLast() {
        auto* log = child("workLog");
        auto append = [&](const QString& title, const QString& detail, const QString& state) {
            QVERIFY(QMetaObject::invokeMethod(root_, "addStep", Q_ARG(QString, title), Q_ARG(QString, detail),
                                              Q_ARG(QString, state)));
        };
        append("Reading", "", "running");
        ZORVY_TRY_COMPARE(log->property("count").toInt(), 1);
        QCOMPARE(visibleConnectors(log), 0);
        auto* only = qttest::findItem(log, "workLogRow0");
        QVERIFY(only);
        QCOMPARE(only->height(), textColumnHeight(only));  // no space under the only row

        append("Writing", "line 1", "completed");
        append("Sending", "", "failed");
        ZORVY_TRY_COMPARE(log->property("count").toInt(), 3);
        QCOMPARE(visibleConnectors(log), 2);
        auto* first = qttest::findItem(log, "workLogRow0");
        QCOMPARE(first->height(), textColumnHeight(first) + 12);
        auto* last = qttest::findItem(log, "workLogRow2");
        QCOMPARE(last->height(), textColumnHeight(last));
    }

    void fileCardIconsAndDetail() {
        struct Case {
            const char* name;
            const char* icon;
        };
        for (const Case& c : {Case{"REPORT.PDF", "doc.fill"}, Case{"report.pdf", "doc.fill"},
                              Case{"archive.tar.gz", "doc.text"}, Case{"Makefile", "doc.text"},
                              Case{"notes.docx", "doc.richtext"}, Case{"sheet.CSV", "tablecells"},
                              Case{"deck.key", "rectangle.on.rectangle.angled"}, Case{"shot.heic", "photo"},
                              Case{"bundle.zip", "archivebox"}, Case{"folder/", "doc.text"}}) {
            QCOMPARE(FileArtifacts::iconForPath(QStringLiteral("/tmp/") + c.name), QString::fromLatin1(c.icon));
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString empty = dir.filePath("empty.txt");
        QFile(empty).open(QIODevice::WriteOnly);
        const QString makefile = dir.filePath("Makefile");
        {
            QFile f(makefile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
        }
        auto* card = child("fileCard");
        struct Detail {
            QString path;
            QString detail;
            bool enabled;
        };
        for (const Detail& d : {Detail{empty, QStringLiteral("TXT \u00B7 Zero KB"), true},
                                Detail{makefile, QStringLiteral("2 KB"), true},
                                Detail{dir.filePath("gone.pdf"), QStringLiteral("File unavailable"), false}}) {
            root_->setProperty("cardPath", d.path);
            QCOMPARE(card->findChild<QQuickItem*>("fileDetail")->property("text").toString(), d.detail);
            for (const char* button : {"previewButton", "saveAsButton", "revealButton"}) {
                QCOMPARE(card->findChild<QQuickItem*>(button)->isEnabled(), d.enabled);
            }
        }
        root_->setProperty("cardPath", dir.filePath("gone.pdf"));
        QCOMPARE(card->findChild<QQuickItem*>("fileIcon")->property("name").toString(), QStringLiteral("doc.fill"));
    }

private:
    QQuickItem* child(const char* name) {
        auto* item = root_->findChild<QQuickItem*>(name);
        if (!item) qFatal("no item %s", name);
        return item;
    }
    static QQuickItem* findByType(QQuickItem* under, const char* type) {
        for (auto* item : under->findChildren<QQuickItem*>()) {
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(type)) return item;
        }
        return nullptr;
    }
    static QString chevron(QQuickItem* reasoning) {
        return reasoning->findChild<QQuickItem*>("reasoningChevron")->property("name").toString();
    }
    void clickHeader(QQuickItem* reasoning) {
        auto* header = reasoning->findChild<QQuickItem*>("reasoningHeader");
        const QPointF at = header->mapToScene({header->width() / 2, header->height() / 2});
        QTest::mouseClick(&view_, Qt::LeftButton, {}, at.toPoint());
    }
    static int visibleConnectors(QQuickItem* log) {
        int n = 0;
        for (auto* item : qttest::findItems(log, "connector")) n += item->isVisible() ? 1 : 0;
        return n;
    }
    static qreal textColumnHeight(QQuickItem* row) {
        qreal h = 0;
        for (auto* item : row->childItems()) {
            if (item->x() > 20) h = item->implicitHeight();
        }
        return h;
    }

    Theme theme_{nullptr};
    QQuickView view_;
    QQuickItem* root_ = nullptr;
};

}  // namespace zorvy

QTEST_MAIN(zorvy::MessageRowsTests)
#include "MessageRowsTests.moc"
