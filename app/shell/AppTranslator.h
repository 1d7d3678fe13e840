#pragma once
// Carries the one translation table into QML: qsTr("English text") in any QML file is
// looked up like `tr` in C++, in the language stored in the user defaults. The language's
// locale ("en", "uz", "ru") follows it: the engines' `Qt.uiLanguage` (QML formats dates and
// numbers with `Qt.locale(Qt.uiLanguage)`, which re-evaluates on a change) and the
// application's default QLocale. Main thread.
#include <QPointer>
#include <QTranslator>

#include <vector>

class QQmlEngine;

namespace zorvy {

class AppTranslator final : public QTranslator {
    Q_OBJECT
public:
    explicit AppTranslator(QObject* parent = nullptr);

    // The text of `sourceText` in the current language; empty (so Qt shows the source
    // text) in English or when the table has no entry. Context and disambiguation are
    // ignored: the English text alone is the key.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Installs the translator on the application, sets the locale of the current language
    // and remembers `engine` (which may be null) for `languageChanged`.
    void install(QQmlEngine* engine);
    // Call after the stored language changed: the locale follows it and every remembered
    // engine re-evaluates its qsTr and locale bindings.
    void languageChanged();
    // The locale identifier of the current language: "en", "uz" or "ru".
    static QString localeName();

private:
    std::vector<QPointer<QQmlEngine>> engines_;
};

}  // namespace zorvy
