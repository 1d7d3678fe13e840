#pragma once
// The settings window's page list for QML: the groups with the pages the sidebar's search
// keeps, page titles in the interface language, and the few texts the settings pages build
// from data. Stateless; main thread. Every call takes the interface language's raw value
// ("en", "uz", "ru"; others read as English) so a binding that passes
// `viewModel.language` is re-evaluated when the language changes.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class SettingsPageList final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SettingsPageList(QObject* parent = nullptr) : QObject(parent) {}

    // Every page's raw value, in sidebar order.
    Q_INVOKABLE QStringList pageIds() const;
    // The groups that keep at least one page for `query`, in order, each a map of "id",
    // "title" and "pages" (maps of "id", "title", "icon" in sidebar order).
    Q_INVOKABLE QVariantList groups(const QString& query, const QString& language) const;
    // The title of the page `page` (a raw value), or empty for an unknown page.
    Q_INVOKABLE QString pageTitle(const QString& page, const QString& language) const;
    // The details line of a saved memory ("Other · importance 3").
    Q_INVOKABLE QString memoryDetails(const QString& category, qlonglong importance) const;
    // Whether two installed-model maps are the same model in every field (false when
    // either is missing).
    Q_INVOKABLE bool sameModel(const QVariant& a, const QVariant& b) const;
};

}  // namespace zorvy
