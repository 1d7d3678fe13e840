// The application's file panels: requests go to the QML host by id and come back once;
// with no host they are cancelled, unless a host made on demand is expected.
#include "app/shell/QuickFilePanels.h"

#include "QtTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

namespace zorvy {

class QuickFilePanelsTests : public QObject {
    Q_OBJECT
private slots:
    void withoutAHostEveryRequestIsCancelled() {
        QuickFilePanels panels;
        std::optional<std::optional<QString>> folder;
        std::optional<QStringList> images;
        panels.chooseFolder([&](std::optional<QString> path) { folder = path; });
        panels.chooseImages([&](QStringList paths) { images = paths; });
        QVERIFY(!folder && !images);  // never before the request returned
        ZORVY_TRY_VERIFY(folder && images);
        QVERIFY(!folder->has_value());
        QVERIFY(images->isEmpty());
        QCOMPARE(panels.pendingCount(), 0);
    }

    void theHostsAnswerComesBackOnce() {
        QuickFilePanels panels;
        QSignalSpy saves(&panels, &QuickFilePanels::saveRequested);
        int calls = 0;
        std::optional<QString> chosen;
        SavePanelRequest request;
        request.proposedFileName = QStringLiteral("zorvy-account-export.json");
        request.nameFilters = {QStringLiteral("JSON (*.json)")};
        panels.chooseSaveLocation(request, [&](std::optional<QString> path) {
                                      ++calls;
                                      chosen = path;
                                  });
        QCOMPARE(saves.count(), 1);
        const int id = saves.at(0).at(0).toInt();
        QVERIFY(saves.at(0).at(3).toUrl().toLocalFile().endsWith(QStringLiteral("/zorvy-account-export.json")));
        QCOMPARE(saves.at(0).at(4).toStringList(), QStringList{QStringLiteral("JSON (*.json)")});
        QTest::qWait(20);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(calls, 0);  // hosted: waits for the answer
        panels.answer(id, {QUrl::fromLocalFile(QStringLiteral("/tmp/out.json"))});
        panels.answer(id, {QUrl::fromLocalFile(QStringLiteral("/tmp/other.json"))});
        QCOMPARE(calls, 1);
        QCOMPARE(chosen, std::optional<QString>(QStringLiteral("/tmp/out.json")));

        QSignalSpy images(&panels, &QuickFilePanels::imagesRequested);
        QStringList paths{QStringLiteral("unanswered")};
        panels.chooseImages([&](QStringList p) { paths = p; });
        panels.answer(images.at(0).at(0).toInt(),
                      {QUrl(QStringLiteral("https://example.com/a.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))});
        QCOMPARE(paths, QStringList{QStringLiteral("/tmp/b.png")});
    }

    // Qt's own save panel hands a typed name back without the file scheme: every form of a
    // local path is taken, and a confirmed choice of nothing usable is no cancel.
    void everyFormOfALocalPathIsTaken_data() {
        QTest::addColumn<QVariant>("chosen");
        QTest::addColumn<QUrl>("folder");
        QTest::addColumn<QString>("path");
        const QUrl documents = QUrl::fromLocalFile(QStringLiteral("/home/u/Documents"));
        QTest::newRow("file URL") << QVariant(QUrl::fromLocalFile("/home/u/Other/renamed.json")) << documents
                                  << QStringLiteral("/home/u/Other/renamed.json");
        QTest::newRow("URL without a scheme") << QVariant(QUrl(QStringLiteral("/home/u/Other/renamed.json")))
                                              << documents << QStringLiteral("/home/u/Other/renamed.json");
        QTest::newRow("plain text") << QVariant(QStringLiteral("/home/u/Other/a b.json")) << QUrl()
                                    << QStringLiteral("/home/u/Other/a b.json");
        QTest::newRow("file URL text") << QVariant(QStringLiteral("file:///home/u/x.json")) << QUrl()
                                       << QStringLiteral("/home/u/x.json");
        QTest::newRow("a name in the panel's folder") << QVariant(QUrl(QStringLiteral("renamed.json"))) << documents
                                                      << QStringLiteral("/home/u/Documents/renamed.json");
        QTest::newRow("a name and no folder") << QVariant(QUrl(QStringLiteral("renamed.json"))) << QUrl() << QString();
        QTest::newRow("another scheme") << QVariant(QUrl(QStringLiteral("https://example.com/a.json"))) << documents
                                        << QString();
    }
    void everyFormOfALocalPathIsTaken() {
        QFETCH(QVariant, chosen);
        QFETCH(QUrl, folder);
        QFETCH(QString, path);
        QuickFilePanels panels;
        QSignalSpy saves(&panels, &QuickFilePanels::saveRequested);
        std::optional<std::optional<QString>> answer;
        panels.chooseSaveLocation(SavePanelRequest{}, [&](std::optional<QString> p) { answer = p; });
        panels.answer(saves.at(0).at(0).toInt(), {chosen}, folder);
        QVERIFY(answer.has_value());
        QVERIFY2(answer->has_value(), "a confirmed panel is not a cancel");
        QCOMPARE(**answer, path);
    }

    void theQmlHostTakesTheRequests() {
        QQmlEngine engine;
        qttest::prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Zorvy.Ui\nFilePanelHost {}", QUrl());
        QuickFilePanels panels;
        std::unique_ptr<QObject> host(
            component.createWithInitialProperties({{QStringLiteral("panels"), QVariant::fromValue(&panels)}}));
        QVERIFY2(host, qPrintable(component.errorString()));
        bool answered = false;
        panels.chooseFolder([&](std::optional<QString>) { answered = true; });
        QTest::qWait(20);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(!answered);
        QCOMPARE(panels.pendingCount(), 1);
        QCOMPARE(host->property("folderRequest").toInt(), 1);
        panels.answer(1, {});
        QVERIFY(answered);
    }

    // A window that makes its host with the first request: the requests made before the host
    // exists wait for it (none is cancelled) and reach it in order once it is ready.
    void requestsWaitForAHostThatIsMadeOnDemand() {
        QuickFilePanels panels;
        panels.expectHost();
        QSignalSpy wanted(&panels, &QuickFilePanels::hostWantedChanged);
        QVERIFY(!panels.hostWanted());
        std::optional<std::optional<QString>> folder;
        std::optional<QStringList> images;
        panels.chooseFolder([&](std::optional<QString> path) { folder = path; });
        panels.chooseImages([&](QStringList paths) { images = paths; });
        QVERIFY(panels.hostWanted());
        QCOMPARE(wanted.count(), 1);
        QTest::qWait(20);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(!folder && !images);
        QCOMPARE(panels.pendingCount(), 2);

        QSignalSpy folders(&panels, &QuickFilePanels::folderRequested);
        QSignalSpy pictures(&panels, &QuickFilePanels::imagesRequested);
        panels.hostReady();
        QCOMPARE(folders.count(), 1);
        QCOMPARE(pictures.count(), 1);
        panels.answer(pictures.at(0).at(0).toInt(), {QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        panels.answer(folders.at(0).at(0).toInt(), {QUrl::fromLocalFile(QStringLiteral("/tmp"))});
        QCOMPARE(*images, QStringList{QStringLiteral("/tmp/a.png")});
        QCOMPARE(*folder, std::optional<QString>(QStringLiteral("/tmp")));
        panels.hostReady();  // nothing left to hand over
        QCOMPARE(folders.count(), 1);
        QCOMPARE(wanted.count(), 1);
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::QuickFilePanelsTests)
#include "QuickFilePanelsTests.moc"
