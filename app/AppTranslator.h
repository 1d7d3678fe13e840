#pragma once
// Carries the one translation table into QML: qsTr("English text") in any QML file is
// looked up like `tr` in C++, in the language stored in the user defaults. Main thread.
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

    // Installs the translator on the application and remembers `engine` (which may be
    // null) for `languageChanged`.
    void install(QQmlEngine* engine);
    // Call after the stored language changed: every remembered engine re-evaluates its
    // qsTr bindings.
    void languageChanged();

private:
    std::vector<QPointer<QQmlEngine>> engines_;
};

}  // namespace zorvy
