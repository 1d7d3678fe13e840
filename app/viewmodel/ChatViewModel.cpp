// The chat view model's core: the start-up in its fixed order, the teardown, the queued
// task and the published state's setters and QML forms. Each area's operations are in its
// own ChatViewModel<Area>.cpp.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/DesktopServices.h"
#include "app/desktop/LoopbackOAuthSession.h"
#include "app/desktop/UiText.h"
#include "app/viewmodel/SettingsPageRows.h"
#include "runtime/NativeAgentRuntime.h"
#include "files/ManagedFileLibrary.h"
#include "interface/UserDefaults.h"

#include <QMetaObject>

#include <algorithm>

namespace zorvy {

namespace {

// Panels that are always cancelled, for a view model given none.
class CancelledFilePanels final : public FilePanels {
public:
    // Each panel calls `done` before the method returns, so the calling code must not count on its
    // callback running later. An empty optional stands for a cancelled choice.
    void chooseFolder(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    // An empty list is the cancelled choice here, since this callback takes a list and not an
    // optional.
    void chooseImages(std::function<void(QStringList)> done) override { done({}); }
    void chooseSaveLocation(const SavePanelRequest&, std::function<void(std::optional<QString>)> done) override {
        done(std::nullopt);
    }
};

}  // namespace

// Members are initialised in the order the header declares them, not in the order of this list.
// The list relies on `environment_` standing before `desktop_`, because the default
// SystemDesktopServices is built from `*environment_`. `calls_` stands before `runtime_`, so the
// pool exists before the runtime and outlives it. `runtime` must not be null: the body uses it at
// once for the shared host and the goals view model.
ChatViewModel::ChatViewModel(std::unique_ptr<NativeAgentRuntime> runtime, ChatViewModelServices services,
                             QObject* parent)
    : QObject(parent),
      modelBundle_(services.modelBundle ? *services.modelBundle : ModelBundle::main()),
      modelServer_(services.modelServer ? *services.modelServer : ModelServerSettings::defaults()),
      messagesModel_(new RecordListModel(rowKeys::messages, this)),
      activitiesModel_(new RecordListModel(rowKeys::activities, this)),
      selectedImagesModel_(new RecordListModel(rowKeys::selectedImages, this)),
      chatsModel_(new RecordListModel(rowKeys::chats, this)),
      modelsModel_(new RecordListModel(rowKeys::models, this)),
      catalogModel_(new RecordListModel(rowKeys::catalog, this)),
      grantedFoldersModel_(new RecordListModel(rowKeys::grantedFolders, this)),
      permanentMemoriesModel_(new RecordListModel(rowKeys::permanentMemories, this)),
      integrationHealthReportsModel_(new RecordListModel(rowKeys::integrationHealthReports, this)),
      universalContactsModel_(new RecordListModel(rowKeys::universalContacts, this)),
      universalContactGroupsModel_(new RecordListModel(rowKeys::universalContactGroups, this)),
      tasksModel_(new RecordListModel(rowKeys::tasks, this)),
      externalConnectionsModel_(new RecordListModel(rowKeys::externalConnections, this)),
      localCapabilitiesModel_(new RecordListModel(rowKeys::localCapabilities, this)),
      environment_(services.environment ? services.environment : &Environment::process()),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standard()),
      filePanels_(services.filePanels ? std::move(services.filePanels) : std::make_shared<CancelledFilePanels>()),
      desktop_(services.desktop ? std::move(services.desktop)
                                : std::make_shared<SystemDesktopServices>(*environment_)),
      websiteRedirectURI_(services.websiteRedirectURI.isEmpty() ? LoopbackOAuthSession::defaultRedirectURI()
                                                                : services.websiteRedirectURI),
      applicationExecutable_(std::move(services.applicationExecutable)),
      calls_(this),
      runtime_(std::move(runtime)) {
    // The integration services over the runtime's shared host, one per runtime.
    dispatch::IntegrationConnectionsOptions integrationOptions = std::move(services.integrationOptions);
    // An environment the caller put into the options is kept; otherwise the connections read the
    // same variables, folders and clock as the view model.
    if (!integrationOptions.environment) integrationOptions.environment = environment_;
    // Built in the body and not in the initialiser list: `integrations_` is declared before
    // `runtime_`, so the runtime would not yet be in place when its turn came. Only one branch
    // runs, so the options are moved from once.
    integrations_ = services.makeIntegrations
                        ? services.makeIntegrations(runtime_->sharedHost(), std::move(integrationOptions))
                        : std::make_shared<IntegrationServices>(runtime_->sharedHost(), std::move(integrationOptions));
    // 1. Initial values straight into the storage: no observer runs, no key is written.
    language_ = AppLanguage::current(*defaults_);
    // There are two fallbacks: a missing key reads as "system", and a stored text that names no
    // appearance makes fromRawValue return nothing, which gives AppAppearance::system. Neither
    // case is written back to the user defaults.
    appearance_ = AppAppearance::fromRawValue(defaults_->string(AppAppearance::defaultsKey).value_or("system"))
                      .value_or(AppAppearance::system);
    launchAtLogin_ = systemLaunchAtLogin();
    // The window begins on an id of its own, before the stored chats have been read, so a turn can
    // be started without choosing a chat from the list.
    selectedChatId_ = newChatId();
    status_ = uiText("Looking for local models…");
    googleRedirectURI_ = LoopbackOAuthSession::defaultRedirectURI();
    // The editable field starts equal to the address in use; from here on the two are separate
    // values with their own setters.
    googleRedirectInput_ = googleRedirectURI_;
    // 2. The goals view model over the same runtime.
    QuestsViewModel::Options questOptions = std::move(services.quests);
    // The lambda holds a bare `this`. That works because the view model owns `quests_` and resets
    // it as the first step of its destructor, while `this` is still whole.
    if (!questOptions.physicalMemory) questOptions.physicalMemory = [this] { return physicalMemory(); };
    if (!questOptions.now) {
        // The pointer is copied into a local so that the clock lambda captures the environment
        // alone and not the view model. The environment has to outlive both.
        const Environment* env = environment_;
        questOptions.now = [env] { return env->now(); };
    }
    // The goals view model is built over `*runtime_` and `calls_`, so both must be in place here
    // and must still be there when `quests_` is destroyed.
    quests_ = std::make_unique<QuestsViewModel>(*runtime_, calls_, std::move(questOptions));
    // 3. The chosen Google services.
    selectedGoogleCapabilities_ = loadGoogleCapabilities();
    // 4-5. The managed files folder, prepared (a failure is ignored) and made the work folder.
    try {
        // Only exceptions derived from std::exception are swallowed. A folder that can't be
        // prepared must not keep the application from starting.
        files::ManagedFileLibrary::prepare(*environment_);
    } catch (const std::exception&) {
    }
    // This stands outside the try block, so the work folder is set even when preparing it failed.
    // The member is written directly and activeWorkFolderChanged is not emitted.
    activeWorkFolder_ = QString::fromStdString(files::ManagedFileLibrary::directory(*environment_).string());
    // 6. The goals screens' way back to the chat.
    quests_->openChat = [self = QPointer<ChatViewModel>(this)] {
        // The QPointer turns null once the view model is destroyed, so a late call of this hook
        // does nothing.
        if (self) self->setActivePane(MainPane::chat);
    };
    // A goals file found damaged while the board was read is told in the main window.
    quests_->boardRead = [self = QPointer<ChatViewModel>(this)](const QString& failure) {
        // The hook can be called after the view model is gone, and both steps below need it.
        if (!self) return;
        // Looked for after every read of the board, also a successful one: a damaged file can have
        // been set aside while the read itself reported no failure.
        self->tellDamagedFiles();
        // An empty `failure` means that the board was read. Otherwise its text takes the place of
        // %@ in the translated sentence.
        if (!failure.isEmpty()) self->showNotice(uiTextFormat("Zorvy AI could not read your goals: %@", {failure}));
    };
    // 7. The model list, at once.
    refreshModels();
    // 8-11. Tasks that run after the constructor returned, in this order, and the Google
    // configuration at once between them.
    task([this] { refreshGrantedFoldersAsync(); });
    // The queue fixes only the order in which the tasks start. A task whose runtime call is still
    // being waited for does not hold back the next one.
    task([this] { refreshAccountAndChats(); });
    // This is a plain call between two queued ones, so it runs before all three tasks, including
    // the folder task queued above it. Work that depends on the account or the folders can't be
    // put here.
    refreshGoogleConfiguration();
    task([this] { refreshConnections(); });
}

// The runtime goes first (its destructor ends every turn and wait), then the pool.
ChatViewModel::~ChatViewModel() {
    // The goals view model uses the runtime and the pool, so it goes before either of them.
    quests_.reset();
    // Done in the destructor's body, while `calls_` and every other member still exist. Waits that
    // end because the runtime goes away therefore still find the pool they run on.
    runtime_.reset();
}

// Tasks queued on this object run in the order they were queued, and only once control is back in
// the event loop; without a running loop they stay pending. Qt discards those still pending when
// the object is destroyed, which is why bodies may capture a bare `this`.
void ChatViewModel::task(std::function<void()> body) {
    // The queued connection must be named: the default type would run the body at once when called
    // from the object's own thread, before the calling operation has returned.
    QMetaObject::invokeMethod(this, std::move(body), Qt::QueuedConnection);
}

// ---- Typed state with observers

void ChatViewModel::setLanguage(AppLanguage language) {
    // Besides saving work, this check ends the round trip when a control bound to the property
    // writes back the value it was just told.
    if (language_ == language) return;
    language_ = language;
    // The choice is stored before languageChanged is emitted, so a slot that looks the language up
    // in the user defaults finds the new one.
    AppLanguage::setCurrent(language, *defaults_);
    emit languageChanged();
    // The work log's rows and the waiting action's card are shown in the interface language
    // when they are read: they are read again.
    activitiesModel_->sync(rowsOf(activities_));
    // The request itself has not changed, so setPendingActionApproval would return early. Emitting
    // the signal by hand makes the screens call pendingActionApprovalValue() again.
    if (pendingActionApproval_) emit pendingActionApprovalChanged();
}

// A key is written only for a real change; the value read by the constructor goes straight into
// the member and never passes through here.
void ChatViewModel::setAppearance(AppAppearance appearance) {
    if (appearance_ == appearance) return;
    appearance_ = appearance;
    // Stored as the raw text that the constructor reads back through AppAppearance::fromRawValue,
    // so the two must keep using the same form.
    defaults_->set(AppAppearance::defaultsKey, std::string(appearance.rawValue()));
    emit appearanceChanged();
}

// ---- Typed state

// Each setter stores a changed value and notifies; an equal value changes nothing.
#define ZORVY_FIELD_SETTER(setter, Type, name) \
    void ChatViewModel::setter(Type value) {   \
        if (name##_ == value) return;          \
        name##_ = std::move(value);            \
        emit name##Changed();                  \
    }
using FieldMap = std::map<std::string, std::string>;
// The first use defines setActivePane, which assigns `activePane_` and then emits
// activePaneChanged(). The member is set before the signal, so slots read the new value. For
// setters taking `const QString&` the std::move in the macro makes a copy, and the caller's string
// stays intact. FieldMap is needed because the comma inside std::map's angle brackets would split
// the macro's argument in two.
ZORVY_FIELD_SETTER(setActivePane, MainPane, activePane)
ZORVY_FIELD_SETTER(setSelectedTool, ToolSelection, selectedTool)
ZORVY_FIELD_SETTER(setPendingPermission, std::optional<AgentPermissionRequest>, pendingPermission)
ZORVY_FIELD_SETTER(setPendingActionApproval, std::optional<AgentActionApprovalRequest>, pendingActionApproval)
ZORVY_FIELD_SETTER(setPendingActionFields, FieldMap, pendingActionFields)
ZORVY_FIELD_SETTER(setSelectedModel, std::optional<LocalModel>, selectedModel)
ZORVY_FIELD_SETTER(setModelLoadState, ModelLoadState, modelLoadState)
ZORVY_FIELD_SETTER(setActiveWorkFolder, std::optional<QString>, activeWorkFolder)

void ChatViewModel::setAccount(std::optional<LocalAccount> value) {
    // The whole record is compared, so a changed name under the same id still notifies the
    // screens.
    if (account_ == value) return;
    // Worked out before the move below, which overwrites the old account and empties `value`. From
    // id 5 to id 7, or from id 5 to no account, it is true; from id 5 to id 5 with a new name, or
    // from no account to id 5, it is false.
    const bool anotherAccount = account_ && (!value || value->id != account_->id);
    account_ = std::move(value);
    emit accountChanged();
    // The folders, connections, tasks and memory shown are the account's own: after a change
    // of account they are read anew (the first account is read by the start-up).
    if (anotherAccount)
        task([this] {
            // Run as a task, so both reads start after `account_` holds the new value and after
            // the code that called the setter has returned.
            refreshGrantedFoldersAsync();
            refreshConnections();
        });
}
ZORVY_FIELD_SETTER(setPermanentMemorySettings, PermanentMemorySettings, permanentMemorySettings)
ZORVY_FIELD_SETTER(setFileBackupSummary, std::optional<files::Summary>, fileBackupSummary)
ZORVY_FIELD_SETTER(setGoogleConnection, GoogleConnectionRecord, googleConnection)
ZORVY_FIELD_SETTER(setSelectedExternalApp, ExternalApp, selectedExternalApp)
ZORVY_FIELD_SETTER(setMicrosoftConnection, ExternalAppConnectionRecord, microsoftConnection)
ZORVY_FIELD_SETTER(setInstagramConnection, InstagramConnectionRecord, instagramConnection)
ZORVY_FIELD_SETTER(setTelegramConnection, TelegramConnectionRecord, telegramConnection)
ZORVY_FIELD_SETTER(setReminderBotURL, std::optional<QUrl>, reminderBotURL)

void ChatViewModel::upsertMessage(const ChatMessage& message) {
    // The search starts at the front, so its cost grows with the transcript. appendMessage skips
    // it for a message known to be new.
    auto it = std::find_if(messages_.begin(), messages_.end(), [&](const ChatMessage& m) { return m.id == message.id; });
    if (it == messages_.end()) {
        messages_.push_back(message);
    } else if (*it == message) {
        // An identical message leaves the row and the signal alone.
        return;
    } else {
        *it = message;
    }
    // Reached after an insertion and after a replacement, so the row model follows `messages_` in
    // both cases. `transcriptEpoch_` stays as it is: to a running turn this is still the same
    // transcript.
    messagesModel_->upsert(variantOf(message));
    emit messagesChanged();
}

// ---- QML forms

QString ChatViewModel::languageRawValue() const { return QString::fromUtf8(language_.rawValue()); }
// A text that names no language is ignored: the value stays and no signal is sent. The appearance,
// tool and connected-app forms below treat unknown texts the same way.
void ChatViewModel::setLanguageRawValue(const QString& raw) {
    if (auto language = AppLanguage::fromRawValue(raw.toStdString())) setLanguage(*language);
}
QString ChatViewModel::appearanceRawValue() const { return QString::fromUtf8(appearance_.rawValue()); }
void ChatViewModel::setAppearanceRawValue(const QString& raw) {
    if (auto appearance = AppAppearance::fromRawValue(raw.toStdString())) setAppearance(*appearance);
}
QString ChatViewModel::selectedToolRawValue() const { return qtText(ToolSelections::rawValue(selectedTool_)); }
void ChatViewModel::setSelectedToolRawValue(const QString& raw) {
    if (auto tool = ToolSelections::fromRawValue(raw.toStdString())) setSelectedTool(*tool);
}
// The map is a copy. A screen that edits a field has to write the whole map back through
// setPendingActionFieldsValue for the change to count.
QVariantMap ChatViewModel::pendingActionFieldsValue() const {
    QVariantMap map;
    for (const auto& [key, value] : pendingActionFields_) map.insert(qtText(key), qtText(value));
    return map;
}
// The given map replaces the old one whole, so a key left out is dropped and not kept with its
// earlier value.
void ChatViewModel::setPendingActionFieldsValue(const QVariantMap& fields) {
    std::map<std::string, std::string> map;
    // Every value becomes text: the number 3 is stored as "3", and a value QVariant can't turn
    // into text is stored as empty text.
    for (auto it = fields.begin(); it != fields.end(); ++it) map[stdText(it.key())] = stdText(it.value().toString());
    setPendingActionFields(std::move(map));
}
QString ChatViewModel::selectedExternalAppRawValue() const {
    return QString::fromUtf8(std::string(rawValue(selectedExternalApp_)));
}
void ChatViewModel::setSelectedExternalAppRawValue(const QString& raw) {
    if (auto app = externalAppFromRawValue(raw.toStdString())) setSelectedExternalApp(*app);
}

// ---- Lists

// Each list is replaced whole and its model follows by id.
#define ZORVY_LIST_SETTER(Type, name, Name)          \
    void ChatViewModel::set##Name(Type value) {      \
        if (name##_ == value) return;                \
        name##_ = std::move(value);                  \
        name##Model_->sync(rowsOf(name##_));         \
        emit name##Changed();                        \
    }
// The row model is brought up to date before the signal, so a slot of activitiesChanged finds the
// vector and the rows in agreement. The property hands out the same RecordListModel for the view
// model's whole life; only its rows change.
ZORVY_LIST_SETTER(std::vector<AgentActivity>, activities, Activities)
ZORVY_LIST_SETTER(QStringList, selectedImages, SelectedImages)
ZORVY_LIST_SETTER(std::vector<ChatRecord>, chats, Chats)
ZORVY_LIST_SETTER(std::vector<LocalModel>, models, Models)
ZORVY_LIST_SETTER(std::vector<ModelCatalogEntry>, catalog, Catalog)
ZORVY_LIST_SETTER(QStringList, grantedFolders, GrantedFolders)
ZORVY_LIST_SETTER(std::vector<PermanentMemoryRecord>, permanentMemories, PermanentMemories)
ZORVY_LIST_SETTER(QList<QVariantMap>, integrationHealthReports, IntegrationHealthReports)
ZORVY_LIST_SETTER(std::vector<TaskRecord>, tasks, Tasks)
ZORVY_LIST_SETTER(std::vector<ExternalAppConnectionRecord>, externalConnections, ExternalConnections)
ZORVY_LIST_SETTER(std::vector<ExternalAppConnectionRecord>, localCapabilities, LocalCapabilities)
#undef ZORVY_LIST_SETTER

// A transcript replaced whole: none of it counts as stored until a save or an opening says so.
void ChatViewModel::setMessages(std::vector<ChatMessage> value) {
    // Counted up before the equality check, so putting in equal messages also starts a new
    // transcript. A turn begun in epoch 4 then meets epoch 5 and knows that its `firstUnsaved`
    // index no longer applies.
    ++transcriptEpoch_;
    storedMessageCount_ = 0;
    // Only the rows and the signal are skipped here; the epoch and the stored count have already
    // been reset.
    if (messages_ == value) return;
    messages_ = std::move(value);
    messagesModel_->sync(rowsOf(messages_));
    emit messagesChanged();
}

// `rows` must match `value` one to one and in the same order, because nothing here compares them.
// The epoch and stored count are handled as in the overload above, and the two must stay alike.
// When the messages are equal the prepared rows are discarded.
void ChatViewModel::setMessages(std::vector<ChatMessage> value, QList<QVariantMap> rows) {
    ++transcriptEpoch_;
    storedMessageCount_ = 0;
    if (messages_ == value) return;
    messages_ = std::move(value);
    // syncUnique is given rows whose ids were made unique beforehand; passing rows straight from
    // variantOf would break that condition.
    messagesModel_->syncUnique(std::move(rows));
    emit messagesChanged();
}

// No search for the id is made, so a message whose id is already present would be listed twice;
// upsertMessage is the one for that case. The stored count is left alone: with 4 messages stored,
// the appended fifth lies behind them and belongs to the next save.
void ChatViewModel::appendMessage(ChatMessage message) {
    // The row has to be made first, since the next line moves the message away.
    messagesModel_->append(variantOf(message));
    messages_.push_back(std::move(message));
    emit messagesChanged();
}

// One list feeds two row models, and both of their properties share universalContactsChanged. Both
// are therefore synced before it is emitted.
void ChatViewModel::setUniversalContacts(std::vector<MessageRecipientAlias> value) {
    if (universalContacts_ == value) return;
    universalContacts_ = std::move(value);
    universalContactsModel_->sync(rowsOf(universalContacts_));
    // The grouped rows are computed again from the full list at each change, so they can't drift
    // from the ungrouped ones.
    universalContactGroupsModel_->sync(contactGroups(universalContacts_));
    emit universalContactsChanged();
}

// ---- Texts, flags and numbers

ZORVY_FIELD_SETTER(setIsSettingsPresented, bool, isSettingsPresented)
ZORVY_FIELD_SETTER(setDraft, const QString&, draft)
ZORVY_FIELD_SETTER(setStatus, const QString&, status)
ZORVY_FIELD_SETTER(setIsGenerating, bool, isGenerating)
ZORVY_FIELD_SETTER(setIsOpeningChat, bool, isOpeningChat)
ZORVY_FIELD_SETTER(setThinkingEnabled, bool, thinkingEnabled)
ZORVY_FIELD_SETTER(setSelectedChatId, const QString&, selectedChatId)
ZORVY_FIELD_SETTER(setModelInstallProgress, double, modelInstallProgress)
ZORVY_FIELD_SETTER(setModelInstallStatus, const QString&, modelInstallStatus)
ZORVY_FIELD_SETTER(setIsInstallingModel, bool, isInstallingModel)
ZORVY_FIELD_SETTER(setLaunchAtLoginState, bool, launchAtLogin)
ZORVY_FIELD_SETTER(setAuthName, const QString&, authName)
ZORVY_FIELD_SETTER(setAuthEmail, const QString&, authEmail)
ZORVY_FIELD_SETTER(setAuthPassword, const QString&, authPassword)
ZORVY_FIELD_SETTER(setAuthPasswordConfirm, const QString&, authPasswordConfirm)
ZORVY_FIELD_SETTER(setAuthCode, const QString&, authCode)
ZORVY_FIELD_SETTER(setAuthMessage, const QString&, authMessage)
ZORVY_FIELD_SETTER(setNeedsVerification, bool, needsVerification)
ZORVY_FIELD_SETTER(setIsAuthenticating, bool, isAuthenticating)
ZORVY_FIELD_SETTER(setApplicationInstallStatus, const QString&, applicationInstallStatus)
ZORVY_FIELD_SETTER(setPermanentMemoryStatus, const QString&, permanentMemoryStatus)
ZORVY_FIELD_SETTER(setIntegrationHealthStatus, const QString&, integrationHealthStatus)
ZORVY_FIELD_SETTER(setIsCheckingIntegrationHealth, bool, isCheckingIntegrationHealth)
ZORVY_FIELD_SETTER(setFileHistoryStatus, const QString&, fileHistoryStatus)
ZORVY_FIELD_SETTER(setTaskStatus, const QString&, taskStatus)
ZORVY_FIELD_SETTER(setTaskBusy, bool, taskBusy)
ZORVY_FIELD_SETTER(setFileHistoryBusy, bool, fileHistoryBusy)
ZORVY_FIELD_SETTER(setGoogleClientId, const QString&, googleClientId)
ZORVY_FIELD_SETTER(setGoogleClientSecret, const QString&, googleClientSecret)
ZORVY_FIELD_SETTER(setGoogleStatus, const QString&, googleStatus)
ZORVY_FIELD_SETTER(setIsConnectingGoogle, bool, isConnectingGoogle)
ZORVY_FIELD_SETTER(setGoogleConfigured, bool, googleConfigured)
ZORVY_FIELD_SETTER(setGoogleConfigurationSource, const QString&, googleConfigurationSource)
ZORVY_FIELD_SETTER(setGoogleRedirectURI, const QString&, googleRedirectURI)
ZORVY_FIELD_SETTER(setGoogleRedirectInput, const QString&, googleRedirectInput)
ZORVY_FIELD_SETTER(setExternalClientId, const QString&, externalClientId)
ZORVY_FIELD_SETTER(setExternalClientSecret, const QString&, externalClientSecret)
ZORVY_FIELD_SETTER(setExternalStatus, const QString&, externalStatus)
ZORVY_FIELD_SETTER(setIsConnectingExternal, bool, isConnectingExternal)
ZORVY_FIELD_SETTER(setMicrosoftClientId, const QString&, microsoftClientId)
ZORVY_FIELD_SETTER(setMicrosoftTenant, const QString&, microsoftTenant)
ZORVY_FIELD_SETTER(setMicrosoftStatus, const QString&, microsoftStatus)
ZORVY_FIELD_SETTER(setIsConnectingMicrosoft, bool, isConnectingMicrosoft)
ZORVY_FIELD_SETTER(setInstagramStatus, const QString&, instagramStatus)
ZORVY_FIELD_SETTER(setTelegramPhone, const QString&, telegramPhone)
ZORVY_FIELD_SETTER(setTelegramCode, const QString&, telegramCode)
ZORVY_FIELD_SETTER(setTelegramPassword, const QString&, telegramPassword)
ZORVY_FIELD_SETTER(setTelegramApiId, const QString&, telegramApiId)
ZORVY_FIELD_SETTER(setTelegramApiHash, const QString&, telegramApiHash)
ZORVY_FIELD_SETTER(setTelegramStatus, const QString&, telegramStatus)
ZORVY_FIELD_SETTER(setTelegramBusy, bool, telegramBusy)
ZORVY_FIELD_SETTER(setTelegramCredentialsConfigured, bool, telegramCredentialsConfigured)
ZORVY_FIELD_SETTER(setTelegramCredentialsSource, const QString&, telegramCredentialsSource)
ZORVY_FIELD_SETTER(setReminderSignedIn, bool, reminderSignedIn)
ZORVY_FIELD_SETTER(setReminderConnected, bool, reminderConnected)
ZORVY_FIELD_SETTER(setReminderVerified, bool, reminderVerified)
ZORVY_FIELD_SETTER(setReminderTelegramUserId, const QString&, reminderTelegramUserId)
ZORVY_FIELD_SETTER(setReminderStatus, const QString&, reminderStatus)
ZORVY_FIELD_SETTER(setReminderBusy, bool, reminderBusy)
#undef ZORVY_FIELD_SETTER

}  // namespace zorvy
