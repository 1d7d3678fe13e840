#include "app/AppTranslator.h"

#include "interface/AppLanguage.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace zorvy {

AppTranslator::AppTranslator(QObject* parent) : QTranslator(parent) {}

QString AppTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (!sourceText) return {};
    const AppLanguage language = AppLanguage::current();
    if (language == AppLanguage::english) return {};
    const std::string_view source(sourceText);
    std::string translated = language.text(source);
    if (translated == source) return {};
    return QString::fromStdString(translated);
}

void AppTranslator::install(QQmlEngine* engine) {
    QCoreApplication::installTranslator(this);
    if (engine) engines_.emplace_back(engine);
}

void AppTranslator::languageChanged() {
    for (const auto& engine : engines_)
        if (engine) engine->retranslate();
}

}  // namespace zorvy
