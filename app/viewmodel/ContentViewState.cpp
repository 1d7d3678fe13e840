#include "app/viewmodel/ContentViewState.h"

#include "app/desktop/UiText.h"
#include "app/viewmodel/ChatViewModel.h"
#include "common/AgentDate.h"
#include "interface/ShownNumbers.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <chrono>

namespace zorvy {
namespace {

bool sameChat(const QVariant& a, const QVariant& b) {
    return a.toMap().value(QStringLiteral("id")) == b.toMap().value(QStringLiteral("id")) && a.isNull() == b.isNull();
}

// Every word's first letter upper case, the rest lower case; a word starts after any
// character that is neither a letter nor a digit.
QString capitalized(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool start = true;
    for (const QChar c : text) {
        out += start ? c.toUpper() : c.toLower();
        start = !c.isLetterOrNumber();
    }
    return out;
}

QDate localDate(std::chrono::system_clock::time_point instant) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

}  // namespace

ContentViewState::ContentViewState(QObject* parent) : QObject(parent) {}

void ContentViewState::setViewModel(ChatViewModel* viewModel) {
    if (viewModel_ == viewModel) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    viewModel_ = viewModel;
    if (viewModel) {
        connections_ << connect(viewModel, &ChatViewModel::chatsChanged, this, &ContentViewState::chatListsChanged)
                     << connect(viewModel, &ChatViewModel::selectedChatIdChanged, this, &ContentViewState::chatListsChanged)
                     << connect(viewModel, &ChatViewModel::grantedFoldersChanged, this, &ContentViewState::projectPathsChanged)
                     << connect(viewModel, &ChatViewModel::pendingActionFieldsChanged, this, &ContentViewState::fieldKeysChanged)
                     << connect(viewModel, &ChatViewModel::isGeneratingChanged, this, &ContentViewState::thinkingRowChanged)
                     << connect(viewModel, &ChatViewModel::messagesChanged, this, &ContentViewState::thinkingRowChanged);
    }
    emit viewModelChanged();
    emit chatListsChanged();
    emit projectPathsChanged();
    emit fieldKeysChanged();
    emit thinkingRowChanged();
}

void ContentViewState::setSearch(const QString& search) {
    if (search_ == search) return;
    search_ = search;
    emit searchChanged();
    emit chatListsChanged();
}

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
    sidebarAutoHidden_ = false;
    emit sidebarChanged();
}

void ContentViewState::beginRename(const QVariant& chat) {
    setRenameTitle(chat.toMap().value(QStringLiteral("title")).toString());
    setRenameTarget(chat);
}

void ContentViewState::confirmRename() {
    if (viewModel_ && !renameTarget_.isNull()) {
        viewModel_->renameChat(renameTarget_.toMap().value(QStringLiteral("id")).toString(), renameTitle_);
    }
    setRenameTarget({});
}

void ContentViewState::confirmDelete() {
    if (viewModel_ && !deleteTarget_.isNull()) {
        viewModel_->deleteChat(deleteTarget_.toMap().value(QStringLiteral("id")).toString());
    }
    setDeleteTarget({});
}

void ContentViewState::confirmClear() {
    if (viewModel_ && !clearTarget_.isNull()) {
        viewModel_->clearChat(clearTarget_.toMap().value(QStringLiteral("id")).toString());
    }
    setClearTarget({});
}

QList<QVariantMap> ContentViewState::chatRows() const {
    QList<QVariantMap> rows;
    if (!viewModel_) return rows;
    for (const auto& chat : viewModel_->chats()) rows.push_back(variantOf(chat));
    return rows;
}

bool ContentViewState::isToday(const QVariantMap& chat) const {
    auto date = AgentDate::parse(chat.value(QStringLiteral("updatedAt")).toString().toStdString());
    if (!date) date = AgentDate::parse(chat.value(QStringLiteral("createdAt")).toString().toStdString());
    if (!date || !viewModel_) return false;
    return localDate(*date) == localDate(viewModel_->environment().now());
}

QVariantList ContentViewState::todayChats() const {
    QVariantList out;
    for (const auto& chat : chatRows()) {
        if (isToday(chat)) out.push_back(chat);
    }
    return out;
}

QVariantList ContentViewState::earlierChats() const {
    QVariantList out;
    for (const auto& chat : chatRows()) {
        if (!isToday(chat)) out.push_back(chat);
    }
    return out;
}

QVariantList ContentViewState::filteredChats() const {
    QVariantList out;
    for (const auto& chat : chatRows()) {
        if (search_.isEmpty() || chat.value(QStringLiteral("title")).toString().contains(search_, Qt::CaseInsensitive)) {
            out.push_back(chat);
        }
    }
    return out;
}

QStringList ContentViewState::projectPaths() const {
    QStringList out;
    if (!viewModel_) return out;
    const QString managed = viewModel_->managedFilesFolder();
    for (const auto& path : viewModel_->grantedFolders()) {
        if (path != managed) out.push_back(path);
    }
    return out;
}

QString ContentViewState::folderDisplayName(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const QString last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    if (last == QLatin1String("com~apple~CloudDocs")) return uiText("iCloud Drive");
    return last;
}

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
    if (!fitsThisComputer(spec)) {
        label += uiTextFormat("Requires %@", {qtText(shownMemoryRequirement(spec.minMemoryGB, AppLanguage::current()))});
    } else if (it->isInstalled()) {
        label += uiText(spec.tagline);
    } else {
        label += uiText("not installed");
    }
    return label;
}

bool ContentViewState::entryEnabled(const QVariantMap& entry) const {
    if (!viewModel_) return false;
    const QString id = entry.value(QStringLiteral("id")).toString();
    for (const auto& e : viewModel_->catalog()) {
        if (qtText(e.id()) == id) return e.isInstalled() && fitsThisComputer(e.spec);
    }
    return false;
}

bool ContentViewState::fitsThisComputer(const ZorvyModelSpec& spec) const {
    return viewModel_ && spec.isCompatible(viewModel_->environment().physicalMemory().value_or(0));
}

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

bool ContentViewState::showsThinkingRow() const {
    if (!viewModel_ || !viewModel_->isGenerating()) return false;
    return viewModel_->messages().empty() || viewModel_->messages().back().role != ChatMessage::Role::assistant;
}

bool ContentViewState::isAtBottom() const {
    if (bottomVisibleID_.isEmpty() || bottomVisibleID_ == QLatin1String("bottom")) return true;
    if (!viewModel_ || viewModel_->messages().empty()) return false;
    return bottomVisibleID_ == qtText(viewModel_->messages().back().id);
}

bool ContentViewState::canSend(const QString& draft) { return !draft.trimmed().isEmpty(); }

QStringList ContentViewState::fieldKeys() const {
    QStringList keys;
    if (!viewModel_) return keys;
    for (const auto& [key, value] : viewModel_->pendingActionFields()) keys.push_back(qtText(key));
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString ContentViewState::fieldCaption(const QString& key) {
    QString spaced = key;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitalized(spaced);
}

QString ContentViewState::fieldPlaceholder(const QString& key) { return capitalized(key); }

int ContentViewState::fieldMinimumLines(const QString& key) {
    return key == QLatin1String("text") || key == QLatin1String("body") ? 2 : 1;
}

int ContentViewState::fieldMaximumLines(const QString& key) {
    return key == QLatin1String("text") || key == QLatin1String("body") ? 6 : 2;
}

void ContentViewState::setField(const QString& key, const QString& value) {
    if (!viewModel_) return;
    QVariantMap fields = viewModel_->pendingActionFieldsValue();
    if (fields.value(key).toString() == value && fields.contains(key)) return;
    fields.insert(key, value);
    viewModel_->setPendingActionFieldsValue(fields);
}

}  // namespace zorvy
