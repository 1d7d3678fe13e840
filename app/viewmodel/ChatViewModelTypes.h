#pragma once
// The value types the chat view model publishes beside the logic's own records, and their
// forms for QML: each record becomes a map of named values (texts, numbers, flags, lists),
// each list row carries a unique text "id". Pure values; any thread.
#include "agent/AgentActionApprovalRequest.h"
#include "agent/AgentActivity.h"
#include "agent/AgentPermissionRequest.h"
#include "memory/PermanentMemoryRecord.h"
#include "common/JSONText.h"
#include "files/FileBackupStore.h"
#include "interface/ChatMessage.h"
#include "model/LocalModel.h"
#include "model/ZorvyModels.h"
#include "state/AccountRecords.h"
#include "state/ConnectionRecords.h"
#include "state/RecipientRecords.h"
#include "state/TaskRecord.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

namespace zorvy {

// The loading state of the selected model: a model is being made ready (`from` the model
// loaded before, `to` the one being loaded, `unloaded` once only the load of `to` remains),
// a model is ready, the last attempt failed with `message`, or nothing was attempted.
class ModelLoadState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString kindName READ kindName)
    Q_PROPERTY(QVariant from READ fromValue)
    Q_PROPERTY(QVariant to READ toValue)
    Q_PROPERTY(QVariant model READ modelValue)
    Q_PROPERTY(bool unloaded READ unloaded)
    Q_PROPERTY(QString message READ messageText)
public:
    enum class Kind { switching, ready, failed, none };
    Q_ENUM(Kind)

    ModelLoadState() = default;
    static ModelLoadState switching(std::optional<LocalModel> from, LocalModel to, bool unloaded);
    static ModelLoadState ready(LocalModel model);
    static ModelLoadState failed(std::string message);
    static ModelLoadState none() { return {}; }

    Kind kind() const { return kind_; }
    // "switching", "ready", "failed" or "none".
    QString kindName() const;
    // switching: the model loaded before, if any.
    const std::optional<LocalModel>& from() const { return from_; }
    // switching: the model being loaded; ready: the loaded model.
    const std::optional<LocalModel>& model() const { return model_; }
    bool unloaded() const { return unloaded_; }
    const std::string& message() const { return message_; }

    bool operator==(const ModelLoadState&) const = default;

private:
    QVariant fromValue() const;
    QVariant toValue() const;
    QVariant modelValue() const { return toValue(); }
    QString messageText() const { return QString::fromStdString(message_); }

    Kind kind_ = Kind::none;
    std::optional<LocalModel> from_;
    std::optional<LocalModel> model_;
    bool unloaded_ = false;
    std::string message_;
};

// One row of the curated catalogue: the tier and its installed folder, if any.
struct ModelCatalogEntry {
    ZorvyModelSpec spec;
    std::optional<LocalModel> installed;

    const std::string& id() const { return spec.id; }
    bool isInstalled() const { return installed.has_value(); }
    bool operator==(const ModelCatalogEntry&) const = default;
};

inline QString qtText(const std::string& text) { return QString::fromStdString(text); }
inline std::string stdText(const QString& text) { return text.toStdString(); }

// A JSON value as the QML value of the same shape.
QVariant variantOf(const Json& value);

// The QML forms of the records. A chat's map also holds "activeAt": the milliseconds since
// the epoch of its `updatedAt`, or of its `createdAt` when that cannot be read (absent when
// neither can).
QVariantMap variantOf(const LocalAccount& account);
QVariantMap variantOf(const ChatMessage& message);
QVariantMap variantOf(const AgentActivity& activity);
QVariantMap variantOf(const ChatRecord& chat);
QVariantMap variantOf(const LocalModel& model);
QVariantMap variantOf(const ZorvyModelSpec& spec);
QVariantMap variantOf(const ModelCatalogEntry& entry);
QVariantMap variantOf(const PermanentMemoryRecord& memory);
QVariantMap variantOf(const PermanentMemorySettings& settings);
QVariantMap variantOf(const MessageRecipientAlias& alias);
QVariantMap variantOf(const TaskRecord& task);
QVariantMap variantOf(const ExternalAppConnectionRecord& record);
QVariantMap variantOf(const GoogleConnectionRecord& record);
QVariantMap variantOf(const InstagramConnectionRecord& record);
QVariantMap variantOf(const TelegramConnectionRecord& record);
QVariantMap variantOf(const AgentPermissionRequest& request);
QVariantMap variantOf(const AgentActionApprovalRequest& request);
QVariantMap variantOf(const files::Summary& summary);
// A path row: "id" and "path" the path, "name" its last component, "url" its file URL.
QVariantMap pathRow(const QString& path);
// An optional record as its map, or a null QVariant.
template <class T>
QVariant optionalVariant(const std::optional<T>& value) {
    return value ? QVariant(variantOf(*value)) : QVariant();
}

// The rows of a list field.
template <class T>
QList<QVariantMap> rowsOf(const std::vector<T>& values) {
    QList<QVariantMap> rows;
    rows.reserve(qsizetype(values.size()));
    for (const auto& value : values) rows.push_back(variantOf(value));
    return rows;
}
QList<QVariantMap> rowsOf(const QStringList& paths);
inline QList<QVariantMap> rowsOf(const QList<QVariantMap>& rows) { return rows; }

// The role names of each list field's rows.
namespace rowKeys {
extern const QStringList messages, activities, selectedImages, chats, models, catalog, grantedFolders,
    permanentMemories, integrationHealthReports, universalContacts, universalContactGroups, tasks, externalConnections,
    localCapabilities;
}  // namespace rowKeys

// The new random UUID of a new chat, upper case.
QString newChatId();

}  // namespace zorvy

Q_DECLARE_METATYPE(zorvy::ModelLoadState)
