#include "app/shell/AppTranslator.h"

#include "interface/AppLanguage.h"

#include <QCoreApplication>
#include <QLocale>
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

QString AppTranslator::localeName() {
    return QString::fromUtf8(AppLanguage::current().localeIdentifier());
}

void AppTranslator::install(QQmlEngine* engine) {
    QCoreApplication::installTranslator(this);
    QLocale::setDefault(QLocale(localeName()));
    if (engine) {
        engines_.emplace_back(engine);
        engine->setUiLanguage(localeName());
    }
}

void AppTranslator::languageChanged() {
    QLocale::setDefault(QLocale(localeName()));
    for (const auto& engine : engines_) {
        if (!engine) continue;
        engine->setUiLanguage(localeName());
        engine->retranslate();
    }
}

}  // namespace zorvy
