#pragma once
// The main window's presentation state and the rules its views draw by: whether the
// sidebar shows (and whether the width rule hid it), the sidebar's search text, the chat
// targets of the rename, delete and clear dialogs, the transcript's bottom row, and the
// derived lists and labels of the sidebar, chat column and composer. It holds no data of
// its own beyond that: everything else is read from `viewModel`. Main thread.
#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class ChatViewModel;
struct ZorvyModelSpec;
class RecordListModel;
class SidebarChatList;

class ContentViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zorvy::ChatViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(bool showSidebar READ showSidebar NOTIFY sidebarChanged)
    Q_PROPERTY(bool sidebarAutoHidden READ sidebarAutoHidden NOTIFY sidebarChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // Chat maps (id, title, createdAt, updatedAt) or null.
    Q_PROPERTY(QVariant renameTarget READ renameTarget WRITE setRenameTarget NOTIFY renameTargetChanged)
    Q_PROPERTY(QString renameTitle READ renameTitle WRITE setRenameTitle NOTIFY renameTitleChanged)
    Q_PROPERTY(QVariant deleteTarget READ deleteTarget WRITE setDeleteTarget NOTIFY deleteTargetChanged)
    Q_PROPERTY(QVariant clearTarget READ clearTarget WRITE setClearTarget NOTIFY clearTargetChanged)
    // The id of the transcript row at the bottom edge ("bottom" for the end anchor), or empty.
    Q_PROPERTY(QString bottomVisibleID READ bottomVisibleID WRITE setBottomVisibleID NOTIFY bottomVisibleIDChanged)
    // The sidebar's chats (SidebarChatList over the view model's chat list): today's, then
    // the others; with a search, the matches. Updated in place, for a list view.
    Q_PROPERTY(QAbstractItemModel* sidebarChats READ sidebarChats CONSTANT)
    // Derived lists, re-read when the view model's chats, open chat, folders, pending fields
    // or turn change (and the chat lists when the search changes). The three chat lists are
    // built whole at each read: the sidebar shows `sidebarChats`.
    Q_PROPERTY(QVariantList todayChats READ todayChats NOTIFY chatListsChanged)
    Q_PROPERTY(QVariantList earlierChats READ earlierChats NOTIFY chatListsChanged)
    Q_PROPERTY(QVariantList filteredChats READ filteredChats NOTIFY chatListsChanged)
    Q_PROPERTY(QVariant openChat READ openChat NOTIFY openChatChanged)
    Q_PROPERTY(QStringList projectPaths READ projectPaths NOTIFY projectPathsChanged)
    Q_PROPERTY(QStringList fieldKeys READ fieldKeys NOTIFY fieldKeysChanged)
    Q_PROPERTY(QStringList readOnlyFieldKeys READ readOnlyFieldKeys NOTIFY readOnlyFieldsChanged)
    Q_PROPERTY(bool showsThinkingRow READ showsThinkingRow NOTIFY thinkingRowChanged)
    Q_PROPERTY(int sidebarWidth READ sidebarWidth CONSTANT)
    Q_PROPERTY(int collapseWidth READ collapseWidth CONSTANT)
public:
    explicit ContentViewState(QObject* parent = nullptr);
    ~ContentViewState() override;

    ChatViewModel* viewModel() const { return viewModel_; }
    void setViewModel(ChatViewModel* viewModel);
    bool showSidebar() const { return showSidebar_; }
    bool sidebarAutoHidden() const { return sidebarAutoHidden_; }
    QString search() const { return search_; }
    void setSearch(const QString& search);
    QVariant renameTarget() const { return renameTarget_; }
    void setRenameTarget(const QVariant& chat);
    QString renameTitle() const { return renameTitle_; }
    void setRenameTitle(const QString& title);
    QVariant deleteTarget() const { return deleteTarget_; }
    void setDeleteTarget(const QVariant& chat);
    QVariant clearTarget() const { return clearTarget_; }
    void setClearTarget(const QVariant& chat);
    QString bottomVisibleID() const { return bottomVisibleID_; }
    void setBottomVisibleID(const QString& id);
    static constexpr int sidebarWidth() { return 260; }
    static constexpr int collapseWidth() { return 700; }

    // ---- Shell
    // Below 700 a shown sidebar hides by the width rule; at 700 or more only a sidebar the
    // width rule hid comes back.
    Q_INVOKABLE void adaptSidebar(qreal width);
    // Shows or hides the sidebar by hand; the width rule no longer counts as its reason.
    Q_INVOKABLE void toggleSidebar();
    // Starts the rename dialog of `chat`: its title into the field, then the target.
    Q_INVOKABLE void beginRename(const QVariant& chat);
    // The dialogs' buttons. Each confirmation calls the view model with its target (when
    // there is one) and then clears the target; `dismiss…` only clears it.
    Q_INVOKABLE void confirmRename();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void confirmClear();
    Q_INVOKABLE void dismissRename() { setRenameTarget({}); }
    Q_INVOKABLE void dismissDelete() { setDeleteTarget({}); }
    Q_INVOKABLE void dismissClear() { setClearTarget({}); }

    // ---- Sidebar
    QAbstractItemModel* sidebarChats() const;
    // The chats (as maps, in the view model's order) dated today by `updatedAt`, or by
    // `createdAt` when that cannot be read; the others; those whose title contains `search`
    // regardless of case (all of them for an empty search).
    Q_INVOKABLE QVariantList todayChats() const;
    Q_INVOKABLE QVariantList earlierChats() const;
    Q_INVOKABLE QVariantList filteredChats() const;
    // The granted folders other than the managed files folder, oldest grant first.
    Q_INVOKABLE QStringList projectPaths() const;
    // The folder's last path component; "iCloud Drive" for the iCloud Drive folder.
    Q_INVOKABLE QString folderDisplayName(const QString& path);
    // The open chat's record when it is saved, else null.
    Q_INVOKABLE QVariant openChat() const;

    // ---- Chat column
    // The picker's title of the selected model: its tier's icon, two spaces, its brand name
    // (empty without a selected model).
    Q_INVOKABLE QString selectedModelTitle() const;
    // The model picker's text of a catalogue entry (a catalog row map).
    Q_INVOKABLE QString menuLabel(const QVariantMap& entry) const;
    // Whether the picker may choose the entry: installed, and this computer has the memory.
    Q_INVOKABLE bool entryEnabled(const QVariantMap& entry) const;
    // The installed models that are no catalogue tier (a folder of the user's own in the
    // models folder), for the picker: maps of `id` and `label` ("✓ " when selected, the
    // model's readable name, " — Local model").
    Q_INVOKABLE QVariantList ownModels() const;
    // The six starters: maps of `symbol`, `title` and `prompt` (translated).
    Q_INVOKABLE QVariantList starters();
    // A turn runs and the assistant has not answered in it yet (no messages, or the last is
    // the user's).
    Q_INVOKABLE bool showsThinkingRow() const;
    // Whether the transcript counts as scrolled to its end.
    Q_INVOKABLE bool isAtBottom() const;

    // ---- Composer
    Q_INVOKABLE bool canSend(const QString& draft);
    // The keys of the pending action's fields in ascending order. Announced only when the
    // keys or the action change, so an edit keeps the fields' editors in place.
    Q_INVOKABLE QStringList fieldKeys() const;
    // The pending action's arguments the user cannot edit but sees before approving (the
    // content of an overwrite, a mail's copies), keys in ascending order, and one's text.
    Q_INVOKABLE QStringList readOnlyFieldKeys() const;
    Q_INVOKABLE QString readOnlyFieldValue(const QString& key) const;
    // "due_date" → "Due Date" (caption), "Due_Date" (placeholder), both in the interface
    // language where the table has them; 2–6 lines for "text" and "body", 1–2 for the others.
    Q_INVOKABLE QString fieldCaption(const QString& key);
    Q_INVOKABLE QString fieldPlaceholder(const QString& key);
    Q_INVOKABLE int fieldMinimumLines(const QString& key);
    Q_INVOKABLE int fieldMaximumLines(const QString& key);
    // Stores one edited field of the pending action.
    Q_INVOKABLE void setField(const QString& key, const QString& value);

signals:
    void viewModelChanged();
    void sidebarChanged();
    void searchChanged();
    void renameTargetChanged();
    void renameTitleChanged();
    void deleteTargetChanged();
    void clearTargetChanged();
    void bottomVisibleIDChanged();
    void chatListsChanged();
    void openChatChanged();
    void projectPathsChanged();
    void fieldKeysChanged();
    void readOnlyFieldsChanged();
    void thinkingRowChanged();

private:
    // Puts `chat` (none when it is no chat map) into `slot`; true when that changed it.
    static bool replaceTarget(QVariant& slot, const QVariant& chat);
    QList<QVariantMap> chatRows() const;
    bool isToday(const QVariantMap& chat) const;
    // Today's local day, from its first millisecond since the epoch to the next day's first.
    std::pair<qint64, qint64> today() const;
    // Tells the sidebar's list which day is today.
    void refreshToday();
    // This computer's physical memory is at least the tier's requirement.
    bool fitsThisComputer(const ZorvyModelSpec& spec) const;

    // Recomputes the field keys; announces them when they or the action changed.
    void updateFieldKeys();

    QPointer<ChatViewModel> viewModel_;
    SidebarChatList* sidebarChats_;
    QList<QMetaObject::Connection> connections_;
    QStringList fieldKeys_;
    QString fieldsActionId_;
    bool showSidebar_ = true;
    bool sidebarAutoHidden_ = false;
    QString search_;
    QVariant renameTarget_;
    QString renameTitle_;
    QVariant deleteTarget_;
    QVariant clearTarget_;
    QString bottomVisibleID_;
};

}  // namespace zorvy
