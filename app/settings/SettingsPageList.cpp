#include "app/settings/SettingsPageList.h"

#include "interface/SettingsPages.h"

#include <QVariantMap>

namespace zorvy {
namespace {

QString qt(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

AppLanguage languageOf(const QString& raw) {
    return AppLanguage::fromRawValue(raw.toStdString()).value_or(AppLanguage(AppLanguage::english));
}

}  // namespace

QStringList SettingsPageList::pageIds() const {
    QStringList ids;
    for (const auto page : SettingsPage::allCases) ids << qt(SettingsPage(page).rawValue());
    return ids;
}

QVariantList SettingsPageList::groups(const QString& query, const QString& language) const {
    const AppLanguage lang = languageOf(language);
    const std::string needle = query.toStdString();
    QVariantList groups;
    for (const auto value : SettingsGroup::allCases) {
        const SettingsGroup group(value);
        const auto pages = visiblePages(group, needle, lang);
        if (pages.empty()) continue;
        QVariantList rows;
        for (const SettingsPage page : pages)
            rows << QVariantMap{{QStringLiteral("id"), qt(page.rawValue())},
                                {QStringLiteral("title"), qt(page.title(lang))},
                                {QStringLiteral("icon"), qt(page.icon())}};
        groups << QVariantMap{{QStringLiteral("id"), qt(group.rawValue())},
                              {QStringLiteral("title"), qt(group.title(lang))},
                              {QStringLiteral("pages"), rows}};
    }
    return groups;
}

QString SettingsPageList::pageTitle(const QString& page, const QString& language) const {
    const auto found = SettingsPage::fromRawValue(page.toStdString());
    return found ? qt(found->title(languageOf(language))) : QString();
}

QString SettingsPageList::memoryDetails(const QString& category, qlonglong importance) const {
    return qt(memoryDetailsLine(category.toStdString(), importance));
}

bool SettingsPageList::sameModel(const QVariant& a, const QVariant& b) const {
    if (!a.isValid() || a.isNull() || !b.isValid() || b.isNull()) return false;
    return a.toMap() == b.toMap();
}

}  // namespace zorvy
