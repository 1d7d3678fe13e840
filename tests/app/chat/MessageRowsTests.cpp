// The message row's reasoning block, the work log's connector lines and the file card's
// detail line and buttons, drawn offscreen from fixed data; what the file preview shows of a
// file, and the PDF copies of Office files it shows.
#include "app/chat/FileArtifacts.h"
#include "app/chat/OfficePreviews.h"
#include "app/controls/Theme.h"
#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"

#include "QtTestSupport.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace zorvy {

// Drives one QML scene held in a QQuickView: tests set properties on its root item or click into
// the window, then read texts, heights and visibility back from the items. The scene, its root and
// the theme are made once and shared, so what one test leaves behind, such as work log steps, is
// still there for the next. Two tests leave the scene alone and check preview kinds and Office
// conversions on files in a temporary folder.
class MessageRowsTests : public QObject {
    Q_OBJECT
private slots:
    // The theme is set before the scene loads, so bindings evaluated during loading can already
    // use it. Clicks need a window on screen, hence the wait for exposure. Qt Test runs no test
    // function when this one fails, so the tests can use root_ without a null check.
    void initTestCase() {
        Theme::setShared(&theme_);
        qttest::prepareEngine(*view_.engine());
        view_.setSource(QUrl::fromLocalFile(qttest::sourceDir() + "/tests/app/chat/data/MessageRows.qml"));
        QVERIFY2(view_.status() == QQuickView::Ready, qPrintable(view_.errors().value(0).toString()));
        view_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view_));
        root_ = view_.rootObject();
    }
    // The shared pointer refers to a member of this object and is withdrawn while that member
    // still lives.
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
        // Bindings run inside setProperty, so the new state can be read at once, without waiting.
        QCOMPARE(reasoning->property("expanded").toBool(), false);
        QCOMPARE(chevron(reasoning), QStringLiteral("chevron.right"));

        // A block the user opened while streaming stays open once the answer is there.
        root_->setProperty("assistantText", QString());
        // An invalid QVariant clears any choice made by hand. With the answer empty again the
        // block is open, so the first click below closes it.
        reasoning->setProperty("manuallyToggled", QVariant());
        clickHeader(reasoning);  // open → closed by hand
        QCOMPARE(reasoning->property("expanded").toBool(), false);
        root_->setProperty("assistantText", QStringLiteral("Answer"));
        QCOMPARE(reasoning->property("expanded").toBool(), false);
        // The answer is there now, so without a choice by hand the block would be closed. Opening
        // it here and then changing the text shows that the choice outlasts further answer text.
        clickHeader(reasoning);
        QCOMPARE(reasoning->property("expanded").toBool(), true);
        root_->setProperty("assistantText", QStringLiteral("Answer grows"));
        QCOMPARE(reasoning->property("expanded").toBool(), true);
    }

    void workLogJoinsEveryRowButTheLast() {
        auto* log = child("workLog");
        // QVERIFY expands to a plain return, so the lambda must return void, and a failed call
        // leaves the lambda but not the test.
        auto append = [&](const QString& title, const QString& detail, const QString& state) {
            QVERIFY(QMetaObject::invokeMethod(root_, "addStep", Q_ARG(QString, title), Q_ARG(QString, detail),
                                              Q_ARG(QString, state)));
        };
        append("Reading", "", "running");
        ZORVY_TRY_COMPARE(log->property("count").toInt(), 1);
        QCOMPARE(visibleConnectors(log), 0);
        auto* only = qttest::findItem(log, "workLogRow0");
        QVERIFY(only);
        // A row's height is its text column plus, when another row follows, a gap for the
        // connector.
        QCOMPARE(only->height(), textColumnHeight(only));  // no space under the only row

        append("Writing", "line 1", "completed");
        append("Sending", "", "failed");
        ZORVY_TRY_COMPARE(log->property("count").toInt(), 3);
        // Three rows have two gaps between them, so two lines show.
        QCOMPARE(visibleConnectors(log), 2);
        auto* first = qttest::findItem(log, "workLogRow0");
        // Row 0 had no gap while it was alone; with a successor it grows by 12.
        QCOMPARE(first->height(), textColumnHeight(first) + 12);
        auto* last = qttest::findItem(log, "workLogRow2");
        QCOMPARE(last->height(), textColumnHeight(last));
    }

    // The header tells whether the work goes on, ended, or ended with a step not finished;
    // a long detail (a command's output) folds to three lines and opens with a click.
    void workLogHeaderFollowsTheWorkAndLongDetailsOpen() {
        auto* log = child("workLog");
        // The scene still holds the three steps of the previous test. Without clearing them, the
        // counts of 1 and 2 awaited below would not come true.
        QVERIFY(QMetaObject::invokeMethod(root_->property("steps").value<QObject*>(), "clear"));
        auto append = [&](const QString& title, const QString& detail, const QString& state) {
            QVERIFY(QMetaObject::invokeMethod(root_, "addStep", Q_ARG(QString, title), Q_ARG(QString, detail),
                                              Q_ARG(QString, state)));
        };
        auto* header = qttest::findItem(log, "workLogHeader");
        QVERIFY(header);
        // The detail has eight lines, the exit code, the command and six numbers, so folding to
        // three hides some of them.
        append("Running a terminal step", "Exit code 0\n$ seq 6\n1\n2\n3\n4\n5\n6", "completed");
        ZORVY_TRY_COMPARE(log->property("count").toInt(), 1);
        // The one step is completed, yet the header says Working: it follows the log's working
        // property, not the state of the steps.
        QCOMPARE(header->property("text").toString(), QStringLiteral("Working"));
        log->setProperty("working", false);
        QCOMPARE(header->property("text").toString(), QStringLiteral("Done"));
        append("Writing note.txt", "Canceled by user", "failed");
        ZORVY_TRY_COMPARE(log->property("count").toInt(), 2);
        // With working still false, a single failed step is enough to replace Done, though the
        // other step completed.
        QCOMPARE(header->property("text").toString(), QStringLiteral("Some steps did not finish"));

        auto* detail = qttest::findItem(qttest::findItem(log, "workLogRow0"), "workLogDetail");
        QVERIFY(detail);
        // Kept for the end of the test, where closing must bring back exactly this height.
        // implicitHeight is the height of the opened detail.
        const qreal folded = detail->height();
        QVERIFY(folded < detail->implicitHeight());
        // The click goes to the middle of the folded part, since the hidden lines take no room.
        // Scene coordinates are also the view's window coordinates, which mouseClick expects.
        const QPointF centre = detail->mapToScene(QPointF(detail->width() / 2, folded / 2));
        QTest::mouseClick(&view_, Qt::LeftButton, {}, centre.toPoint());
        ZORVY_TRY_COMPARE(detail->height(), detail->implicitHeight());
        // The text opened the detail; the chevron closes it again. This local hides the static
        // helper of the same name.
        auto* chevron = qttest::findItem(qttest::findItem(log, "workLogRow0"), "workLogDetailChevron");
        QVERIFY(chevron && chevron->isVisible());
        QTest::mouseClick(&view_, Qt::LeftButton, {},
                          chevron->mapToScene(QPointF(chevron->width() / 2, chevron->height() / 2)).toPoint());
        ZORVY_TRY_COMPARE(detail->height(), folded);
        // Later tests share the log, so it gets its working state back.
        log->setProperty("working", true);
    }

    // Office files preview as their PDF copy; text, CSV and pictures keep their own preview.
    void previewKindOfEachFile() {
        QTemporaryDir dir;
        // The length is given because the bytes contain zeros: without it QByteArray would stop at
        // the first one and keep 5 bytes instead of 10.
        const QByteArray zipped("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10);
        // The same bytes give office under .docx and none under .bin, so the ending decides there.
        // Upper-case endings count too, as budget.XLSX and phone.HEIC show.
        const struct {
            const char* name;
            QByteArray bytes;
            const char* kind;
        } cases[] = {
            {"report.docx", zipped, "office"},  {"budget.XLSX", zipped, "office"}, {"deck.pptx", zipped, "office"},
            {"old.doc", zipped, "office"},      {"notes.odt", zipped, "office"},   {"sheet.ods", zipped, "office"},
            {"notes.txt", "plain words", "text"}, {"table.csv", "a,b\n1,2", "text"}, {"table.tsv", "a\tb", "text"},
            {"photo.webp", "RIFF", "image"},    {"phone.HEIC", "ftypheic", "image"}, {"paper.pdf", "%PDF-1.4", "pdf"},
            {"blob.bin", zipped, "none"},
        };
        for (const auto& c : cases) {
            const QString path = dir.filePath(QString::fromLatin1(c.name));
            write(path, c.bytes);
            QCOMPARE(FileArtifacts().preview(path).value("kind").toString(), QString::fromLatin1(c.kind));
            // Both classes must agree on what an Office file is. Wrapping kind in a QByteArray
            // compares the characters; two plain char pointers would compare addresses.
            QCOMPARE(OfficePreviews::converts(path), QByteArray(c.kind) == "office");
        }
    }

    // Each Office file is converted once, off the interface thread; a changed file again; a
    // failed conversion says why; a missing file says so.
    void officePreviewsConvertOnceAndSayWhyTheyFail() {
        QTemporaryDir dir;
        // Atomic, because the converter below writes these on another thread while the test reads
        // them. They are declared before previews, whose converter refers to them, and so outlive
        // it.
        std::atomic<int> conversions{0};
        std::atomic<bool> onInterfaceThread{false};
        QThread* interface = QThread::currentThread();
        // The converter counts its calls, notes the thread and writes a small file at the
        // destination. For broken.docx it throws, and the exception's text must arrive unchanged
        // in the failed signal.
        OfficePreviews previews([&](const std::filesystem::path& source, const std::filesystem::path& destination) {
            ++conversions;
            if (QThread::currentThread() == interface) onInterfaceThread = true;
            if (source.filename() == "broken.docx") throw std::runtime_error("The Office converter created an empty .pdf file.");
            std::ofstream(destination) << "%PDF-1.4 copy of " << source.filename().string();
        });
        // In both signals argument 0 is the requested path; argument 1 is the copy's URL for ready
        // and the message for failed.
        QSignalSpy ready(&previews, &OfficePreviews::ready);
        QSignalSpy failed(&previews, &OfficePreviews::failed);
        const QString report = dir.filePath("report.docx");
        write(report, "first");

        previews.request(report);
        previews.request(report);  // joins the running conversion
        // The wait runs the event loop, which delivers a result coming from another thread. The
        // two requests above share one signal.
        ZORVY_TRY_COMPARE(ready.count(), 1);
        const QUrl copy = ready.at(0).at(1).toUrl();
        QCOMPARE(ready.at(0).at(0).toString(), report);
        QVERIFY(QFileInfo(copy.toLocalFile()).isFile());
        previews.request(report);  // the copy made before
        ZORVY_TRY_COMPARE(ready.count(), 2);
        QCOMPARE(ready.at(1).at(1).toUrl(), copy);
        QCOMPARE(conversions.load(), 1);
        QVERIFY(!onInterfaceThread.load());

        // The new content has 14 bytes against 5, so the file differs in size as well as in time.
        write(report, "second, longer");  // another file now: converted again
        previews.request(report);
        ZORVY_TRY_COMPARE(ready.count(), 3);
        QCOMPARE(conversions.load(), 2);

        const QString broken = dir.filePath("broken.docx");
        write(broken, "x");
        previews.request(broken);
        ZORVY_TRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), broken);
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("The Office converter created an empty .pdf file."));

        // This file was never written. The request fails before the converter is called, which the
        // count of conversions below confirms.
        previews.request(dir.filePath("gone.docx"));
        ZORVY_TRY_COMPARE(failed.count(), 2);
        QCOMPARE(failed.at(1).at(1).toString(), QStringLiteral("That file is no longer available."));
        // Two conversions for the two contents of the report and one for broken.docx.
        QCOMPARE(conversions.load(), 3);
        // Four requests for the report gave three signals, because the first two were joined.
        QCOMPARE(ready.count(), 3);
    }

    void fileCardIconsAndDetail() {
        struct Case {
            const char* name;
            const char* icon;
        };
        // The icon comes from the path alone; the test creates none of these files. Case does not
        // matter, and only the last ending counts: archive.tar.gz gets the general doc.text, as do
        // a name without an ending and a path ending in a slash.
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
        // Opening for writing creates the file with zero bytes; the temporary QFile closes it at
        // the end of the statement.
        QFile(empty).open(QIODevice::WriteOnly);
        const QString makefile = dir.filePath("Makefile");
        {
            // The block closes the file, so all 2048 bytes are on disk before the card reads the
            // size.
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
        // The detail is the ending in capitals, a dot and the size. Makefile has no ending, so the
        // size stands alone. A missing file gets a message instead, and its three buttons are
        // disabled.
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
        // The icon still follows the ending when the file is missing.
        QCOMPARE(card->findChild<QQuickItem*>("fileIcon")->property("name").toString(), QStringLiteral("doc.fill"));

        // The size reads in the interface language.
        const QString note = dir.filePath("note.txt");
        {
            QFile f(note);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(43, 'x'));
        }
        // Points the process-wide defaults at a file in the temporary folder while the language
        // changes.
        UserDefaults defaults(dir.filePath("defaults.json").toStdString());
        UserDefaults::setStandard(&defaults);
        // Russian picks the noun's form by the number: 43 ends in 3 and takes a different form
        // than 40 would. Uzbek keeps one form.
        for (const auto& [language, detail] : {std::pair{AppLanguage::russian, QStringLiteral("TXT \u00B7 43 \u0431\u0430\u0439\u0442\u0430")},
                                               std::pair{AppLanguage::uzbek, QStringLiteral("TXT \u00B7 43 bayt")}}) {
            AppLanguage::setCurrent(language);
            // In the second round the path is already note, and setting an equal value triggers no
            // binding. Emptying it first makes the card work out its detail again in the new
            // language.
            root_->setProperty("cardPath", QString());
            root_->setProperty("cardPath", note);
            QCOMPARE(card->findChild<QQuickItem*>("fileDetail")->property("text").toString(), detail);
        }
        // defaults is a local of this test, so the pointer to it is withdrawn before it is
        // destroyed.
        UserDefaults::setStandard(nullptr);
    }

private:
    // qFatal ends the whole run when the name is not found, so callers use the result without a
    // null check.
    QQuickItem* child(const char* name) {
        auto* item = root_->findChild<QQuickItem*>(name);
        if (!item) qFatal("no item %s", name);
        return item;
    }
    // QML gives a component's class a generated suffix after its name, so the start of the class
    // name is compared. Returns the first match in the object tree, or null.
    static QQuickItem* findByType(QQuickItem* under, const char* type) {
        for (auto* item : under->findChildren<QQuickItem*>()) {
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(type)) return item;
        }
        return nullptr;
    }
    static QString chevron(QQuickItem* reasoning) {
        return reasoning->findChild<QQuickItem*>("reasoningChevron")->property("name").toString();
    }
    // Clicks the centre of the header, mapped to window coordinates, so the block's own mouse
    // handling is tested and not just its properties.
    void clickHeader(QQuickItem* reasoning) {
        auto* header = reasoning->findChild<QQuickItem*>("reasoningHeader");
        const QPointF at = header->mapToScene({header->width() / 2, header->height() / 2});
        QTest::mouseClick(&view_, Qt::LeftButton, {}, at.toPoint());
    }
    // A connector item may exist but be hidden, so visible ones are counted, not those found.
    static int visibleConnectors(QQuickItem* log) {
        int n = 0;
        for (auto* item : qttest::findItems(log, "connector")) n += item->isVisible() ? 1 : 0;
        return n;
    }
    // Takes the text column to be the child that starts to the right of x = 20. With several such
    // children the last one wins; with none the result is 0.
    static qreal textColumnHeight(QQuickItem* row) {
        qreal h = 0;
        for (auto* item : row->childItems()) {
            if (item->x() > 20) h = item->implicitHeight();
        }
        return h;
    }

public:
    // Truncate replaces earlier content, and the file is closed on return, so a reader sees the
    // full bytes. It is no slot, so Qt Test does not run it as a test.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private:
    // Declared before view_, so it is destroyed after the view and the items in it.
    Theme theme_{nullptr};
    QQuickView view_;
    // Owned by view_ and null until initTestCase has loaded the scene.
    QQuickItem* root_ = nullptr;
};

}  // namespace zorvy

// Creates the application object before the test object, which its QQuickView member needs.
QTEST_MAIN(zorvy::MessageRowsTests)
#include "MessageRowsTests.moc"
