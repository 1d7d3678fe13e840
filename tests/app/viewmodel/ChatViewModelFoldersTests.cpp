// Work folders, attached images, saving and revealing a turn's files, installing the
// application and launch at login, on the real runtime and app.db with scripted panels.
#include "app/desktop/LaunchAtLogin.h"
#include "app/viewmodel/ChatViewModel.h"
#include "files/FileBackupStore.h"

#include "ChatViewModelFixture.h"
#include "support/TestSupport.h"

#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using qttest::ChatViewModelFixture;

QString qt(const fs::path& path) { return QString::fromStdString(path.string()); }

using testing::readFile;
using testing::writeFile;

}  // namespace

// A started view model whose placeholder account is loaded, over folders of the test:
// root()/work/<name>. (Outside the anonymous namespace: the test slots' lambdas capture it.)
struct FolderFixture : ChatViewModelFixture {
    ChatViewModel& vm;
    FolderFixture() : vm(start()) {
        QVERIFY2(waitForStartUp(), "the start-up did not finish");
        QVERIFY(spinUntil([this] { return vm.activeWorkFolder().has_value(); }));
    }
    fs::path folder(const std::string& name) {
        const fs::path path = root() / "work" / name;
        fs::create_directories(path);
        return path;
    }
    // Grants `path` through the folder panel and waits for the outcome.
    bool choose(const fs::path& path) {
        vm.setStatus(QString());
        panels->folderAnswers.push_back(qt(path));
        vm.chooseWorkFolder();
        return spinUntil([this] { return !vm.status().isEmpty(); });
    }
    QString active() { return vm.activeWorkFolder().value_or(QString()); }
};

class ChatViewModelFoldersTests : public QObject {
    Q_OBJECT

private slots:
    void grantsRevokesAndRepairsTheActiveFolder() {
        FolderFixture f;
        auto& vm = f.vm;
        QVERIFY(vm.grantedFolders().isEmpty());
        QCOMPARE(f.active(), vm.managedFilesFolder());

        const fs::path reports = f.folder("Reports");
        const fs::path drafts = f.folder("Drafts");
        QVERIFY(f.choose(reports));
        QCOMPARE(vm.status(), QStringLiteral("Work folder allowed"));
        QCOMPARE(f.active(), qt(reports));
        QVERIFY(f.choose(drafts));
        QCOMPARE(vm.grantedFolders(), (QStringList{qt(reports), qt(drafts)}));
        QCOMPARE(f.active(), qt(drafts));

        // A folder gone since the panel closed is refused and changes nothing.
        QVERIFY(f.choose(f.root() / "work/Gone"));
        QCOMPARE(vm.status(), QStringLiteral("The selected work folder no longer exists"));
        QCOMPARE(f.active(), qt(drafts));
        QCOMPARE(vm.grantedFolders().size(), 2);
        // A cancelled panel is silent.
        vm.setStatus(QString());
        vm.chooseWorkFolder();
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QVERIFY(vm.status().isEmpty());

        // Revoking another folder leaves the active one; revoking the active one falls back.
        vm.revokeWorkFolder(qt(reports));
        QVERIFY(f.spinUntil([&] { return vm.grantedFolders() == QStringList{qt(drafts)}; }));
        QCOMPARE(f.active(), qt(drafts));
        vm.revokeWorkFolder(qt(drafts));
        QVERIFY(f.spinUntil([&] { return vm.grantedFolders().isEmpty(); }));
        QCOMPARE(f.active(), vm.managedFilesFolder());
    }

    // A grant withdrawn elsewhere (not through this view model) leaves the active folder at
    // the next refresh of the grants, here the one after revoking another folder: the turn's
    // workspace is never a folder no longer granted.
    void aFolderNoLongerGrantedStopsBeingActive() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path reports = f.folder("Reports");
        const fs::path drafts = f.folder("Drafts");
        QVERIFY(f.choose(reports));
        QVERIFY(f.choose(drafts));
        QCOMPARE(f.active(), qt(drafts));
        vm.runtime().revokeFolder(drafts.string()).get();
        vm.revokeWorkFolder(qt(reports));
        QVERIFY(f.spinUntil([&] { return vm.grantedFolders().isEmpty(); }));
        QCOMPARE(f.active(), vm.managedFilesFolder());
    }

    // The grant is stored with links resolved; the active folder must be that same text, or
    // the next repair drops it for the managed folder.
    void aFolderChosenThroughALinkStaysActive() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path real = f.folder("Real Projects");
        const fs::path link = f.root() / "work/Projects link";
        fs::create_directory_symlink(real, link);
        QVERIFY(f.choose(link / "."));
        QCOMPARE(vm.status(), QStringLiteral("Work folder allowed"));
        QCOMPARE(vm.grantedFolders(), QStringList{qt(real)});
        QCOMPARE(f.active(), qt(real));

        // The next repair (after revoking something else) keeps it.
        const fs::path other = f.folder("Other");
        QVERIFY(f.choose(other));
        vm.selectWorkFolder(qt(real));
        QCOMPARE(f.active(), qt(real));
        vm.revokeWorkFolder(qt(other));
        QVERIFY(f.spinUntil([&] { return vm.grantedFolders().size() == 1; }));
        QCOMPARE(f.active(), qt(real));
    }

    // The active folder becomes the turn's workspace, whose names and small files enter the
    // prompt: only the managed folder and granted folders may be selected.
    void selectTakesOnlyTheManagedOrAGrantedFolder() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path granted = f.folder("Granted");
        const fs::path secret = f.folder("Not granted");
        fs::create_directory_symlink(granted, f.root() / "work/Granted link");
        QVERIFY(f.choose(granted));

        vm.setStatus(QStringLiteral("unchanged"));
        for (const QString& refused : {qt(secret), QStringLiteral("/"), QString(), qt(f.home()),
                                       qt(f.root() / "work/Granted link"), qt(granted) + "/"}) {
            vm.selectWorkFolder(refused);
            QCOMPARE(f.active(), qt(granted));
            QCOMPARE(vm.status(), QStringLiteral("unchanged"));
        }
        vm.selectWorkFolder(vm.managedFilesFolder());
        QCOMPARE(f.active(), vm.managedFilesFolder());
        QCOMPARE(vm.status(), QStringLiteral("Working in %1.").arg(QFileInfo(vm.managedFilesFolder()).fileName()));
        vm.selectWorkFolder(qt(granted));
        QCOMPARE(f.active(), qt(granted));
        QCOMPARE(vm.status(), QStringLiteral("Working in Granted."));
    }

    void imagesKeepTheFirstThreeAndRemovalKeepsTheOrder() {
        FolderFixture f;
        auto& vm = f.vm;
        const QStringList five{"/p/1.png", "/p/2.jpg", "/p/3.webp", "/p/4.gif", "/p/5.heic"};
        f.panels->imageAnswers = {five, {"/p/6.png", "/p/7.png"}, {}, {"/p/a.png", "/p/b.png", "/p/a.png"}};
        vm.chooseImages();
        QVERIFY(f.spinUntil([&] { return !vm.selectedImages().isEmpty(); }));
        QCOMPARE(vm.selectedImages(), five.mid(0, 3));
        QCOMPARE(vm.selectedImagesModel()->count(), 3);

        vm.chooseImages();  // replaces, does not add
        QVERIFY(f.spinUntil([&] { return vm.selectedImages().size() == 2; }));
        QCOMPARE(vm.selectedImages(), (QStringList{"/p/6.png", "/p/7.png"}));
        vm.chooseImages();  // cancelled: kept
        QVERIFY(f.spinUntil([&] { return f.panels->imageAnswers.size() == 1; }));
        QTest::qWait(20);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(vm.selectedImages(), (QStringList{"/p/6.png", "/p/7.png"}));

        vm.chooseImages();
        QVERIFY(f.spinUntil([&] { return vm.selectedImages().size() == 3; }));
        vm.removeSelectedImage("/p/a.png");  // every entry of it
        QCOMPARE(vm.selectedImages(), QStringList{"/p/b.png"});
        vm.setSelectedImages({"/p/1.png", "/p/2.png", "/p/3.png"});
        vm.removeSelectedImage("/p/2.png");
        QCOMPARE(vm.selectedImages(), (QStringList{"/p/1.png", "/p/3.png"}));
        vm.removeSelectedImage("/p/none.png");
        QCOMPARE(vm.selectedImages(), (QStringList{"/p/1.png", "/p/3.png"}));
    }

    void aVanishedFileIsNeitherRevealedNorSaved() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path file = fs::path(vm.managedFilesFolder().toStdString()) / "Summary.docx";
        writeFile(file, "x");
        vm.revealFile(qt(file.parent_path() / "." / file.filename()));
        QCOMPARE(f.browser->revealed(), std::vector<QString>{qt(file)});

        fs::remove(file);
        vm.revealFile(qt(file));
        QCOMPARE(vm.status(), QStringLiteral("That file is no longer available."));
        vm.setStatus(QString());
        vm.saveFileAs(qt(file));
        QCOMPARE(vm.status(), QStringLiteral("That file is no longer available."));
        QCOMPARE(f.browser->revealed().size(), std::size_t(1));
        QVERIFY(f.panels->saveRequests.empty());
    }

    void savingOntoTheFileItselfCopiesNothing() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path folder = f.folder("Out");
        fs::create_directory_symlink(folder, f.root() / "work/Out link");
        const fs::path file = folder / "notes.md";
        writeFile(file, "keep me");
        // The same path, and the same file through a linked folder.
        f.panels->saveAnswers = {qt(file), qt(f.root() / "work/Out link/notes.md")};
        for (int i = 0; i < 2; ++i) {
            vm.setStatus(QString());
            vm.saveFileAs(qt(file));
            QVERIFY(f.spinUntil([&] { return !vm.status().isEmpty(); }));
            QCOMPARE(vm.status(), QStringLiteral("The file is already saved there."));
            QCOMPARE(readFile(file), std::string("keep me"));
        }
        QCOMPARE(files::FileBackupStore(f.env).summary(vm.account()->id).committed, 0);
    }

    // The copy replaces the existing file as one journalled change, which the file history
    // takes back.
    void anOverwrittenCopyIsRestoredByUndo() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path out = f.folder("Exports");
        QVERIFY(f.choose(out));  // the undo may only restore inside allowed folders
        const fs::path source = fs::path(vm.managedFilesFolder().toStdString()) / "report.txt";
        writeFile(source, "new report");
        writeFile(out / "report.txt", "old report");

        f.panels->saveAnswers = {qt(out / "report.txt")};
        vm.setStatus(QString());
        vm.saveFileAs(qt(source));
        QVERIFY(f.spinUntil([&] { return vm.status().startsWith("Saved"); }));
        QCOMPARE(vm.status(), QStringLiteral("Saved report.txt."));
        QCOMPARE(readFile(out / "report.txt"), std::string("new report"));
        QCOMPARE(f.browser->revealed().back(), qt(out / "report.txt"));
        QCOMPARE(f.panels->saveRequests.size(), std::size_t(1));
        QCOMPARE(f.panels->saveRequests[0].proposedFileName, QStringLiteral("report.txt"));
        QCOMPARE(f.panels->saveRequests[0].nameFilters, QStringList{"TXT (*.txt)"});

        vm.refreshFileHistory();
        QVERIFY(f.spinUntil([&] { return vm.fileBackupSummary().has_value(); }));
        QCOMPARE(vm.fileBackupSummary()->committed, 1);
        vm.undoLatestFileChange();
        QVERIFY(f.spinUntil([&] { return vm.fileBackupSummary()->undone == 1; }));
        QVERIFY2(vm.fileHistoryStatus().startsWith("Undid save_artifact_as"), qPrintable(vm.fileHistoryStatus()));
        QCOMPARE(readFile(out / "report.txt"), std::string("old report"));
        QCOMPARE(readFile(source), std::string("new report"));
    }

    // A change left half-done in a folder whose grant was since withdrawn is not put back by
    // the crash recovery a journalled save or export runs first; once the folder is granted
    // again, it is.
    void aSaveOrExportRecoversNoChangeInAFolderNoLongerGranted() {
        struct Case {
            const char* name;
            bool exporting;
        };
        const Case cases[] = {{"save as", false}, {"account export", true}};
        for (const auto& c : cases) {
            FolderFixture f;
            auto& vm = f.vm;
            const std::int64_t user = vm.account()->id;
            const fs::path shared = f.folder("Shared");
            const fs::path out = f.folder("Out");
            const fs::path note = shared / "note.txt";
            const fs::path source = fs::path(vm.managedFilesFolder().toStdString()) / "report.txt";
            writeFile(source, "report");
            writeFile(note, "old");
            files::FileBackupStore journal(f.env);
            journal.perform(user, "write", {note}, [&] { writeFile(note, "new"); });
            // As a stop during the change would have left it: the record still prepared.
            files::Record interrupted = journal.allRecords(user).at(0);
            interrupted.status = files::RecordStatus::prepared;
            journal.withExclusiveLock(user, [&] { journal.writeRecord(interrupted); });
            auto prepared = [&] {
                int n = 0;
                for (const auto& record : journal.allRecords(user)) n += record.status == files::RecordStatus::prepared;
                return n;
            };
            // Saves into Out, granted or not, once with Shared withdrawn, once with it granted.
            auto save = [&] {
                f.panels->saveAnswers = {qt(out / (c.exporting ? "export.json" : "report.txt"))};
                vm.setStatus(QString());
                vm.setAuthMessage(QString());
                if (c.exporting) {
                    vm.exportAccount();
                    return f.spinUntil([&] { return !vm.authMessage().isEmpty(); });
                }
                vm.saveFileAs(qt(source));
                return f.spinUntil([&] { return vm.status().startsWith("Saved"); });
            };
            QVERIFY(f.choose(shared));
            vm.revokeWorkFolder(qt(shared));
            QVERIFY(f.spinUntil([&] { return vm.grantedFolders().isEmpty(); }));
            QVERIFY2(save(), c.name);
            QVERIFY2(readFile(note) == "new", c.name);
            QVERIFY2(prepared() == 1, c.name);

            QVERIFY(f.choose(shared));
            QVERIFY2(save(), c.name);
            QVERIFY2(readFile(note) == "old", c.name);
            QVERIFY2(prepared() == 0, c.name);
        }
    }

    void aFailedCopyLeavesNothingBehind() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path source = fs::path(vm.managedFilesFolder().toStdString()) / "plan.txt";
        writeFile(source, "plan");
        const fs::path destination = f.root() / "work/missing folder/plan.txt";
        f.panels->saveAnswers = {qt(destination)};
        vm.setStatus(QString());
        vm.saveFileAs(qt(source));
        QVERIFY(f.spinUntil([&] { return !vm.status().isEmpty(); }));
        QVERIFY2(!vm.status().startsWith("Saved"), qPrintable(vm.status()));
        // Said as a sentence naming the place, not the file system's own text.
        QCOMPARE(vm.status(), QStringLiteral("The folder %1 does not exist.").arg(qt(destination.parent_path())));
        QVERIFY(!fs::exists(destination));
        QVERIFY(f.browser->revealed().empty());
        const auto summary = files::FileBackupStore(f.env).summary(vm.account()->id);
        QCOMPARE(summary.committed, 0);
        QCOMPARE(summary.rolledBack, 1);
    }

    // A turn's file change may hold the journal for a long time: the copy waits for it off
    // the interface thread.
    void theWindowKeepsServingWhileTheJournalIsBusy() {
        FolderFixture f;
        auto& vm = f.vm;
        const fs::path source = fs::path(vm.managedFilesFolder().toStdString()) / "big.bin";
        writeFile(source, std::string(1 << 16, 'x'));
        const fs::path destination = f.folder("Copies") / "big.bin";

        std::promise<void> locked, release;
        std::thread holder([&] {
            files::FileBackupStore(f.env).withExclusiveLock(vm.account()->id, [&] {
                locked.set_value();
                release.get_future().wait();
            });
        });
        locked.get_future().wait();
        f.panels->saveAnswers = {qt(destination)};
        vm.setStatus(QString());
        vm.saveFileAs(qt(source));
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        // 300 ms and more of the interface thread's own time pass while the save waits.
        ZORVY_TRY_VERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
        QVERIFY(vm.status().isEmpty());
        QVERIFY(!fs::exists(destination));
        release.set_value();
        holder.join();
        QVERIFY(f.spinUntil([&] { return vm.status() == QStringLiteral("Saved big.bin."); }));
        QCOMPARE(fs::file_size(destination), std::uintmax_t(1 << 16));
    }

    void installCopiesTheBundleIntoTheHomeApplications() {
        ChatViewModelFixture f;
        const fs::path bundle = f.root() / "build/Zorvy AI.app";
        writeFile(bundle / "Contents/Info.plist", "<plist/>");
        writeFile(bundle / "Contents/Linux/ZorvyAI", "program v2");
        fs::create_symlink("ZorvyAI", bundle / "Contents/Linux/zorvy");
        const fs::path installed = f.home() / "Applications/Zorvy AI.app";
        writeFile(installed / "Contents/Linux/ZorvyAI", "program v1");
        writeFile(installed / "Contents/stale.txt", "from v1");
        f.applicationExecutable = qt(bundle / "Contents/Linux/ZorvyAI");
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());

        vm.installApplication();
        QVERIFY(f.spinUntil([&] { return !vm.applicationInstallStatus().isEmpty(); }));
        QCOMPARE(vm.applicationInstallStatus(), QStringLiteral("Installed in ~/Applications."));
        QCOMPARE(readFile(installed / "Contents/Linux/ZorvyAI"), std::string("program v2"));
        QCOMPARE(readFile(installed / "Contents/Info.plist"), std::string("<plist/>"));
        QVERIFY(!fs::exists(installed / "Contents/stale.txt"));
        QCOMPARE(fs::read_symlink(installed / "Contents/Linux/zorvy"), fs::path("ZorvyAI"));
        QCOMPARE(f.browser->revealed(), std::vector<QString>{qt(installed)});
        QCOMPARE(files::FileBackupStore(f.env).summary(vm.account()->id).committed, 1);
        QVERIFY(vm.status() != QStringLiteral("Installed in ~/Applications."));

        // Running from the installed copy, by its path or through a link to it: nothing to
        // copy (removing the destination would remove the running bundle), the same message.
        fs::create_directory_symlink(installed, f.root() / "build/Linked.app");
        for (const fs::path& program : {installed / "Contents/Linux/ZorvyAI", f.root() / "build/Linked.app/Contents/Linux/ZorvyAI"}) {
            f.applicationExecutable = qt(program);
            auto& again = f.start();
            QVERIFY(f.waitForStartUp());
            again.installApplication();
            QCOMPARE(again.applicationInstallStatus(), QStringLiteral("Installed in ~/Applications."));
            QCOMPARE(files::FileBackupStore(f.env).summary(again.account()->id).committed, 1);
            QCOMPARE(readFile(installed / "Contents/Linux/ZorvyAI"), std::string("program v2"));
        }
    }

    void installRefusesWithoutABundleOrFromApplications_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("message");
        QTest::newRow("development build") << QCoreApplication::applicationFilePath()
                                           << "This copy is not an installable app. Make one with scripts/bundle --install, which also installs it.";
        QTest::newRow("not the bundle's program folder") << "/opt/Zorvy AI.app/Contents/ZorvyAI"
                                                         << "This copy is not an installable app. Make one with scripts/bundle --install, which also installs it.";
        QTest::newRow("the system's applications folder") << "/opt/Zorvy AI.app/Contents/Linux/ZorvyAI"
                                                          << "Already installed in Applications.";
        QTest::newRow("the system's applications folder, spelled loosely")
            << "/opt/./Other.app/Contents/Linux/ZorvyAI" << "Already installed in Applications.";
    }
    void installRefusesWithoutABundleOrFromApplications() {
        QFETCH(QString, executable);
        QFETCH(QString, message);
        ChatViewModelFixture f;
        f.applicationExecutable = executable;
        auto& vm = f.start();
        vm.installApplication();
        QCOMPARE(vm.applicationInstallStatus(), message);
        QVERIFY(!fs::exists(f.home() / "Applications"));
    }

    void installReportsAnApplicationsFolderItCannotMake() {
        ChatViewModelFixture f;
        writeFile(f.root() / "build/Zorvy AI.app/Contents/Linux/ZorvyAI", "program");
        writeFile(f.home() / "Applications", "a file in the folder's place");
        f.applicationExecutable = qt(f.root() / "build/Zorvy AI.app/Contents/Linux/ZorvyAI");
        auto& vm = f.start();
        vm.installApplication();
        QVERIFY(!vm.applicationInstallStatus().isEmpty());
        QVERIFY(!vm.applicationInstallStatus().startsWith("Installed"));
        QVERIFY(f.browser->revealed().empty());
    }

    void launchAtLoginFollowsTheAutostartEntry() {
        ChatViewModelFixture f;
        const fs::path entry = f.root() / "config/autostart/ai.zorvy.mac.desktop";
        writeFile(entry, "[Desktop Entry]\nExec=/old\nHidden=true\n");
        f.applicationExecutable = qt(f.home() / "Applications/Zorvy AI.app/Contents/Linux/ZorvyAI");
        auto& vm = f.start();
        QVERIFY(!vm.launchAtLogin());  // hidden by the desktop's settings

        vm.setLaunchAtLogin(true);
        QVERIFY(vm.launchAtLogin());
        QCOMPARE(vm.applicationInstallStatus(), QStringLiteral("Launch at Login enabled."));
        QVERIFY(readFile(entry).find("Exec=\"" + (f.home() / "Applications/Zorvy AI.app/Contents/Linux/ZorvyAI").string() +
                                     "\"\n") != std::string::npos);
        f.restart();
        QVERIFY(f.vm().launchAtLogin());  // read at start-up

        f.vm().setLaunchAtLogin(false);
        QVERIFY(!f.vm().launchAtLogin());
        QCOMPARE(f.vm().applicationInstallStatus(), QStringLiteral("Launch at Login disabled."));
        QVERIFY(!fs::exists(entry));
    }

    // A refused change reports the error and the switch shows what was read back.
    void aRefusedLaunchAtLoginChangeShowsTheStateReadBack() {
        ChatViewModelFixture f;
        const fs::path autostart = f.root() / "config/autostart";
        writeFile(autostart, "a file in the folder's place");
        auto& vm = f.start();
        vm.setLaunchAtLogin(true);
        QVERIFY(!vm.launchAtLogin());
        QVERIFY(vm.applicationInstallStatus().startsWith("Could not add Zorvy AI to the programs started at login"));

        // A read-only autostart folder refuses removing the entry (root is never refused).
        fs::remove(autostart);
        vm.setLaunchAtLogin(true);
        QVERIFY(vm.launchAtLogin());
        if (::geteuid() == 0) QSKIP("root writes into read-only folders");
        fs::permissions(autostart, fs::perms::owner_read | fs::perms::owner_exec);
        vm.setLaunchAtLogin(false);
        fs::permissions(autostart, fs::perms::owner_all);
        QVERIFY(vm.launchAtLogin());
        QVERIFY(vm.applicationInstallStatus().startsWith("Could not remove Zorvy AI from the programs started at login"));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelFoldersTests)
#include "ChatViewModelFoldersTests.moc"
