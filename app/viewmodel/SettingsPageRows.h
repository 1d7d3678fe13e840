#pragma once
// What the settings pages show of the view model's lists, decided here so the pages only
// draw: a work folder's title, a task row's title, capsule and buttons, a health report's
// badge, latency and divider, and the known contacts grouped by alias. Pure functions; any
// thread.
#include "dispatch/IntegrationHealth.h"
#include "state/RecipientRecords.h"
#include "state/TaskRecord.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace zorvy {

// The last component of `path` read as a folder: a trailing "/" marks the folder and does
// not empty the title ("/home/ada/Notes/" → "Notes"); the root folder is "/".
QString folderTitle(const QString& path);

// "#12 · move file": the id, then the action with every "_" a space.
QString taskTitle(std::int64_t id, const std::string& action);
// A raw value with its first letter upper-cased ("misconfigured" → "Misconfigured").
QString capitalizedRawValue(std::string_view raw);
// A completed task whose result names an "undo_id" can be undone from its row.
bool taskOffersUndo(const TaskRecord& task);

// The fields a task row draws beside the record's own: "title", "statusTitle",
// "previewJSON" (the stored preview text) and "offersUndo".
QVariantMap taskRowFields(const TaskRecord& task);

// "13 ms" for 12.6: no decimals.
QString latencyText(double milliseconds);
// The health page's rows in report order: the report's fields, "badge", "latencyText",
// "capabilitiesText" (joined with " · ") and "showsDivider" (false for every report whose
// id is the last report's, compared lower-cased).
QList<QVariantMap> healthRows(const std::vector<dispatch::IntegrationHealthReport>& reports);

// The known contacts grouped by their alias (exact text), sorted by alias in plain
// code-point order (upper-case initials first); each group keeps the records' order. A
// group row: "id" and "alias", "lines" (each "id" the platform's raw value,
// "platformTitle", "recipientTitle", "handle" — "@" and the username, or empty) and
// "showsDivider" (false for the group of the last alias).
QList<QVariantMap> contactGroups(const std::vector<MessageRecipientAlias>& contacts);

}  // namespace zorvy
