#include "app/viewmodel/SettingsPageRows.h"

#include "app/desktop/UiText.h"
#include "interface/ShownNumbers.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <map>

namespace zorvy {
namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

QString folderTitle(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/')) --end;
    const QString trimmed = path.left(end);
    if (trimmed == QLatin1String("/")) return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString taskTitle(std::int64_t id, const std::string& action) {
    QString words = QString::fromStdString(action);
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    return QStringLiteral("#%1 \u00B7 %2").arg(id).arg(words);
}

QString capitalizedRawValue(std::string_view raw) {
    QString text = qtText(raw);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

bool taskOffersUndo(const TaskRecord& task) {
    return task.status == TaskStatus::completed && task.resultJSON.find("undo_id") != std::string::npos;
}

QVariantMap taskRowFields(const TaskRecord& task) {
    return {{QStringLiteral("title"), taskTitle(task.id, task.action)},
            {QStringLiteral("statusTitle"), capitalizedRawValue(rawValue(task.status))},
            {QStringLiteral("previewJSON"), QString::fromStdString(task.previewJSON)},
            {QStringLiteral("offersUndo"), taskOffersUndo(task)}};
}

QString latencyText(double milliseconds) {
    return QString::fromStdString(shownMilliseconds(milliseconds, AppLanguage::current()));
}

QList<QVariantMap> healthRows(const std::vector<dispatch::IntegrationHealthReport>& reports) {
    QList<QVariantMap> rows;
    const QString lastId = reports.empty() ? QString() : qtText(reports.back().service).toLower();
    for (const auto& report : reports) {
        QStringList capabilities;
        for (const auto& capability : report.capabilities) capabilities.append(QString::fromStdString(capability));
        const QString state = qtText(rawValue(report.state));
        rows.append({{QStringLiteral("id"), qtText(report.service)},
                     // Shown in the interface language where the table has the text.
                     {QStringLiteral("service"), uiText(report.service)},
                     {QStringLiteral("state"), state},
                     {QStringLiteral("detail"), uiText(report.detail)},
                     {QStringLiteral("latencyMilliseconds"),
                      report.latencyMilliseconds ? QVariant(*report.latencyMilliseconds) : QVariant()},
                     {QStringLiteral("capabilities"), capabilities},
                     {QStringLiteral("settingsDestination"), qtText(report.settingsDestination)},
                     {QStringLiteral("badge"), uiText(capitalizedRawValue(rawValue(report.state)).toStdString())},
                     {QStringLiteral("latencyText"),
                      report.latencyMilliseconds ? latencyText(*report.latencyMilliseconds) : QString()},
                     {QStringLiteral("capabilitiesText"), capabilities.join(QStringLiteral(" \u00B7 "))},
                     {QStringLiteral("showsDivider"), qtText(report.service).toLower() != lastId}});
    }
    return rows;
}

QList<QVariantMap> contactGroups(const std::vector<MessageRecipientAlias>& contacts) {
    // std::string orders UTF-8 bytes, which is code-point order.
    std::map<std::string, QVariantList> groups;
    for (const auto& contact : contacts) {
        const std::string_view platform = rawValue(contact.platform);
        groups[contact.alias].append(QVariantMap{
            {QStringLiteral("id"), qtText(platform)},
            {QStringLiteral("platformTitle"), capitalizedRawValue(platform)},
            {QStringLiteral("recipientTitle"), QString::fromStdString(contact.recipientTitle)},
            {QStringLiteral("handle"),
             contact.username.empty() ? QString() : QStringLiteral("@") + QString::fromStdString(contact.username)}});
    }
    QList<QVariantMap> rows;
    const std::string lastAlias = groups.empty() ? std::string() : groups.rbegin()->first;
    for (auto& [alias, lines] : groups) {
        rows.append({{QStringLiteral("id"), QString::fromStdString(alias)},
                     {QStringLiteral("alias"), QString::fromStdString(alias)},
                     {QStringLiteral("lines"), lines},
                     {QStringLiteral("showsDivider"), alias != lastAlias}});
    }
    return rows;
}

}  // namespace zorvy
