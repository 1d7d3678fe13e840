// Interface texts in QML and C++: qsTr goes through the one table, a change of language
// re-evaluates every qsTr binding, and every text the program shows has an Uzbek and a
// Russian entry.
#include "app/desktop/UiText.h"
#include "app/shell/AppTranslator.h"
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/ContentViewState.h"
#include "agent/ActionApprovals.h"
#include "common/PlatformWording.h"
#include "files/ManagedFileLibrary.h"
#include "goals/Companion.h"
#include "interface/TranslationTable.h"
#include "interface/UserDefaults.h"
#include "model/LocalModelService.h"
#include "model/ZorvyModels.h"
#include "telegram/TelegramCapabilities.h"

#include "QtTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
    // goals coach's lines. Texts that reach the table through a variable are found too: the
    // literals marked with uiKey (errors and statuses shown where they arrive), the literals
    // given to a property that its component passes to qsTr (SettingsCard's title,
    // SettingsRow's subtitle…), and what the agent runtime sends the screen whether marked or
    // not: its status events (a literal or a named constant) and the errors it throws, and
    // the errors of the local model service, its installer and downloads, the document
    // engine and the library loader. The approval card's captions of the editable arguments
    // are keys too.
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
        scan(QStringLiteral("app"), {QStringLiteral("*.qml")}, QRegularExpression(QStringLiteral("\\bqsTr\\(\\s*") + run));
        scan(QStringLiteral("app"), {QStringLiteral("*.qml")},
             QRegularExpression(QStringLiteral("\\bplaceholder\\s*:\\s*") + run));
        // The second literal of a placeholder's choice ("a" : "b").
        scan(QStringLiteral("app"), {QStringLiteral("*.qml")},
             QRegularExpression(QStringLiteral("\\bplaceholder\\s*:[^\\n]*\\?\\s*\"[^\"\\n]*\"\\s*:\\s*") + run));
        const QRegularExpression cppCall(
            QStringLiteral("\\b(?:trf?|uiText|uiTextFormat|uiKey)\\(\\s*(?:platformWording\\(\\s*)?(?:uiKey\\(\\s*)?") + run);
        scan(QStringLiteral("app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, cppCall);
        scan(QStringLiteral("logic"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, cppCall);
        QVERIFY2(keys.size() > 100, qPrintable(QStringLiteral("the scan finds the sources' keys: %1 under %2").arg(keys.size()).arg(root)));
        const std::size_t literalKeys = keys.size();
        for (const auto& [key, where] : componentPropertyKeys(root + QStringLiteral("/app"))) keys.emplace(key, where);
        for (const char* marked : {"Memory removed.", "Client ID and secret are required.",
                                   "There is no recent recoverable change inside the folders currently granted to Zorvy AI."})
            QVERIFY2(keys.count(marked), marked);
        QVERIFY2(keys.count("Work folders") && keys.size() > literalKeys, "the component properties are scanned");
        const std::size_t beforeRuntime = keys.size();
        for (const auto& [key, where] : runtimeKeys(root + QStringLiteral("/logic/runtime"), run)) keys.emplace(key, where);
        QVERIFY2(keys.size() > beforeRuntime || keys.count("Reviewing the tool result\u2026"),
                 "the runtime's statuses and errors are scanned");
        // The local model service, its engine and its downloads fail a turn, a load or an
        // installation with their own sentences, and so do the libraries opened on first use.
        const std::map<std::string, QString> serviceKeys =
            errorKeys({root + QStringLiteral("/logic/model"), root + QStringLiteral("/logic/common/RuntimeLibrary.cpp"),
                       root + QStringLiteral("/logic/documents/DocumentEngine.cpp")},
                      run, root + QStringLiteral("/logic/model/testing"));
        for (const char* found : {"Not enough free memory to load the local model safely", "No GGUF weights found in %@",
                                  "The prompt does not fit the key-value cache of %@ tokens",
                                  "The Mac is too hot. Let it cool before using the model",
                                  "The newest message is too large for the %@K context window",
                                  "At least %@ GB of free disk space is required.",
                                  "Choose a local model before sending a message.", "%@ could not be loaded: %@",
                                  "The on-device document engine could not be loaded."})
            QVERIFY2(serviceKeys.count(found), found);
        for (const auto& [key, where] : serviceKeys) keys.emplace(key, where);
        // The model service's statuses, which the screen reads with their closing three dots
        // as "…": those of a whole literal, the image count's two (made from a number), its
        // notice when a lighter model answers, and the failure it wraps an engine's unexpected
        // error in.
        std::map<std::string, QString> modelStatuses;
        const QRegularExpression modelStatus(QStringLiteral("ModelStreamEvent::status\\(\\s*") + run +
                                             QStringLiteral("\\)"));
        for (const QString& path : sourceFiles({root + QStringLiteral("/logic/model")}, root + QStringLiteral("/logic/model/testing"))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto it = modelStatus.globalMatch(text); it.hasNext();)
                modelStatuses.emplace(literals(it.next().captured(1)), QFileInfo(path).fileName());
        }
        QVERIFY2(modelStatuses.count("Wrapping up the answer..."), "the model service's statuses are scanned");
        for (const char* made : {"Analyzing %@ selected image...", "Analyzing %@ selected images..."})
            modelStatuses.emplace(made, QStringLiteral("GenerationRun.cpp"));
        modelStatuses.emplace(LocalModelService::thinkingGuardedNotice(), QStringLiteral("LocalModelService.cpp"));
        modelStatuses.emplace(LocalModelService::inferenceFailedPrefix() + "%@", QStringLiteral("LocalModelService.cpp"));
        for (const auto& [status, where] : modelStatuses) {
            std::string key = status;
            if (key.ends_with("...")) key.replace(key.size() - 3, 3, "\u2026");
            keys.emplace(key, where);
        }
        // Errors that keep their English words: a library without one of its functions (the
        // form "%@ has no %@" would take every other "… has no …" sentence the table lacks),
        // and a call of a tool the turn did not enable, which the chat recognises by its words
        // and answers with its own sentence.
        for (const char* kept : {"%@ has no %@", "The model requested a tool that is not enabled for this turn"})
            QVERIFY2(keys.erase(kept) == 1, kept);
        ContentViewState captions;
        for (const std::string& key : ActionApprovals::editableKeys())
            keys.emplace(captions.fieldCaption(QString::fromStdString(key)).toStdString(), QStringLiteral("approval card"));
        for (const std::string& key : readOnlyApprovalKeys())
            keys.emplace(captions.fieldCaption(QString::fromStdString(key)).toStdString(),
                         QStringLiteral("approval card (read-only)"));

        for (const std::string& key : approvalOperationKeys()) keys.emplace(key, QStringLiteral("approval card title"));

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
        // The failure's own message is cut after a kilobyte: the log has each key.
        for (const QString& key : missing) qWarning("no Uzbek or Russian entry: %s", qPrintable(key));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("\n  no Uzbek or Russian entry:\n  ") +
                                               missing.join(QStringLiteral("\n  "))));
    }

private:
    // The operation words of the approval card's title ("Gmail: send email" names "send
    // email") for every operation of every family that asks first; the title shows them
    // translated.
    static std::set<std::string> approvalOperationKeys() {
        std::vector<ToolCall> calls;
        for (const std::string& capability : TelegramCapabilities::mutation())
            calls.emplace_back("telegram_capability", Json{{"capability", capability}, {"arguments", Json::object()}});
        const std::pair<const char*, std::vector<const char*>> families[] = {
            {"gmail_action", {"send_email", "send_draft", "delete_draft", "trash_message"}},
            {"calendar_action", {"create_event", "quick_add", "update_event", "respond_invite", "delete_event"}},
            {"google_action", {"delete_doc", "move_doc", "rename_doc", "share_file", "remove_permission",
                               "permanent_delete_file", "trash_file"}},
            {"microsoft_action", {"send_email", "create_event"}},
            {"instagram_action", {"send_text"}},
            {"file_action", {"delete", "move", "office_edit", "office_export"}},
        };
        for (const auto& [name, operations] : families)
            for (const char* operation : operations) calls.emplace_back(name, Json{{"operation", operation}});
        calls.emplace_back("file_action", Json{{"operation", "write"}, {"path", "a.txt"}, {"overwrite_existing", true}});
        const telegram::TelegramCapabilityCatalogue catalogue;
        std::set<std::string> keys;
        for (const ToolCall& call : calls) {
            const auto request = ActionApprovals::request(call, &catalogue);
            if (!request) qFatal("a call that asks first did not: %s", call.name.c_str());
            const auto colon = request->title.find(": ");
            if (colon == std::string::npos) qFatal("an approval title without its operation: %s", request->title.c_str());
            keys.insert(request->title.substr(colon + 2));
        }
        return keys;
    }

    // The read-only arguments the approval card shows for a call of each family that asks
    // first, with the arguments its prompt teaches (and the marker the file tools add to a
    // write into the managed folder).
    static std::set<std::string> readOnlyApprovalKeys() {
        const std::vector<ToolCall> calls{
            ToolCall("file_action", Json{{"operation", "write"},
                                         {"path", "notes.txt"},
                                         {"content", "new text"},
                                         {"overwrite_existing", true},
                                         {files::ManagedFileLibrary::managedDestinationKey, true}}),
            ToolCall("file_action", Json{{"operation", "move"}, {"source", "a.txt"}, {"destination", "b.txt"}}),
            ToolCall("telegram_capability",
                     Json{{"capability", "send_photo"},
                          {"arguments", {{"chat_id", 700}, {"path", "cat.jpg"}, {"caption", "hi"}, {"message_id", 4}}}}),
            ToolCall("gmail_action", Json{{"operation", "send_email"},
                                          {"to", "a@b.c"},
                                          {"subject", "Hi"},
                                          {"body", "Text"},
                                          {"thread_id", "t1"},
                                          {"draft_id", "d1"},
                                          {"message_id", "m1"}}),
            ToolCall("calendar_action", Json{{"operation", "update_event"},
                                             {"event_id", "e1"},
                                             {"calendar_id", "primary"},
                                             {"title", "Lunch"},
                                             {"start", "2025-01-01T12:00"},
                                             {"end", "2025-01-01T13:00"},
                                             {"location", "Cafe"},
                                             {"description", "Talk"},
                                             {"attendees", {"a@b.c"}}}),
            ToolCall("google_action", Json{{"operation", "share_file"},
                                           {"document_id", "d1"},
                                           {"file_id", "f1"},
                                           {"permission_id", "p1"},
                                           {"email", "a@b.c"},
                                           {"role", "reader"}}),
            ToolCall("microsoft_action", Json{{"operation", "create_event"},
                                              {"subject", "Lunch"},
                                              {"start", "2025-01-01T12:00"},
                                              {"end", "2025-01-01T13:00"},
                                              {"attendees", {"a@b.c"}}}),
            ToolCall("instagram_action", Json{{"operation", "send_text"}, {"recipient", "ada"}, {"text", "hi"}}),
            ToolCall("connected_app_action", Json{{"app", "notion"}, {"operation", "create_page"}, {"title", "Plan"}}),
        };
        std::set<std::string> keys;
        for (const ToolCall& call : calls) {
            const auto request = ActionApprovals::request(call, nullptr);
            if (!request) qFatal("a call that asks first did not: %s", call.name.c_str());
            for (const auto& [key, value] : request->readOnlyFields) keys.insert(key);
        }
        return keys;
    }

    // The texts the runtime's sources in `folder` send to the screen without a mark: the
    // literal of a status event, the literal of the constant a status event names, and the
    // messages of its errors (errorKeys). `run` matches one literal or several adjacent ones.
    static std::map<std::string, QString> runtimeKeys(const QString& folder, const QString& run) {
        const QString marks = QStringLiteral("(?:uiKey\\(\\s*|platformWording\\(\\s*)?");
        const QRegularExpression statusLiteral(QStringLiteral("::status\\(\\s*") + marks + run);
        const QRegularExpression statusName(QStringLiteral("::status\\(\\s*(\\w+)\\s*\\)"));
        const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        const auto joined = [&](const QString& literals) {
            std::string text;
            for (auto it = literal.globalMatch(literals); it.hasNext();) text += unescaped(it.next().captured(1));
            return text;
        };
        std::map<std::string, QString> keys = errorKeys({folder}, run);
        for (const QString& path : sourceFiles({folder})) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            const QString where = QFileInfo(path).fileName();
            for (auto it = statusLiteral.globalMatch(text); it.hasNext();)
                if (const std::string key = joined(it.next().captured(1)); !key.empty()) keys.emplace(key, where);
            for (auto it = statusName.globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                const auto definition = QRegularExpression(QStringLiteral("\\b") + name + QStringLiteral("\\s*=\\s*") +
                                                           marks + run)
                                            .match(text);
                if (definition.hasMatch()) keys.emplace(joined(definition.captured(1)), where + QStringLiteral(": ") + name);
            }
        }
        return keys;
    }

    // The C++ sources of `places` (folders, or single files), without those under `skipped`.
    static QStringList sourceFiles(const QStringList& places, const QString& skipped = {}) {
        QStringList paths;
        for (const QString& place : places) {
            if (QFileInfo(place).isFile()) {
                paths << place;
                continue;
            }
            QDirIterator files(place, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                if (skipped.isEmpty() || !path.startsWith(skipped + QLatin1Char('/'))) paths << path;
            }
        }
        return paths;
    }

    // The messages of the errors the sources of `places` make, which reach the screen as
    // they are: the message of a thrown error, the one an error's factory gives it
    // (`return {Kind::…, message, …}`) and each one an error's `describe` returns. A message
    // joins literals and values with "+" ("No GGUF weights found in " + folder): its key is
    // its form, each value read as "%@". A message that is only a name, or a call, is the
    // message that name's constant or function in the same file gives.
    static std::map<std::string, QString> errorKeys(const QStringList& places, const QString& run,
                                                    const QString& skipped = {}) {
        const QRegularExpression thrown(
            QStringLiteral("\\bthrow\\s+(?:[\\w:]*(?:Error|Exception)|std::runtime_error)\\(\\s*"));
        const QRegularExpression factory(QStringLiteral("\\breturn\\s*\\{\\s*[\\w:]+\\s*,\\s*"));
        const QRegularExpression describe(QStringLiteral("\\bstd::string\\s+\\w+Error::describe\\([^()]*\\)\\s*\\{"));
        const QRegularExpression returned(QStringLiteral("\\breturn\\s+"));
        std::map<std::string, QString> keys;
        for (const QString& path : sourceFiles(places, skipped)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            std::vector<qsizetype> messages;
            for (const auto* pattern : {&thrown, &factory})
                for (auto it = pattern->globalMatch(text); it.hasNext();) messages.push_back(it.next().capturedEnd());
            for (auto it = describe.globalMatch(text); it.hasNext();) {
                const auto body = it.next();
                const qsizetype end = text.indexOf(QStringLiteral("\n}"), body.capturedEnd());
                for (auto r = returned.globalMatch(text.left(end), body.capturedEnd()); r.hasNext();)
                    messages.push_back(r.next().capturedEnd());
            }
            for (const qsizetype at : messages)
                if (const std::string key = messageKey(text, at, run); !key.empty())
                    keys.emplace(key, QFileInfo(path).fileName());
        }
        return keys;
    }

    // The key of the message expression that starts at `at` in `text` (see errorKeys),
    // or nothing. `depth` bounds the names followed to their definitions.
    static std::string messageKey(const QString& text, qsizetype at, const QString& run, int depth = 0) {
        // The terms the expression joins with "+" at its own level; it ends at a "," ";" or
        // a closing bracket of that level.
        QStringList terms{QString()};
        int level = 0;
        for (qsizetype i = at; i < text.size(); ++i) {
            const QChar c = text[i];
            // A literal (a quote after a digit separates digits: 100'000).
            if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && (i == 0 || !text[i - 1].isLetterOrNumber()))) {
                const qsizetype start = i;
                for (++i; i < text.size() && text[i] != c; ++i)
                    if (text[i] == QLatin1Char('\\')) ++i;
                terms.back() += text.mid(start, i - start + 1);
                continue;
            }
            if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) ++level;
            if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
                if (level == 0) break;
                --level;
            }
            if (level == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) break;
            if (level == 0 && c == QLatin1Char('+')) {
                terms << QString();
                continue;
            }
            terms.back() += c;
        }
        // A term is text when it is a literal, or literals, inside calls that only mark or
        // wrap it (std::string("…"), platformWording("…"), uiKeyFormat(uiKey("…"), …)).
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        const QRegularExpression textTerm(QStringLiteral("^\\s*(?:[\\w:]+\\(\\s*)*") + run);
        std::string key;
        bool anyText = false;
        for (const QString& term : terms) {
            const auto m = textTerm.match(term);
            if (!m.hasMatch()) {
                key += "%@";
                continue;
            }
            anyText = true;
            for (auto it = literal.globalMatch(m.captured(1)); it.hasNext();) key += unescaped(it.next().captured(1));
        }
        if (anyText) return key;
        static const QRegularExpression named(QStringLiteral("^\\s*(?:\\w+::)*(\\w+)\\s*(?:\\([^()]*\\))?\\s*$"));
        const auto name = named.match(terms.join(QLatin1Char('+')));
        if (terms.size() != 1 || !name.hasMatch() || depth > 1) return {};
        // Its constant (`name = …`), or the first value its function's body gives (`return …`,
        // or the constant it returns, made first).
        const QString n = QRegularExpression::escape(name.captured(1));
        const QRegularExpression definition(QStringLiteral("\\b") + n + QStringLiteral("\\s*=(?!=)\\s*|\\b") + n +
                                            QStringLiteral("\\s*\\([^()]*\\)\\s*(?:const\\s*)?\\{[^{};]*?"
                                                           "(?:\\breturn\\s+|[\\w\\s]=(?!=)\\s*)"));
        for (auto it = definition.globalMatch(text); it.hasNext();)
            if (const std::string key = messageKey(text, it.next().capturedEnd(), run, depth + 1); !key.empty())
                return key;
        return {};
    }

    // The literals given, in any QML file, to a property of a component that passes that
    // property to qsTr in its own file (`qsTr(card.title)` in SettingsCard.qml): the value
    // is one literal or a choice of two ("a" : "b"), given directly inside the component's
    // block. Names shown as written in every language are left out.
    static std::map<std::string, QString> componentPropertyKeys(const QString& folder) {
        std::map<QString, QString> sources;  // component -> text
        QDirIterator files(folder, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) sources[QFileInfo(path).baseName()] = QString::fromUtf8(file.readAll());
        }
        std::map<QString, std::set<QString>> translated;  // component -> its translated properties
        const QRegularExpression rootId(QStringLiteral("^\\w[\\w.]*\\s*\\{\\s*\\n\\s*id:\\s*(\\w+)"),
                                        QRegularExpression::MultilineOption);
        const QRegularExpression qsTrCall(QStringLiteral("\\bqsTr\\(([^()\\n]*)\\)"));
        for (const auto& [component, text] : sources) {
            const auto id = rootId.match(text);
            if (!id.hasMatch()) continue;
            const QRegularExpression property(QStringLiteral("\\b") + id.captured(1) + QStringLiteral("\\.(\\w+)"));
            for (auto call = qsTrCall.globalMatch(text); call.hasNext();)
                for (auto p = property.globalMatch(call.next().captured(1)); p.hasNext();)
                    translated[component].insert(p.next().captured(1));
        }
        const std::set<std::string> asWritten{"Microsoft 365", "Google", "Slack \u00B7 Discord \u00B7 X", "Instagram",
                                              "Telegram"};
        const QRegularExpression value(QStringLiteral("^\\s*(\\w+)\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")\\s*$"));
        const QRegularExpression choice(QStringLiteral("^\\s*(\\w+)\\s*:[^\"\\n]*\\?\\s*(\"(?:[^\"\\\\]|\\\\.)*\")"
                                                       "\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")\\s*$"));
        std::map<std::string, QString> keys;
        for (const auto& [file, text] : sources) {
            for (const auto& [component, properties] : translated) {
                const QRegularExpression opening(QStringLiteral("(?<![\\w.])") + component + QStringLiteral("\\s*\\{"));
                for (auto at = opening.globalMatch(text); at.hasNext();) {
                    // The lines directly inside the block (nested blocks skipped).
                    int depth = 0;
                    qsizetype i = at.next().capturedEnd();
                    QString line;
                    for (; i < text.size(); ++i) {
                        const QChar c = text[i];
                        if (c == QLatin1Char('"')) {  // a literal: braces inside it do not count
                            const qsizetype start = i;
                            for (++i; i < text.size() && text[i] != QLatin1Char('"'); ++i)
                                if (text[i] == QLatin1Char('\\')) ++i;
                            if (depth == 0) line += text.mid(start, i - start + 1);
                            continue;
                        }
                        if (c == QLatin1Char('{')) ++depth;
                        if (c == QLatin1Char('}') && depth-- == 0) break;
                        if (c == QLatin1Char('\n')) {
                            for (const auto* pattern : {&value, &choice}) {
                                const auto m = pattern->match(line);
                                if (!m.hasMatch() || !properties.count(m.captured(1))) continue;
                                for (int n = 2; n <= 3; ++n) {
                                    if (m.captured(n).isEmpty()) continue;
                                    const std::string key = unescaped(m.captured(n).mid(1, m.captured(n).size() - 2));
                                    if (!key.empty() && !asWritten.count(key))
                                        keys.emplace(key, file + QStringLiteral(".qml: ") + component + QLatin1Char('.') +
                                                              m.captured(1));
                                }
                            }
                            line.clear();
                        } else if (depth == 0) {
                            line += c;
                        }
                    }
                }
            }
        }
        return keys;
    }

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
