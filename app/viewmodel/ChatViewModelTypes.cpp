/*
 * Turns the app's records into the maps QML reads, and builds the four load states of the selected
 * model. Overloads of `variantOf` share one name so that the templates `optionalVariant` and
 * `rowsOf` can pick the right conversion by type, and a record may nest another's map, as a
 * catalogue entry does with its spec. The maps are snapshots: a later change to a record shows
 * only after it is converted again. The key lists at the end repeat the maps' keys as the role
 * names of list rows, so a key added or renamed in a map has to be changed there as well.
 */
#include "app/viewmodel/ChatViewModelTypes.h"

#include "app/viewmodel/SettingsPageRows.h"

#include "agent/ToolSelection.h"
#include "common/AgentDate.h"
#include "common/Uuid.h"
#include "interface/RuntimeTexts.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>

namespace zorvy {

namespace {

// Keeps the order and any duplicates of the input; an empty vector gives an empty list.
QStringList textList(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& value : values) list.push_back(qtText(value));
    return list;
}

// The result is ordered by QString comparison, which need not be the byte order of the source map.
QVariantMap textMap(const std::map<std::string, std::string>& values) {
    QVariantMap map;
    for (const auto& [key, value] : values) map.insert(qtText(key), qtText(value));
    return map;
}

// An absent text becomes an invalid QVariant, so QML can tell it from a text that is present but
// empty.
QVariant optionalText(const std::optional<std::string>& text) { return text ? QVariant(qtText(*text)) : QVariant(); }

// A step's detail as shown: its first line is the runtime's sentence ("Exit code 0"), what
// follows it (a command and its output) is shown as it is.
QString shownActivityDetail(const std::string& detail) {
    // "Exit code 0\nls\na.txt" splits at 11: the first 11 characters go through
    // `shownRuntimeText`, and the rest is appended from the newline itself, so the line break is
    // kept without adding one. A detail without a newline is treated wholly as the sentence.
    const auto lineEnd = detail.find('\n');
    if (lineEnd == std::string::npos) return qtText(shownRuntimeText(detail));
    return qtText(shownRuntimeText(detail.substr(0, lineEnd)) + detail.substr(lineEnd));
}

// The instant in UTC: a date in local time looks the time zone up (under a lock) each time,
// which a long chat's messages cannot afford. QML reads either as the same instant.
QDateTime dateTimeOf(Instant instant) {
    // The cast drops any fraction of a millisecond, the finest step QDateTime holds.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count(), Qt::UTC);
}

}  // namespace

// Each factory starts from a default state and sets just the fields its kind uses. The others keep
// their defaults, which matters because `==` compares every field: leftovers from an earlier state
// would make equal states differ.
ModelLoadState ModelLoadState::switching(std::optional<LocalModel> from, LocalModel to, bool unloaded) {
    ModelLoadState state;
    state.kind_ = Kind::switching;
    state.from_ = std::move(from);
    state.model_ = std::move(to);
    state.unloaded_ = unloaded;
    return state;
}

// `from_` stays empty and `unloaded_` false, so two ready states are equal exactly when their
// models are.
ModelLoadState ModelLoadState::ready(LocalModel model) {
    ModelLoadState state;
    state.kind_ = Kind::ready;
    state.model_ = std::move(model);
    return state;
}

// No model is kept in this state, so the `from`, `to` and `model` properties all read as null
// after a failure.
ModelLoadState ModelLoadState::failed(std::string message) {
    ModelLoadState state;
    state.kind_ = Kind::failed;
    state.message_ = std::move(message);
    return state;
}

// The switch has no default, so a compiler can warn when a new kind lacks a case. `none` leaves
// the switch and shares the final return, which also gives the function a value on every path.
QString ModelLoadState::kindName() const {
    switch (kind_) {
    case Kind::switching:
        return QStringLiteral("switching");
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::none:
        break;
    }
    return QStringLiteral("none");
}

// A null value means the state holds no such model. `toValue` also serves the `model` property
// through `modelValue`, so `to` and `model` are the same map while switching and when ready.
QVariant ModelLoadState::fromValue() const { return optionalVariant(from_); }
QVariant ModelLoadState::toValue() const { return optionalVariant(model_); }

// QJsonDocument accepts only an array or object at the top, so the value is wrapped in a
// one-element array and taken out again: 5 is encoded as [5], read as a list, and item 0 is 5. If
// the text can't be parsed the list is empty, and `value(0)` gives an invalid QVariant instead of
// failing.
QVariant variantOf(const Json& value) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(JSONText::encode(Json::array({value}))))
        .toVariant()
        .toList()
        .value(0);
}

// Integers are cast to qlonglong here and below because QVariant has a constructor for that type
// but none for `long`, which a 64-bit integer may be.
QVariantMap variantOf(const LocalAccount& account) {
    return {{"id", qlonglong(account.id)},
            {"email", qtText(account.email)},
            {"firstName", qtText(account.firstName)},
            {"lastName", qtText(account.lastName)},
            {"fullName", qtText(account.fullName())},
            {"initials", qtText(account.initials())}};
}

QVariantMap variantOf(const ChatMessage& message) {
    // A long chat makes one map per message: the keys are static texts, put in their order
    // at the end of the map.
    QVariantMap map;
    // The end of the map is passed as the insertion hint, which saves the search only if each key
    // sorts after the ones before it. A new key therefore belongs at its alphabetical place in the
    // calls below; out of order it would still be stored correctly, but at the cost of a normal
    // lookup.
    const auto put = [&map](QString key, QVariant value) { map.insert(map.cend(), std::move(key), std::move(value)); };
    put(QStringLiteral("createdAt"), dateTimeOf(message.createdAt));
    put(QStringLiteral("filePaths"), textList(message.filePaths));
    put(QStringLiteral("id"), qtText(message.id));
    put(QStringLiteral("imagePaths"), textList(message.imagePaths));
    put(QStringLiteral("reasoning"), qtText(message.reasoning));
    // Any role other than assistant is published as "user".
    put(QStringLiteral("role"),
        message.role == ChatMessage::Role::assistant ? QStringLiteral("assistant") : QStringLiteral("user"));
    put(QStringLiteral("text"), qtText(message.text));
    return map;
}

// The title and the first line of the detail pass through the runtime's shown texts; the id, kind
// and state go out unchanged, so QML can compare them whatever the language.
QVariantMap variantOf(const AgentActivity& activity) {
    return {{"id", qtText(activity.id)},
            {"kind", qtText(rawValue(activity.kind))},
            {"title", qtText(shownRuntimeText(activity.title))},
            {"detail", shownActivityDetail(activity.detail)},
            {"state", qtText(rawValue(activity.state))}};
}

QVariantMap variantOf(const ChatRecord& chat) {
    QVariantMap map{{"id", qtText(chat.id)},
                    {"title", qtText(chat.title)},
                    {"createdAt", qtText(chat.createdAt)},
                    {"updatedAt", qtText(chat.updatedAt)}};
    // The key is left out when neither date can be read, not set to 0, which would be a real
    // instant in 1970. `ContentViewState::isToday` relies on that and counts a chat without it as
    // an earlier one.
    auto active = AgentDate::parse(chat.updatedAt);
    if (!active) active = AgentDate::parse(chat.createdAt);
    if (active)
        map.insert("activeAt", qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             active->time_since_epoch()).count()));
    return map;
}

QVariantMap variantOf(const LocalModel& model) {
    return {{"id", qtText(model.id)},
            {"name", qtText(model.name)},
            {"directory", QString::fromStdString(model.directory.string())},
            {"architecture", qtText(model.architecture)},
            {"sizeInBytes", qlonglong(model.sizeInBytes)},
            {"source", qtText(model.source)},
            {"brandName", qtText(model.brandName())},
            {"tagline", qtText(model.tagline())},
            {"sizeLabel", qtText(model.sizeLabel())}};
}

// The texts go out as stored; `ContentViewState::menuLabel` passes the tagline through `uiText`
// itself. The upstream URL and licence are null when the spec has none.
QVariantMap variantOf(const ZorvyModelSpec& spec) {
    return {{"id", qtText(spec.id)},
            {"key", qtText(spec.key)},
            {"brand", qtText(spec.brand)},
            {"tagline", qtText(spec.tagline)},
            {"blurb", qtText(spec.blurb)},
            {"recommended", spec.recommended},
            {"icon", qtText(spec.icon)},
            {"paramLabel", qtText(spec.paramLabel)},
            {"minMemoryGB", spec.minMemoryGB},
            {"minStorageGB", spec.minStorageGB},
            {"memoryLabel", qtText(spec.memoryLabel())},
            {"storageLabel", qtText(spec.storageLabel())},
            {"downloadLabel", qtText(spec.downloadLabel())},
            {"upstreamURL", optionalText(spec.upstreamURL())},
            {"licenseLabel", optionalText(spec.licenseLabel())}};
}

// `spec` is a nested map and `installed` a nested map or null; `isInstalled` gives the same fact
// as a flag, so bindings needn't test for null.
QVariantMap variantOf(const ModelCatalogEntry& entry) {
    return {{"id", qtText(entry.id())},
            {"spec", variantOf(entry.spec)},
            {"installed", optionalVariant(entry.installed)},
            {"isInstalled", entry.isInstalled()}};
}

// The number goes out twice: memory 42 has the row id "42", as list rows need a text, and
// `memoryId` 42 for code that needs the number.
QVariantMap variantOf(const PermanentMemoryRecord& memory) {
    return {{"id", QString::number(memory.id)},
            {"memoryId", qlonglong(memory.id)},
            {"key", qtText(memory.key)},
            {"category", qtText(memory.category)},
            {"fact", qtText(memory.fact)},
            {"importance", qlonglong(memory.importance)},
            {"sourceChatId", qtText(memory.sourceChatId)},
            {"createdAt", qtText(memory.createdAt)},
            {"updatedAt", qtText(memory.updatedAt)},
            {"active", memory.active}};
}

QVariantMap variantOf(const PermanentMemorySettings& settings) {
    return {{"enabled", settings.enabled}, {"automaticSaving", settings.automaticSaving}};
}

// The alias alone could occur on two platforms, so the row id joins both: platform "p" and alias
// "mom" give "p:mom".
QVariantMap variantOf(const MessageRecipientAlias& alias) {
    const QString platform = qtText(std::string(rawValue(alias.platform)));
    return {{"id", platform + QLatin1Char(':') + qtText(alias.alias)},
            {"platform", platform},
            {"alias", qtText(alias.alias)},
            {"recipientId", qtText(alias.recipientId)},
            {"recipientTitle", qtText(alias.recipientTitle)},
            {"username", qtText(alias.username)},
            {"usedAt", qtText(alias.usedAt)}};
}

QVariantMap variantOf(const TaskRecord& task) {
    QVariantMap row{{"id", QString::number(task.id)},
            {"taskId", qlonglong(task.id)},
            {"action", qtText(task.action)},
            {"status", qtText(std::string(rawValue(task.status)))},
            {"parameters", variantOf(task.parameters())},
            {"preview", variantOf(task.preview())},
            {"result", variantOf(task.result())},
            {"error", qtText(task.error)},
            {"requestSource", qtText(task.requestSource)},
            {"createdAt", qtText(task.createdAt)},
            {"updatedAt", qtText(task.updatedAt)}};
    // Merges in the fields computed for display. On a shared key the inserted map wins, so this
    // has to stay after the raw fields are set.
    row.insert(taskRowFields(task));
    return row;
}

// The app's raw value doubles as the row id, which is unique as long as a list holds one record
// for each app.
QVariantMap variantOf(const ExternalAppConnectionRecord& record) {
    const QString app = qtText(std::string(rawValue(record.app)));
    return {{"id", app},
            {"app", app},
            {"label", qtText(std::string(label(record.app)))},
            {"status", qtText(record.status)},
            {"connected", record.connected()},
            {"externalId", qtText(record.externalId)},
            {"displayName", qtText(record.displayName)},
            {"handle", qtText(record.handle)},
            {"lastError", qtText(record.lastError)},
            {"connectedAt", optionalText(record.connectedAt)}};
}

// There is no "id" here, nor in the Instagram and Telegram maps: each is a single connection, not
// a list row.
QVariantMap variantOf(const GoogleConnectionRecord& record) {
    return {{"status", qtText(record.status)},
            {"connected", record.connected()},
            {"email", qtText(record.email)},
            {"lastError", qtText(record.lastError)},
            {"connectedAt", optionalText(record.connectedAt)}};
}

QVariantMap variantOf(const InstagramConnectionRecord& record) {
    return {{"status", qtText(record.status)},
            {"connected", record.connected()},
            {"instagramUserId", qtText(record.instagramUserId)},
            {"username", qtText(record.username)},
            {"accountType", qtText(record.accountType)},
            {"lastError", qtText(record.lastError)},
            {"connectedAt", optionalText(record.connectedAt)}};
}

// Here `connected` is derived from the status enum, so the two can't disagree. A missing user id
// is null, not 0.
QVariantMap variantOf(const TelegramConnectionRecord& record) {
    return {{"status", qtText(std::string(rawValue(record.status)))},
            {"connected", record.status == TelegramConnectionStatus::connected},
            {"telegramUserId", record.telegramUserId ? QVariant(qlonglong(*record.telegramUserId)) : QVariant()},
            {"displayName", qtText(record.displayName)},
            {"username", qtText(record.username)},
            {"phoneHint", qtText(record.phoneHint)},
            {"lastError", qtText(record.lastError)},
            {"connectedAt", optionalText(record.connectedAt)}};
}

QVariantMap variantOf(const AgentPermissionRequest& request) {
    return {{"id", qtText(request.id)}, {"folder", qtText(request.folder)}, {"message", qtText(request.message)}};
}

// Editable and read-only fields stay in separate maps, as `ContentViewState` lists and reads them
// separately.
QVariantMap variantOf(const AgentActionApprovalRequest& request) {
    return {{"id", qtText(request.id)},
            {"title", qtText(shownActionTitle(request.title))},
            {"summary", qtText(request.summary)},
            {"fields", textMap(request.fields)},
            {"destructive", request.destructive},
            {"readOnlyFields", textMap(request.readOnlyFields)}};
}

QVariantMap variantOf(const files::Summary& summary) {
    return {{"committed", qlonglong(summary.committed)},
            {"undone", qlonglong(summary.undone)},
            {"rolledBack", qlonglong(summary.rolledBack)},
            {"prepared", qlonglong(summary.prepared)},
            {"snapshotCount", qlonglong(summary.snapshotCount)},
            {"newestChangeAt", optionalText(summary.newestChangeAt)}};
}

// The path itself is the row id, so ids are unique only when the paths of a list are.
QVariantMap pathRow(const QString& path) {
    return {{"id", path}, {"path", path}, {"name", folderTitle(path)}, {"url", QUrl::fromLocalFile(path)}};
}

QList<QVariantMap> rowsOf(const QStringList& paths) {
    QList<QVariantMap> rows;
    for (const auto& path : paths) rows.push_back(pathRow(path));
    return rows;
}

namespace rowKeys {
// The header's extern declarations give these constants external linkage; a namespace-level const
// would otherwise be private to this file.
const QStringList messages{"id", "role", "text", "reasoning", "createdAt", "imagePaths", "filePaths"};
const QStringList activities{"id", "kind", "title", "detail", "state"};
const QStringList selectedImages{"id", "path", "name", "url"};
// "activeAt" is a role even though a chat's map may lack it.
const QStringList chats{"id", "title", "createdAt", "updatedAt", "activeAt"};
const QStringList models{"id", "name", "directory", "architecture", "sizeInBytes", "source", "brandName", "tagline",
                         "sizeLabel"};
const QStringList catalog{"id", "spec", "installed", "isInstalled"};
// Copied when the program starts, in the order written here, so `selectedImages` must stay above
// it. Both lists hold the rows `pathRow` makes.
const QStringList grantedFolders = selectedImages;
const QStringList permanentMemories{"id", "memoryId", "key", "category", "fact", "importance",
                                    "sourceChatId", "createdAt", "updatedAt", "active"};
const QStringList integrationHealthReports{"id", "service", "state", "detail", "latencyMilliseconds",
                                           "capabilities", "settingsDestination", "badge", "latencyText",
                                           "capabilitiesText", "showsDivider"};
const QStringList universalContacts{"id", "platform", "alias", "recipientId", "recipientTitle", "username", "usedAt"};
const QStringList universalContactGroups{"id", "alias", "lines", "showsDivider"};
const QStringList tasks{"id", "taskId", "action", "status", "parameters", "preview", "result",
                        "error", "requestSource", "createdAt", "updatedAt", "title", "statusTitle",
                        "previewJSON", "offersUndo"};
const QStringList externalConnections{"id", "app", "label", "status", "connected", "externalId",
                                      "displayName", "handle", "lastError", "connectedAt"};
// Another start-up copy: it must follow `externalConnections`, and a key added there appears here
// too.
const QStringList localCapabilities = externalConnections;
}  // namespace rowKeys

QString newChatId() { return qtText(makeUuid()); }

}  // namespace zorvy
