/*
 * Holds the chat window's own state (search text, sidebar, dialog targets, scroll position) and
 * derives what the window shows from the chat view model. `setViewModel` comes first: until then
 * the queries return empty or false. Most results are computed afresh on each call, and the view
 * model's signals are passed on as this object's, telling QML when to ask again. The exceptions
 * are the approval form's field keys, cached to detect real changes, and the sidebar list, which
 * has the search and the day's bounds pushed into it. Dialogs work in two steps: a target chat is
 * set, then a confirm method acts on it and clears it.
 */
#include "app/viewmodel/ContentViewState.h"

#include "app/desktop/UiText.h"
#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/SidebarChatList.h"
#include "common/AgentDate.h"
#include "interface/ShownNumbers.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <chrono>

namespace zorvy {
namespace {

// Chats are the same when their ids match, whatever their titles. The null test separates "no
// chat" from a map without an id, since both give an invalid id.
bool sameChat(const QVariant& a, const QVariant& b) {
    return a.toMap().value(QStringLiteral("id")) == b.toMap().value(QStringLiteral("id")) && a.isNull() == b.isNull();
}

// Every word's first letter upper case, the rest lower case; a word starts after any
// character that is neither a letter nor a digit.
QString capitalized(const QString& text) {
    // "due_date" becomes "Due_Date", since the underscore starts a new word, while "send2FA"
    // becomes "Send2fa", since a digit does not.
    QString out;
    out.reserve(text.size());
    bool start = true;
    for (const QChar c : text) {
        out += start ? c.toUpper() : c.toLower();
        start = !c.isLetterOrNumber();
    }
    return out;
}

// Uses the local time zone, unlike the UTC dates of the messages, because "today" depends on where
// the user is.
QDate localDate(std::chrono::system_clock::time_point instant) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

}  // namespace

// The sidebar list receives this object as its parent, so QObject ownership covers it and the
// destructor has nothing to delete.
ContentViewState::ContentViewState(QObject* parent) : QObject(parent), sidebarChats_(new SidebarChatList(this)) {}

ContentViewState::~ContentViewState() = default;

QAbstractItemModel* ContentViewState::sidebarChats() const { return sidebarChats_; }

void ContentViewState::setViewModel(ChatViewModel* viewModel) {
    // Setting the same view model again must not connect a second time or send signals.
    if (viewModel_ == viewModel) return;
    // The stored connections are cut before the pointer changes; otherwise the previous view model
    // would go on triggering updates here.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    viewModel_ = viewModel;
    // Needs the new `viewModel_`, whose clock it reads, and runs before the source model is set so
    // that the new rows meet the right day bounds at once.
    refreshToday();
    sidebarChats_->setSourceModel(viewModel ? viewModel->chatsModel() : nullptr);
    if (viewModel) {
        // Qt runs these in the order connected. Signals joined to signals are simply passed on;
        // `updateFieldKeys` and `refreshToday` do work first. The selected chat affects the chat
        // lists' signal as well as the open chat.
        connections_ << connect(viewModel, &ChatViewModel::chatsChanged, this, &ContentViewState::chatListsChanged)
                     << connect(viewModel, &ChatViewModel::chatsChanged, this, &ContentViewState::openChatChanged)
                     << connect(viewModel, &ChatViewModel::chatsChanged, this, &ContentViewState::refreshToday)
                     << connect(viewModel, &ChatViewModel::selectedChatIdChanged, this, &ContentViewState::chatListsChanged)
                     << connect(viewModel, &ChatViewModel::selectedChatIdChanged, this, &ContentViewState::openChatChanged)
                     << connect(viewModel, &ChatViewModel::grantedFoldersChanged, this, &ContentViewState::projectPathsChanged)
                     << connect(viewModel, &ChatViewModel::pendingActionFieldsChanged, this,
                                &ContentViewState::updateFieldKeys)
                     << connect(viewModel, &ChatViewModel::pendingActionApprovalChanged, this,
                                &ContentViewState::updateFieldKeys)
                     << connect(viewModel, &ChatViewModel::pendingActionApprovalChanged, this,
                                &ContentViewState::readOnlyFieldsChanged)
                     << connect(viewModel, &ChatViewModel::isGeneratingChanged, this, &ContentViewState::thinkingRowChanged)
                     << connect(viewModel, &ChatViewModel::messagesChanged, this, &ContentViewState::thinkingRowChanged);
    }
    // Everything derived from the view model may now differ, also when it became null, so each
    // dependent property is announced.
    emit viewModelChanged();
    emit chatListsChanged();
    emit openChatChanged();
    emit projectPathsChanged();
    updateFieldKeys();
    // `updateFieldKeys` stays silent when the keys and action id match the previous ones; this
    // makes sure bindings read again from the new view model.
    emit fieldKeysChanged();
    emit readOnlyFieldsChanged();
    emit thinkingRowChanged();
}

// Compares the pending action's keys and id with the cached ones and signals only on a difference.
// Changing the value of an existing key leaves both equal, so typing in a field doesn't make the
// form rebuild its fields.
void ContentViewState::updateFieldKeys() {
    QStringList keys;
    QString actionId;
    if (viewModel_) {
        for (const auto& [key, value] : viewModel_->pendingActionFields()) keys.push_back(qtText(key));
        // A fixed order keeps the fields in place and lets the lists be compared directly.
        std::sort(keys.begin(), keys.end());
        if (const auto& approval = viewModel_->pendingActionApproval()) actionId = qtText(approval->id);
    }
    // The fields are set after their action: a new action with the same keys still counts.
    if (keys == fieldKeys_ && actionId == fieldsActionId_) return;
    // Stored before the signal, so a handler calling `fieldKeys` gets the new list.
    fieldKeys_ = keys;
    fieldsActionId_ = actionId;
    emit fieldKeysChanged();
}

// The search is needed in two places: the sidebar list filters with its own copy, and
// `filteredChats` reads `search_`. Both must be set before the signals go out.
void ContentViewState::setSearch(const QString& search) {
    if (search_ == search) return;
    search_ = search;
    refreshToday();
    sidebarChats_->setSearch(search);
    emit searchChanged();
    emit chatListsChanged();
}

// Shared by the three dialog targets; returns whether the slot changed, so the caller knows to
// signal. Null and an empty map both mean "no target" and are stored as null, which the confirm
// methods test. A chat with the id already held leaves the stored map as it is, even if its title
// differs.
bool ContentViewState::replaceTarget(QVariant& slot, const QVariant& chat) {
    const QVariant value = chat.toMap().isEmpty() ? QVariant() : chat;
    if (sameChat(slot, value)) return false;
    slot = value;
    return true;
}

void ContentViewState::setRenameTarget(const QVariant& chat) {
    if (replaceTarget(renameTarget_, chat)) emit renameTargetChanged();
}

void ContentViewState::setRenameTitle(const QString& title) {
    if (renameTitle_ == title) return;
    renameTitle_ = title;
    emit renameTitleChanged();
}

void ContentViewState::setDeleteTarget(const QVariant& chat) {
    if (replaceTarget(deleteTarget_, chat)) emit deleteTargetChanged();
}

void ContentViewState::setClearTarget(const QVariant& chat) {
    if (replaceTarget(clearTarget_, chat)) emit clearTargetChanged();
}

void ContentViewState::setBottomVisibleID(const QString& id) {
    if (bottomVisibleID_ == id) return;
    bottomVisibleID_ = id;
    emit bottomVisibleIDChanged();
}

// Hides the sidebar in a narrow window and brings it back only if this method hid it. For example,
// shown and narrowed gives hidden with the flag set, and widening shows it again; a sidebar the
// user closed has no flag and stays closed. A width equal to `collapseWidth()` counts as wide.
void ContentViewState::adaptSidebar(qreal width) {
    if (width < collapseWidth()) {
        if (!showSidebar_) return;
        showSidebar_ = false;
        sidebarAutoHidden_ = true;
    } else {
        if (!sidebarAutoHidden_) return;
        showSidebar_ = true;
        sidebarAutoHidden_ = false;
    }
    emit sidebarChanged();
}

void ContentViewState::toggleSidebar() {
    showSidebar_ = !showSidebar_;
    // The user's choice replaces the automatic one, so widening won't undo it. A sidebar opened in
    // a narrow window is hidden again by the next `adaptSidebar` call at such a width.
    sidebarAutoHidden_ = false;
    emit sidebarChanged();
}

// The title is set first, so whatever reacts to the new target already finds the text to edit.
void ContentViewState::beginRename(const QVariant& chat) {
    setRenameTitle(chat.toMap().value(QStringLiteral("title")).toString());
    setRenameTarget(chat);
}

// The id is read before the target is cleared, since clearing drops it. The target is cleared even
// without a view model, and a second call finds null and renames nothing. The title is passed on
// exactly as typed.
void ContentViewState::confirmRename() {
    if (viewModel_ && !renameTarget_.isNull()) {
        viewModel_->renameChat(renameTarget_.toMap().value(QStringLiteral("id")).toString(), renameTitle_);
    }
    setRenameTarget({});
}

// Acts on the stored target, not on the selected chat, so changing the selection while the
// question is open doesn't change what is deleted.
void ContentViewState::confirmDelete() {
    if (viewModel_ && !deleteTarget_.isNull()) {
        viewModel_->deleteChat(deleteTarget_.toMap().value(QStringLiteral("id")).toString());
    }
    setDeleteTarget({});
}

// Follows the same steps as `confirmDelete`, with its own target, so one dialog can't act on
// another's chat.
void ContentViewState::confirmClear() {
    if (viewModel_ && !clearTarget_.isNull()) {
        viewModel_->clearChat(clearTarget_.toMap().value(QStringLiteral("id")).toString());
    }
    setClearTarget({});
}

// Builds a new map for every chat on each call, in the view model's order; the list queries below
// each pay that cost.
QList<QVariantMap> ContentViewState::chatRows() const {
    QList<QVariantMap> rows;
    if (!viewModel_) return rows;
    for (const auto& chat : viewModel_->chats()) rows.push_back(variantOf(chat));
    return rows;
}

// Returns the day as milliseconds from local midnight up to, but not including, the next one. The
// end comes from the next date, not from adding 24 hours: on a 23-hour day at a clock change the
// range is 82,800,000 ms. Without a view model the range is empty, so no chat is today's.
std::pair<qint64, qint64> ContentViewState::today() const {
    if (!viewModel_) return {0, 0};
    const QDate day = localDate(viewModel_->environment().now());
    return {QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch(), QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()};
}

// The sidebar list keeps these bounds until the next call, which comes with a new view model, a
// chat change or a new search.
void ContentViewState::refreshToday() {
    const auto [start, end] = today();
    sidebarChats_->setToday(start, end);
}

// A chat active exactly at midnight belongs to the day that begins. One without a readable date,
// or dated after today, is not today's and so goes to `earlierChats`.
bool ContentViewState::isToday(const QVariantMap& chat) const {
    const QVariant activeAt = chat.value(QStringLiteral("activeAt"));
    const auto [start, end] = today();
    return activeAt.isValid() && activeAt.toLongLong() >= start && activeAt.toLongLong() < end;
}

QVariantList ContentViewState::todayChats() const {
    QVariantList out;
    for (const auto& chat : chatRows()) {
        if (isToday(chat)) out.push_back(chat);
    }
    return out;
}

// Uses the negated test of `todayChats`, so chats without a date still appear somewhere. Neither
// list applies the search.
QVariantList ContentViewState::earlierChats() const {
    QVariantList out;
    for (const auto& chat : chatRows()) {
        if (!isToday(chat)) out.push_back(chat);
    }
    return out;
}

// Ignores the day and matches titles only: "rep" finds "Weekly Report". The search isn't trimmed,
// so a single space matches just titles containing one; an empty search keeps all chats.
QVariantList ContentViewState::filteredChats() const {
    QVariantList out;
    for (const auto& chat : chatRows()) {
        if (search_.isEmpty() || chat.value(QStringLiteral("title")).toString().contains(search_, Qt::CaseInsensitive)) {
            out.push_back(chat);
        }
    }
    return out;
}

// Leaves out the folder the app manages itself. Paths are compared as plain text, so a trailing
// slash would make them different.
QStringList ContentViewState::projectPaths() const {
    QStringList out;
    if (!viewModel_) return out;
    const QString managed = viewModel_->managedFilesFolder();
    for (const auto& path : viewModel_->grantedFolders()) {
        if (path != managed) out.push_back(path);
    }
    return out;
}

// Trailing slashes are cut first, or the last component would be empty: "/work/Docs//" gives
// "Docs". The loop stops at one character, so "/" survives it and then gives an empty name. A path
// without a slash is returned whole, since -1 + 1 starts at 0.
QString ContentViewState::folderDisplayName(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const QString last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    // iCloud Drive's folder has this technical name on disk, so it is replaced by the one users
    // know.
    if (last == QLatin1String("com~apple~CloudDocs")) return uiText("iCloud Drive");
    return last;
}

// Null when no chat has the selected id, for instance when the selection is empty or its chat
// isn't in the list.
QVariant ContentViewState::openChat() const {
    if (!viewModel_) return {};
    const std::string id = viewModel_->selectedChatId().toStdString();
    for (const auto& chat : viewModel_->chats()) {
        if (chat.id == id) return variantOf(chat);
    }
    return {};
}

QString ContentViewState::selectedModelTitle() const {
    if (!viewModel_ || !viewModel_->selectedModel()) return {};
    const LocalModel& model = *viewModel_->selectedModel();
    // A model outside the known specs has no icon; the two spaces stay in front of its name.
    const auto spec = model.spec();
    return (spec ? qtText(spec->icon) : QString()) + QStringLiteral("  ") + qtText(model.brandName());
}

QString ContentViewState::menuLabel(const QVariantMap& entry) const {
    if (!viewModel_) return {};
    const QString id = entry.value(QStringLiteral("id")).toString();
    const auto& catalog = viewModel_->catalog();
    const auto it = std::find_if(catalog.begin(), catalog.end(),
                                 [&](const ModelCatalogEntry& e) { return qtText(e.id()) == id; });
    if (it == catalog.end()) return {};
    const ZorvyModelSpec& spec = it->spec;
    QString label;
    if (it->installed && viewModel_->selectedModel() && *it->installed == *viewModel_->selectedModel()) {
        label += QStringLiteral("\u2713 ");
    }
    label += qtText(spec.icon) + QStringLiteral("  ") + qtText(spec.brand);
    if (spec.recommended) label += QStringLiteral(" \u2B50");
    label += QStringLiteral(" \u2014 ");
    // Memory is tested before installation, so a model that is installed but too large shows its
    // requirement. This matches `entryEnabled`, which also refuses it.
    if (!fitsThisComputer(spec)) {
        label += uiTextFormat("Requires %@", {qtText(shownMemoryRequirement(spec.minMemoryGB, AppLanguage::current()))});
    } else if (it->isInstalled()) {
        label += uiText(spec.tagline);
    } else {
        label += uiText("not installed");
    }
    return label;
}

// Needs both an installed model and enough memory; an id not in the catalogue is disabled.
bool ContentViewState::entryEnabled(const QVariantMap& entry) const {
    if (!viewModel_) return false;
    const QString id = entry.value(QStringLiteral("id")).toString();
    for (const auto& e : viewModel_->catalog()) {
        if (qtText(e.id()) == id) return e.isInstalled() && fitsThisComputer(e.spec);
    }
    return false;
}

// Lists the models that no catalogue entry has installed, so none appears twice in the menu: with
// a and b installed from the catalogue and models a and c present, only c gets a row. The check
// mark needs the whole model to equal the selected one, while the catalogue test compares ids.
QVariantList ContentViewState::ownModels() const {
    QVariantList out;
    if (!viewModel_) return out;
    for (const LocalModel& model : viewModel_->models()) {
        const auto& catalog = viewModel_->catalog();
        const bool tier = std::any_of(catalog.begin(), catalog.end(), [&](const ModelCatalogEntry& e) {
            return e.installed && e.installed->id == model.id;
        });
        if (tier) continue;
        QString label;
        if (viewModel_->selectedModel() && *viewModel_->selectedModel() == model) label += QStringLiteral("\u2713 ");
        label += qtText(model.brandName()) + QStringLiteral(" \u2014 ") + uiText(model.tagline());
        out.push_back(QVariantMap{{QStringLiteral("id"), qtText(model.id)}, {QStringLiteral("label"), label}});
    }
    return out;
}

// When the memory size can't be determined, the spec is asked about 0.
bool ContentViewState::fitsThisComputer(const ZorvyModelSpec& spec) const {
    return viewModel_ && spec.isCompatible(viewModel_->environment().physicalMemory().value_or(0));
}

// The table is built once and holds the source texts; `uiText` runs on every call, so the result
// isn't fixed to the language of the first one. Symbols are identifiers and skip it.
QVariantList ContentViewState::starters() {
    struct Starter {
        const char* symbol;
        const char* title;
        const char* prompt;
    };
    static const Starter list[] = {
        {"folder", "Organize files", "Sort the files in my Downloads folder by type"},
        {"doc.richtext", "Professional report",
         "Create a polished quarterly report with headings, bullets, a metrics table, header, footer, and page numbers"},
        {"tablecells", "Build a workbook",
         "Create a professional budget workbook with Summary and Assumptions sheets, formulas, currency formatting, "
         "filters, and a frozen header"},
        {"rectangle.on.rectangle.angled", "Make a presentation",
         "Create a polished 16:9 leadership presentation with an executive summary, performance, and next-steps slides"},
        {"doc.badge.arrow.up", "Export to PDF", "Export my latest report to PDF"},
        {"calendar", "Check my day", "What's on my calendar today?"},
    };
    QVariantList out;
    for (const auto& s : list) {
        out.push_back(QVariantMap{{QStringLiteral("symbol"), QString::fromLatin1(s.symbol)},
                                  {QStringLiteral("title"), uiText(s.title)},
                                  {QStringLiteral("prompt"), uiText(s.prompt)}});
    }
    return out;
}

// Shown from the start of generation until the last message is the assistant's, when the reply
// itself takes its place. An empty chat counts as still waiting.
bool ContentViewState::showsThinkingRow() const {
    if (!viewModel_ || !viewModel_->isGenerating()) return false;
    return viewModel_->messages().empty() || viewModel_->messages().back().role != ChatMessage::Role::assistant;
}

// Before any position is reported the view counts as at the bottom. Otherwise it must show the end
// marker "bottom" or the last message.
bool ContentViewState::isAtBottom() const {
    if (bottomVisibleID_.isEmpty() || bottomVisibleID_ == QLatin1String("bottom")) return true;
    if (!viewModel_ || viewModel_->messages().empty()) return false;
    return bottomVisibleID_ == qtText(viewModel_->messages().back().id);
}

bool ContentViewState::canSend(const QString& draft) { return !draft.trimmed().isEmpty(); }

QStringList ContentViewState::fieldKeys() const { return fieldKeys_; }

// Sorted like `fieldKeys`, but computed on each call instead of cached.
QStringList ContentViewState::readOnlyFieldKeys() const {
    QStringList keys;
    if (!viewModel_ || !viewModel_->pendingActionApproval()) return keys;
    for (const auto& [key, value] : viewModel_->pendingActionApproval()->readOnlyFields) keys.push_back(qtText(key));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// An unknown key gives a null text; `find` is used so that looking it up adds nothing to the
// fields.
QString ContentViewState::readOnlyFieldValue(const QString& key) const {
    if (!viewModel_ || !viewModel_->pendingActionApproval()) return {};
    const auto& fields = viewModel_->pendingActionApproval()->readOnlyFields;
    const auto found = fields.find(stdText(key));
    return found == fields.end() ? QString() : qtText(found->second);
}

// "_due_date" becomes " due date", is trimmed, and reads "Due Date" before `uiText` looks it up.
QString ContentViewState::fieldCaption(const QString& key) {
    QString spaced = key;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    // A marker the tools add themselves starts with "_": no leading space in its caption.
    return uiText(capitalized(spaced.trimmed()).toStdString());
}

// Underscores stay here, unlike in the caption: "due_date" gives "Due_Date".
QString ContentViewState::fieldPlaceholder(const QString& key) { return uiText(capitalized(key).toStdString()); }

// Long texts get 2 to 6 lines, other fields 1 to 2. `fieldMaximumLines` tests the same two keys,
// so a new long field has to be added to both.
int ContentViewState::fieldMinimumLines(const QString& key) {
    return key == QLatin1String("text") || key == QLatin1String("body") ? 2 : 1;
}

int ContentViewState::fieldMaximumLines(const QString& key) {
    return key == QLatin1String("text") || key == QLatin1String("body") ? 6 : 2;
}

// Changes one entry in a copy of all the fields and writes the whole map back. An unchanged value
// returns early, which avoids needless change signals. The `contains` test is needed because a
// missing key also reads as "": setting a new field to an empty text must still add it.
void ContentViewState::setField(const QString& key, const QString& value) {
    if (!viewModel_) return;
    QVariantMap fields = viewModel_->pendingActionFieldsValue();
    if (fields.value(key).toString() == value && fields.contains(key)) return;
    fields.insert(key, value);
    viewModel_->setPendingActionFieldsValue(fields);
}

}  // namespace zorvy
