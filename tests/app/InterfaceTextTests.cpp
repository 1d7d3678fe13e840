// Interface texts in QML and C++: qsTr goes through the one table, a change of language
// re-evaluates every qsTr binding, and every text the program shows has an Uzbek and a
// Russian entry.
#include "app/AppTranslator.h"
#include "app/ChatViewModel.h"
#include "app/ContentViewState.h"
#include "app/UiText.h"
#include "common/PlatformWording.h"
#include "goals/Companion.h"
#include "interface/TranslationTable.h"
#include "interface/UserDefaults.h"
#include "model/ZorvyModels.h"

#include "QtTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtTest>

#include <map>
#include <memory>
#include <set>

namespace zorvy {

class InterfaceTextTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        defaults_ = std::make_unique<UserDefaults>(dir_->filePath("defaults.json").toStdString());
        UserDefaults::setStandard(defaults_.get());
    }
    void cleanup() {
        UserDefaults::setStandard(nullptr);
        defaults_.reset();
    }

    void qmlTextsFollowTheLanguage() {
        QQmlEngine engine;
        AppTranslator translator;
        translator.install(&engine);
        QQmlComponent component(&engine);
        component.setData(R"(import QtQml
QtObject {
    property string cancel: qsTr("Cancel")
    property string loading: qsTr("Loading %@…").replace("%@", "Qwen")
    property string untranslated: qsTr("No entry of the table %@.")
})", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("cancel").toString(), QStringLiteral("Cancel"));

        AppLanguage::setCurrent(AppLanguage::uzbek);
        translator.languageChanged();
        QCOMPARE(object->property("cancel").toString(), QStringLiteral("Bekor qilish"));
        QCOMPARE(object->property("loading").toString(), QStringLiteral("Qwen yuklanmoqda…"));
        QCOMPARE(object->property("untranslated").toString(), QStringLiteral("No entry of the table %@."));

        AppLanguage::setCurrent(AppLanguage::russian);
        translator.languageChanged();
        QCOMPARE(object->property("cancel").toString(), QStringLiteral("Отмена"));
        QCoreApplication::removeTranslator(&translator);
    }

    void cppTextsTakeValuesUnchanged() {
        QCOMPARE(uiTextFormat("Loading %@…", {QStringLiteral("Ёлка 1%")}), QStringLiteral("Loading Ёлка 1%…"));
        AppLanguage::setCurrent(AppLanguage::uzbek);
        QCOMPARE(uiText("Cancel"), QStringLiteral("Bekor qilish"));
        QCOMPARE(uiTextFormat("Loading %@…", {QStringLiteral("Ёлка %@")}), QStringLiteral("Ёлка %@ yuklanmoqda…"));
    }

    // Every key the sources pass to the table: qsTr literals and the literal placeholders
    // of the QML files (DarkField translates its own), the literals of tr, trf, uiText and
    // uiTextFormat (also through platformWording) in app/ and logic/, and the keys built
    // from data: the starters, the tiers' taglines and blurbs, the loading rows' words, the
    // goals coach's lines.
    void everyShownTextHasBothTranslations() {
        const QString root = qttest::sourceDir();
        std::map<std::string, QString> keys;  // key -> where it was found
        const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        auto literals = [&](const QString& run) {
            std::string joined;
            for (auto it = literal.globalMatch(run); it.hasNext();) joined += unescaped(it.next().captured(1));
            return joined;
        };
        auto scan = [&](const QString& folder, const QStringList& filters, const QRegularExpression& call) {
            QDirIterator files(root + QLatin1Char('/') + folder, filters, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(file.readAll());
                for (auto it = call.globalMatch(text); it.hasNext();) {
                    const std::string key = literals(it.next().captured(1));
                    if (!key.empty()) keys.emplace(key, QDir(root).relativeFilePath(path));
                }
            }
        };
        const QString run = QStringLiteral("((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)");
        scan(QStringLiteral("app/qml"), {QStringLiteral("*.qml")}, QRegularExpression(QStringLiteral("\\bqsTr\\(\\s*") + run));
        scan(QStringLiteral("app/qml"), {QStringLiteral("*.qml")},
             QRegularExpression(QStringLiteral("\\bplaceholder\\s*:\\s*") + run));
        // The second literal of a placeholder's choice ("a" : "b").
        scan(QStringLiteral("app/qml"), {QStringLiteral("*.qml")},
             QRegularExpression(QStringLiteral("\\bplaceholder\\s*:[^\\n]*\\?\\s*\"[^\"\\n]*\"\\s*:\\s*") + run));
        const QRegularExpression cppCall(QStringLiteral("\\b(?:trf?|uiText|uiTextFormat)\\(\\s*(?:platformWording\\(\\s*)?") + run);
        scan(QStringLiteral("app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, cppCall);
        scan(QStringLiteral("logic"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, cppCall);
        QVERIFY2(keys.size() > 100, qPrintable(QStringLiteral("the scan finds the sources' keys: %1 under %2").arg(keys.size()).arg(root)));

        ContentViewState view;
        for (const QVariant& starter : view.starters()) {
            const QVariantMap entry = starter.toMap();
            keys.emplace(entry.value(QStringLiteral("title")).toString().toStdString(), QStringLiteral("starters"));
            keys.emplace(entry.value(QStringLiteral("prompt")).toString().toStdString(), QStringLiteral("starters"));
        }
        for (const auto& tier : ZorvyModels::all()) {
            keys.emplace(tier.tagline, QStringLiteral("model tiers"));
            keys.emplace(tier.blurb, QStringLiteral("model tiers"));
        }
        for (const char* word : {"Unloaded", "Unloading", "Loading", "Waiting"})
            keys.emplace(word, QStringLiteral("model loading rows"));
        for (const CompanionEvent event : {CompanionEvent::goalCreated, CompanionEvent::taskCompleted,
                                           CompanionEvent::deadlineSoon, CompanionEvent::overdue,
                                           CompanionEvent::streakMilestone, CompanionEvent::goalCompleted,
                                           CompanionEvent::idleNudge})
            for (const auto& line : BotVoice::lines(event)) keys.emplace(line, QStringLiteral("the coach's lines"));

        std::map<std::string, const TranslationRow*> table;
        for (const auto& row : translationRowsForTesting()) table.emplace(row.english, &row);
        QStringList missing;
        for (const auto& [key, where] : keys) {
            const auto it = table.find(platformWording(key));
            if (it == table.end() || it->second->uz.empty() || it->second->ru.empty())
                missing << where + QStringLiteral(": ") + QString::fromStdString(key);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("\n  no Uzbek or Russian entry:\n  ") +
                                               missing.join(QStringLiteral("\n  "))));
    }

private:
    // A C++ or QML string literal's text: \uXXXX, \n, \" and \\ resolved.
    static std::string unescaped(const QString& body) {
        QString out;
        for (int i = 0; i < body.size(); ++i) {
            if (body[i] != QLatin1Char('\\') || i + 1 == body.size()) {
                out += body[i];
                continue;
            }
            const QChar next = body[++i];
            if (next == QLatin1Char('u') && i + 4 < body.size()) {
                out += QChar(body.mid(i + 1, 4).toUShort(nullptr, 16));
                i += 4;
            } else if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
            } else {
                out += next;
            }
        }
        return out.toStdString();
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<UserDefaults> defaults_;
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::InterfaceTextTests)
#include "InterfaceTextTests.moc"
