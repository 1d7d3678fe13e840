// Screenshots of the main window under a real X server (Xvfb): a transcript with a
// heading, list items, a table, a code block, reasoning, a work log and a file card, in the
// light and the dark appearance, and the approval card of a file overwrite. The PNGs are kept in the build's test-output folder; fixed
// pixels (backgrounds of the window, the code block, the table, the user bubble) are
// checked against the Theme's colours, since fonts differ between machines.
#include "app/controls/Theme.h"
#include "app/controls/WindowActions.h"
#include "app/viewmodel/ChatViewModel.h"
#include "agent/ActionApprovals.h"
#include "interface/AppLanguage.h"

#include "ChatViewModelFixture.h"
#include "QtTestSupport.h"
#include "ScreenshotSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace zorvy {

using qttest::ChatViewModelFixture;

class TranscriptScreenshotTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Theme::setShared(&theme_);
        WindowActions::setShared(&actions_);
        QVERIFY(file_.open());
        file_.write(QByteArray(2048, 'x'));
        file_.flush();
    }
    void cleanupTestCase() {
        Theme::setShared(nullptr);
        WindowActions::setShared(nullptr);
    }

    void transcriptInBothAppearances_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void transcriptInBothAppearances() {
        QFETCH(QString, appearance);
        ChatViewModelFixture fixture;
        auto& vm = fixture.start();
        QVERIFY(fixture.waitForStartUp());
        QVERIFY(fixture.waitUntilSettled());
        LocalAccount account;
        account.id = 3;
        account.email = "ada@example.com";
        account.firstName = "Ada";
        account.lastName = "Lovelace";
        vm.setAccount(account);
        vm.setModels({LocalModel("/models/lark", "lark", "/models/lark", "llama", 1, "local")});
        vm.setAppearanceRawValue(appearance);

        ChatMessage question;
        question.id = "Q";
        question.role = ChatMessage::Role::user;
        question.text = "Summarise the quarter, please.";
        ChatMessage answer;
        answer.id = "A";
        answer.role = ChatMessage::Role::assistant;
        answer.reasoning = "The user wants a short summary with figures.";
        answer.text =
            "## Quarterly summary\n"
            "Revenue grew **12%** while costs fell; see `report.pdf`.\n"
            "- North region led the growth\n"
            "  - nested detail\n"
            "3) Next steps follow\n"
            "| Region | Q1 | Q2 |\n|:---|---:|:--:|\n| North | 10 | 12 |\n| South | 8 | 9 |\n"
            "```python\nfor row in rows:\n    print(row)\n```\n"
            "> Quoted from the customer mail.";
        answer.filePaths = {file_.fileName().toStdString()};
        vm.setMessages({question, answer});
        AgentActivity reading;
        reading.id = "W1";
        reading.title = "Read report.pdf";
        reading.detail = "2 pages";
        reading.state = AgentActivityState::completed;
        AgentActivity writing;
        writing.id = "W2";
        writing.title = "Write summary.docx";
        writing.state = AgentActivityState::running;
        vm.setActivities({reading, writing});

        QQuickView view;
        showShell(view, vm);
        if (QTest::currentTestFailed()) return;
        // Images, symbols and layout settle: frames are taken until every probe holds (or the
        // hang guard ends the wait); the last frame is kept and its probes are checked.
        struct Probe {
            const char* what;
            QRgb seen, expected;
        };
        QImage shot;
        QQuickItem *column = nullptr, *code = nullptr, *table = nullptr, *bubble = nullptr, *log = nullptr;
        qreal columns = 0;
        std::vector<Probe> probes;
        const auto drawn = [&] {
            shot = view.grabWindow();
            auto pixel = [&](QQuickItem* item, QPointF at) {
                const QPoint p = item->mapToScene(at).toPoint();
                return shot.pixelColor(p * shot.devicePixelRatio()).rgb();
            };
            auto* root = view.rootObject();
            column = qttest::findItem(view.contentItem(), "mainColumn");
            code = firstOfType(view.contentItem(), "MarkdownCodeBlock");
            table = firstOfType(view.contentItem(), "MarkdownTableView");
            auto* user = qttest::findItem(view.contentItem(), "message:Q");
            bubble = user ? firstOfType(user, "QQuickRectangle", [](QQuickItem* r) { return r->property("radius").toReal() == 18; })
                          : nullptr;
            log = qttest::findItem(view.contentItem(), "workLog");
            columns = 0;
            for (auto* row : qttest::findItems(view.contentItem(), "tableRow")) columns = std::max(columns, row->width());
            probes.clear();
            if (shot.isNull() || !column || !code || !table || !bubble || !log) return false;
            probes = {
                // The main column's background beside the centred transcript; the sidebar
                // under its list.
                {"main column", pixel(column, {column->width() - 8, column->height() / 2}), theme_.chat().rgb()},
                {"sidebar", pixel(root, {4, root->height() * 0.6}), theme_.sidebar().rgb()},
                // A code block and a table are raised panels; the user's bubble has its own colour.
                {"code block", pixel(code, {code->width() - 6, 6}), theme_.elevated().rgb()},
                {"table", pixel(table, {table->width() - 4, table->height() / 2}), theme_.elevated().rgb()},
                {"user bubble", pixel(bubble, {6, bubble->height() / 2}), theme_.userBubble().rgb()},
                // The work log is in view under the answer.
                {"work log", pixel(log, {log->width() - 6, log->height() / 2}), theme_.elevated().rgb()},
            };
            // The table's columns share its width once it is known.
            return log->isVisible() && columns == table->width() &&
                   std::all_of(probes.begin(), probes.end(), [](const Probe& p) { return p.seen == p.expected; });
        };
        (void)QTest::qWaitFor(drawn, qttest::kHangGuardMs);
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + "/test-output";
        QDir().mkpath(folder);
        const QString path = folder + "/transcript-" + appearance + ".png";
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));

        QCOMPARE(theme_.dark(), appearance == QLatin1String("dark"));
        QVERIFY(column && code && table && bubble && log);
        for (const Probe& p : probes) {
            if (p.seen != p.expected)
                QFAIL(qPrintable(QStringLiteral("%1: #%2 instead of #%3")
                                     .arg(QLatin1String(p.what))
                                     .arg(p.seen, 8, 16, QLatin1Char('0'))
                                     .arg(p.expected, 8, 16, QLatin1Char('0'))));
        }
        QCOMPARE(columns, table->width());
        QVERIFY(log->isVisible());
        fixture.stop();
    }

    // The approval card of a file overwrite shows what it approves: the editable path, then
    // the new content and the other arguments read-only and legible (a long content
    // scrolls inside its frame); a click anywhere in the path's frame, its lower edge too,
    // puts the typing there, without a binding loop.
    void approvalCardShowsWhatItApproves_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("language");
        QTest::newRow("light, English") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("dark, Russian") << QStringLiteral("dark") << QStringLiteral("ru");
        QTest::newRow("dark, Uzbek") << QStringLiteral("dark") << QStringLiteral("uz");
    }
    void approvalCardShowsWhatItApproves() {
        QFETCH(QString, appearance);
        QFETCH(QString, language);
        ChatViewModelFixture fixture;
        auto& vm = fixture.start();
        QVERIFY(fixture.waitForStartUp());
        QVERIFY(fixture.waitUntilSettled());
        LocalAccount account;
        account.id = 3;
        account.email = "ada@example.com";
        account.firstName = "Ada";
        vm.setAccount(account);
        vm.setModels({LocalModel("/models/lark", "lark", "/models/lark", "llama", 1, "local")});
        vm.setAppearanceRawValue(appearance);
        AppLanguage::setCurrent(*AppLanguage::fromRawValue(language.toStdString()));

        std::string content;
        for (int line = 1; line <= 30; ++line) content += "Line " + std::to_string(line) + " of the new notes\n";
        const auto request = ActionApprovals::request(
            ToolCall("file_action", Json{{"operation", "write"}, {"path", "/home/ada/Work/notes.txt"},
                                         {"content", content}, {"overwrite_existing", true}}),
            nullptr);
        QVERIFY(request);
        QCOMPARE(request->readOnlyFields.at("content"), content);
        vm.setPendingActionApproval(*request);
        vm.setPendingActionFields(request->fields);

        QQuickView view;
        showShell(view, vm);
        if (QTest::currentTestFailed()) return;
        const auto find = [&](QQuickItem* in, const char* name) { return qttest::findItem(in, QString::fromUtf8(name)); };
        ZORVY_TRY_VERIFY(find(view.contentItem(), "approvalBanner") && find(view.contentItem(), "approvalBanner")->isVisible());

        // Every argument that is not edited is shown, read-only, with its caption.
        for (const char* key : {"content", "operation", "overwrite_existing"}) {
            QQuickItem* shown = find(view.contentItem(), (std::string("readOnly:") + key).c_str());
            QVERIFY2(shown && shown->isVisible(), key);
            QQuickItem* value = find(shown, "value");
            QVERIFY(value);
            QCOMPARE(value->property("readOnly").toBool(), true);
            QCOMPARE(value->property("text").toString().toStdString(), request->readOnlyFields.at(key));
            QCOMPARE(value->property("color").value<QColor>(), theme_.textPrimary());
        }
        const QString contentCaption = language == QLatin1String("ru")   ? QStringLiteral("Содержимое")
                                       : language == QLatin1String("uz") ? QStringLiteral("Mazmun")
                                                                         : QStringLiteral("Content");
        QCOMPARE(find(find(view.contentItem(), "readOnly:content"), "caption")->property("text").toString(), contentCaption);
        // The long content scrolls inside a frame of at most eight lines.
        QQuickItem* contentFrame = find(find(view.contentItem(), "readOnly:content"), "valueFrame");
        QQuickItem* contentValue = find(contentFrame, "value");
        QVERIFY(contentValue->property("contentHeight").toReal() > contentFrame->height());

        QImage shot;
        QRgb frameSeen = 0;
        const auto drawn = [&] {
            shot = qttest::settledFrame(view);
            if (shot.isNull()) return false;
            const QPoint p = contentFrame->mapToScene({contentFrame->width() - 3, contentFrame->height() / 2}).toPoint();
            frameSeen = shot.pixelColor(p * shot.devicePixelRatio()).rgb();
            return frameSeen == theme_.input().rgb();
        };
        (void)QTest::qWaitFor(drawn, qttest::kHangGuardMs);
        const QString folder = qEnvironmentVariable("ZORVY_TEST_BINARY_DIR") + "/test-output";
        QDir().mkpath(folder);
        const QString path = folder + "/approval-card-" + appearance + "-" + language + ".png";
        QVERIFY(shot.save(path));
        qInfo("screenshot: %s", qPrintable(path));
        QCOMPARE(QColor(frameSeen).name(), theme_.input().name());

        // A click on the lower edge of the path's frame types into the path, and typing loops
        // through no binding.
        QStringList warnings;
        static QStringList* captured = nullptr;
        captured = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (captured) captured->push_back(m);
        });
        QQuickItem* pathFrame = find(find(view.contentItem(), "field:path"), "inputFrame");
        QQuickItem* pathInput = find(pathFrame, "input");
        QCOMPARE(pathInput->property("text").toString(), QStringLiteral("/home/ada/Work/notes.txt"));
        const QPointF lowerEdge = pathFrame->mapToScene({pathFrame->width() / 2, pathFrame->height() - 3});
        QTest::mouseClick(&view, Qt::LeftButton, {}, lowerEdge.toPoint());
        ZORVY_TRY_VERIFY(pathInput->hasActiveFocus());
        QTest::keyClick(&view, Qt::Key_End);
        for (const char c : {'.', 'b', 'a', 'k'}) QTest::keyClick(&view, c);
        ZORVY_TRY_COMPARE(vm.pendingActionFieldsValue().value(QStringLiteral("path")).toString(),
                          QStringLiteral("/home/ada/Work/notes.txt.bak"));
        QCOMPARE(pathInput->property("text").toString(), QStringLiteral("/home/ada/Work/notes.txt.bak"));
        qInstallMessageHandler(previous);
        captured = nullptr;
        QVERIFY2(!warnings.join(QLatin1Char('\n')).contains(QStringLiteral("Binding loop")),
                 qPrintable(warnings.join(QLatin1Char('\n'))));
        AppLanguage::setCurrent(AppLanguage::english);
        fixture.stop();
    }

private:
    // The window's content over `vm` at 1080 × 1000, shown on its shell with the sidebar in
    // its place (it moves in once the first layout has the window's width), without the
    // shell's loading overlay (the onboarding's to fill) over the picture.
    static void showShell(QQuickView& view, ChatViewModel& vm) {
        qttest::prepareEngine(*view.engine());
        view.setInitialProperties({{"viewModel", QVariant::fromValue(&vm)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1080, 1000);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/ContentView.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ZORVY_TRY_COMPARE(view.rootObject()->property("screen").toString(), QStringLiteral("shell"));
        QQuickItem* sidebar = nullptr;
        ZORVY_TRY_VERIFY((sidebar = qttest::findItem(view.contentItem(), "sidebarArea")) && sidebar->x() == 0);
        if (auto* overlay = qttest::findItem(view.contentItem(), "loadingOverlay")) overlay->setVisible(false);
    }
    template <class Accept>
    static QQuickItem* firstOfType(QQuickItem* root, const char* type, Accept accept) {
        if (QString::fromLatin1(root->metaObject()->className()).startsWith(type) && accept(root)) return root;
        for (auto* child : root->childItems()) {
            if (auto* found = firstOfType(child, type, accept)) return found;
        }
        return nullptr;
    }
    static QQuickItem* firstOfType(QQuickItem* root, const char* type) {
        return firstOfType(root, type, [](QQuickItem*) { return true; });
    }

    Theme theme_{nullptr};
    WindowActions actions_{nullptr};
    QTemporaryFile file_{QDir::tempPath() + "/Quarterly-XXXXXX.pdf"};
};

}  // namespace zorvy

int main(int argc, char* argv[]) { return zorvy::qttest::screenshotSuiteMain<zorvy::TranscriptScreenshotTests>(argc, argv); }
#include "TranscriptScreenshotTests.moc"
