#include "app/ChatViewModel.h"

#include "app/DesktopServices.h"
#include "app/LoopbackOAuthSession.h"
#include "app/UiText.h"
#include "agent/runtime/NativeAgentRuntime.h"
#include "files/ManagedFileLibrary.h"
#include "interface/UserDefaults.h"

#include <QMetaObject>

#include <algorithm>

namespace zorvy {

namespace {

// Panels that are always cancelled, for a view model given none.
class CancelledFilePanels final : public FilePanels {
public:
    void chooseFolder(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
    void chooseImages(std::function<void(QStringList)> done) override { done({}); }
    void chooseSaveLocation(const SavePanelRequest&, std::function<void(std::optional<QString>)> done) override {
        done(std::nullopt);
    }
};

}  // namespace

ChatViewModel::ChatViewModel(std::unique_ptr<NativeAgentRuntime> runtime, ChatViewModelServices services,
                             QObject* parent)
    : QObject(parent),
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
      tasksModel_(new RecordListModel(rowKeys::tasks, this)),
      externalConnectionsModel_(new RecordListModel(rowKeys::externalConnections, this)),
      localCapabilitiesModel_(new RecordListModel(rowKeys::localCapabilities, this)),
      environment_(services.environment ? services.environment : &Environment::process()),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standard()),
      filePanels_(services.filePanels ? std::move(services.filePanels) : std::make_shared<CancelledFilePanels>()),
      integrations_(services.integrations ? std::move(services.integrations)
                                          : std::make_shared<UnavailableIntegrationServices>()),
      desktop_(services.desktop ? std::move(services.desktop)
                                : std::make_shared<SystemDesktopServices>(*environment_)),
      websiteRedirectURI_(services.websiteRedirectURI.isEmpty() ? LoopbackOAuthSession::defaultRedirectURI()
                                                                : services.websiteRedirectURI),
      calls_(this),
      runtime_(std::move(runtime)) {
    // 1. Initial values straight into the storage: no observer runs, no key is written.
    language_ = AppLanguage::current(*defaults_);
    appearance_ = AppAppearance::fromRawValue(defaults_->string(AppAppearance::defaultsKey).value_or("system"))
                      .value_or(AppAppearance::system);
    launchAtLogin_ = systemLaunchAtLogin();
    selectedChatId_ = newChatId();
    status_ = uiText("Looking for local models…");
    googleRedirectURI_ = LoopbackOAuthSession::defaultRedirectURI();
    googleRedirectInput_ = googleRedirectURI_;
    // 3. The chosen Google services.
    selectedGoogleCapabilities_ = loadGoogleCapabilities();
    // 4-5. The managed files folder, prepared (a failure is ignored) and made the work folder.
    try {
        files::ManagedFileLibrary::prepare(*environment_);
    } catch (const std::exception&) {
    }
    activeWorkFolder_ = QString::fromStdString(files::ManagedFileLibrary::directory(*environment_).string());
    // 7. The model list, at once.
    refreshModels();
    // 8-11. Tasks that run after the constructor returned, in this order, and the Google
    // configuration at once between them.
    task([this] { refreshGrantedFoldersAsync(); });
    task([this] { refreshAccountAndChats(); });
    refreshGoogleConfiguration();
    task([this] { refreshConnections(); });
}

// The runtime goes first (its destructor ends every turn and wait), then the pool.
ChatViewModel::~ChatViewModel() { runtime_.reset(); }

void ChatViewModel::task(std::function<void()> body) {
    QMetaObject::invokeMethod(this, std::move(body), Qt::QueuedConnection);
}

// ---- Start-up and the Google configuration

std::set<GoogleCapability> ChatViewModel::loadGoogleCapabilities() const {
    const auto stored = defaults_->value("googleCapabilities");
    if (!stored) {
        const auto& all = GoogleCapabilities::allCases();
        return {all.begin(), all.end()};
    }
    std::set<GoogleCapability> capabilities;
    if (!stored->is_array()) return capabilities;
    for (const auto& item : *stored)
        if (!item.is_string()) return {};
    for (const auto& item : *stored)
        if (auto capability = GoogleCapabilities::fromRawValue(item.get<std::string>())) capabilities.insert(*capability);
    return capabilities;
}

void ChatViewModel::refreshGoogleConfiguration() {
    const auto configuration = integrations().googleConfigurationStatus();
    setGoogleConfigured(configuration.configured);
    setGoogleConfigurationSource(configuration.source);
    setGoogleRedirectURI(configuration.redirectURI);
    setGoogleRedirectInput(configuration.redirectURI);
}

// ---- Derived values

bool ChatViewModel::isSignedIn() const {
    if (!account_) return false;
    QString email = QString::fromStdString(account_->email).toLower();
    return email != QLatin1String(NativeAgentRuntime::placeholderEmail);
}

QString ChatViewModel::managedFilesFolder() const {
    return QString::fromStdString(files::ManagedFileLibrary::directory(*environment_).string());
}

// ---- Typed state with observers

void ChatViewModel::setLanguage(AppLanguage language) {
    if (language_ == language) return;
    language_ = language;
    AppLanguage::setCurrent(language, *defaults_);
    emit languageChanged();
}

void ChatViewModel::setAppearance(AppAppearance appearance) {
    if (appearance_ == appearance) return;
    appearance_ = appearance;
    defaults_->set(AppAppearance::defaultsKey, std::string(appearance.rawValue()));
    emit appearanceChanged();
}

void ChatViewModel::setSelectedGoogleCapabilities(std::set<GoogleCapability> capabilities) {
    if (selectedGoogleCapabilities_ == capabilities) return;
    selectedGoogleCapabilities_ = std::move(capabilities);
    std::vector<std::string> names;
    for (auto capability : selectedGoogleCapabilities_) names.push_back(GoogleCapabilities::rawValue(capability));
    std::sort(names.begin(), names.end());
    defaults_->setStringList("googleCapabilities", names);
    emit selectedGoogleCapabilitiesChanged();
}

// ---- Typed state

#define ZORVY_PLAIN_SETTER(Type, name, Name)                 \
    void ChatViewModel::set##Name(Type value) {              \
        if (name##_ == value) return;                        \
        name##_ = std::move(value);                          \
        emit name##Changed();                                \
    }
ZORVY_PLAIN_SETTER(MainPane, activePane, ActivePane)
ZORVY_PLAIN_SETTER(ToolSelection, selectedTool, SelectedTool)
ZORVY_PLAIN_SETTER(std::optional<AgentPermissionRequest>, pendingPermission, PendingPermission)
ZORVY_PLAIN_SETTER(std::optional<AgentActionApprovalRequest>, pendingActionApproval, PendingActionApproval)
using FieldMap = std::map<std::string, std::string>;
ZORVY_PLAIN_SETTER(FieldMap, pendingActionFields, PendingActionFields)
ZORVY_PLAIN_SETTER(std::optional<LocalModel>, selectedModel, SelectedModel)
ZORVY_PLAIN_SETTER(ModelLoadState, modelLoadState, ModelLoadState)
ZORVY_PLAIN_SETTER(std::optional<LocalAccount>, account, Account)
ZORVY_PLAIN_SETTER(std::optional<QString>, activeWorkFolder, ActiveWorkFolder)
ZORVY_PLAIN_SETTER(PermanentMemorySettings, permanentMemorySettings, PermanentMemorySettings)
ZORVY_PLAIN_SETTER(std::optional<files::Summary>, fileBackupSummary, FileBackupSummary)
ZORVY_PLAIN_SETTER(GoogleConnectionRecord, googleConnection, GoogleConnection)
ZORVY_PLAIN_SETTER(ExternalApp, selectedExternalApp, SelectedExternalApp)
ZORVY_PLAIN_SETTER(ExternalAppConnectionRecord, microsoftConnection, MicrosoftConnection)
ZORVY_PLAIN_SETTER(InstagramConnectionRecord, instagramConnection, InstagramConnection)
ZORVY_PLAIN_SETTER(TelegramConnectionRecord, telegramConnection, TelegramConnection)
ZORVY_PLAIN_SETTER(std::optional<QUrl>, reminderBotURL, ReminderBotURL)
#undef ZORVY_PLAIN_SETTER

void ChatViewModel::upsertMessage(const ChatMessage& message) {
    auto it = std::find_if(messages_.begin(), messages_.end(), [&](const ChatMessage& m) { return m.id == message.id; });
    if (it == messages_.end()) {
        auto next = messages_;
        next.push_back(message);
        setMessages(std::move(next));
    } else if (!(*it == message)) {
        auto next = messages_;
        next[std::size_t(it - messages_.begin())] = message;
        setMessages(std::move(next));
    }
}

// ---- QML forms

QString ChatViewModel::languageRawValue() const { return QString::fromUtf8(language_.rawValue()); }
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
QVariantMap ChatViewModel::pendingActionFieldsValue() const {
    QVariantMap map;
    for (const auto& [key, value] : pendingActionFields_) map.insert(qtText(key), qtText(value));
    return map;
}
void ChatViewModel::setPendingActionFieldsValue(const QVariantMap& fields) {
    std::map<std::string, std::string> map;
    for (auto it = fields.begin(); it != fields.end(); ++it) map[stdText(it.key())] = stdText(it.value().toString());
    setPendingActionFields(std::move(map));
}
QStringList ChatViewModel::selectedGoogleCapabilityNames() const {
    QStringList names;
    for (auto capability : selectedGoogleCapabilities_) names.push_back(qtText(GoogleCapabilities::rawValue(capability)));
    names.sort();
    return names;
}
void ChatViewModel::setSelectedGoogleCapabilityNames(const QStringList& names) {
    std::set<GoogleCapability> capabilities;
    for (const auto& name : names)
        if (auto capability = GoogleCapabilities::fromRawValue(name.toStdString())) capabilities.insert(*capability);
    setSelectedGoogleCapabilities(std::move(capabilities));
}
QString ChatViewModel::selectedExternalAppRawValue() const {
    return QString::fromUtf8(std::string(rawValue(selectedExternalApp_)));
}
void ChatViewModel::setSelectedExternalAppRawValue(const QString& raw) {
    if (auto app = externalAppFromRawValue(raw.toStdString())) setSelectedExternalApp(*app);
}
QVariantList ChatViewModel::starterModelOptionsValue() const {
    QVariantList list;
    for (const auto& spec : starterModelOptions()) list.push_back(variantOf(spec));
    return list;
}

// ---- Lists

void ChatViewModel::setMessages(std::vector<ChatMessage> value) {
    if (messages_ == value) return;
    messages_ = std::move(value);
    messagesModel_->sync(rowsOf(messages_));
    emit messagesChanged();
}

void ChatViewModel::setActivities(std::vector<AgentActivity> value) {
    if (activities_ == value) return;
    activities_ = std::move(value);
    activitiesModel_->sync(rowsOf(activities_));
    emit activitiesChanged();
}

void ChatViewModel::setSelectedImages(QStringList value) {
    if (selectedImages_ == value) return;
    selectedImages_ = std::move(value);
    selectedImagesModel_->sync(rowsOf(selectedImages_));
    emit selectedImagesChanged();
}

void ChatViewModel::setChats(std::vector<ChatRecord> value) {
    if (chats_ == value) return;
    chats_ = std::move(value);
    chatsModel_->sync(rowsOf(chats_));
    emit chatsChanged();
}

void ChatViewModel::setModels(std::vector<LocalModel> value) {
    if (models_ == value) return;
    models_ = std::move(value);
    modelsModel_->sync(rowsOf(models_));
    emit modelsChanged();
}

void ChatViewModel::setCatalog(std::vector<ModelCatalogEntry> value) {
    if (catalog_ == value) return;
    catalog_ = std::move(value);
    catalogModel_->sync(rowsOf(catalog_));
    emit catalogChanged();
}

void ChatViewModel::setGrantedFolders(QStringList value) {
    if (grantedFolders_ == value) return;
    grantedFolders_ = std::move(value);
    grantedFoldersModel_->sync(rowsOf(grantedFolders_));
    emit grantedFoldersChanged();
}

void ChatViewModel::setPermanentMemories(std::vector<PermanentMemoryRecord> value) {
    if (permanentMemories_ == value) return;
    permanentMemories_ = std::move(value);
    permanentMemoriesModel_->sync(rowsOf(permanentMemories_));
    emit permanentMemoriesChanged();
}

void ChatViewModel::setIntegrationHealthReports(QList<QVariantMap> value) {
    if (integrationHealthReports_ == value) return;
    integrationHealthReports_ = std::move(value);
    integrationHealthReportsModel_->sync(rowsOf(integrationHealthReports_));
    emit integrationHealthReportsChanged();
}

void ChatViewModel::setUniversalContacts(std::vector<MessageRecipientAlias> value) {
    if (universalContacts_ == value) return;
    universalContacts_ = std::move(value);
    universalContactsModel_->sync(rowsOf(universalContacts_));
    emit universalContactsChanged();
}

void ChatViewModel::setTasks(std::vector<TaskRecord> value) {
    if (tasks_ == value) return;
    tasks_ = std::move(value);
    tasksModel_->sync(rowsOf(tasks_));
    emit tasksChanged();
}

void ChatViewModel::setExternalConnections(std::vector<ExternalAppConnectionRecord> value) {
    if (externalConnections_ == value) return;
    externalConnections_ = std::move(value);
    externalConnectionsModel_->sync(rowsOf(externalConnections_));
    emit externalConnectionsChanged();
}

void ChatViewModel::setLocalCapabilities(std::vector<ExternalAppConnectionRecord> value) {
    if (localCapabilities_ == value) return;
    localCapabilities_ = std::move(value);
    localCapabilitiesModel_->sync(rowsOf(localCapabilities_));
    emit localCapabilitiesChanged();
}

// ---- Texts, flags and numbers

void ChatViewModel::setIsSettingsPresented(bool value) {
    if (isSettingsPresented_ == value) return;
    isSettingsPresented_ = value;
    emit isSettingsPresentedChanged();
}

void ChatViewModel::setDraft(const QString& value) {
    if (draft_ == value) return;
    draft_ = value;
    emit draftChanged();
}

void ChatViewModel::setStatus(const QString& value) {
    if (status_ == value) return;
    status_ = value;
    emit statusChanged();
}

void ChatViewModel::setIsGenerating(bool value) {
    if (isGenerating_ == value) return;
    isGenerating_ = value;
    emit isGeneratingChanged();
}

void ChatViewModel::setThinkingEnabled(bool value) {
    if (thinkingEnabled_ == value) return;
    thinkingEnabled_ = value;
    emit thinkingEnabledChanged();
}

void ChatViewModel::setSelectedChatId(const QString& value) {
    if (selectedChatId_ == value) return;
    selectedChatId_ = value;
    emit selectedChatIdChanged();
}

void ChatViewModel::setModelInstallProgress(double value) {
    if (modelInstallProgress_ == value) return;
    modelInstallProgress_ = value;
    emit modelInstallProgressChanged();
}

void ChatViewModel::setModelInstallStatus(const QString& value) {
    if (modelInstallStatus_ == value) return;
    modelInstallStatus_ = value;
    emit modelInstallStatusChanged();
}

void ChatViewModel::setIsInstallingModel(bool value) {
    if (isInstallingModel_ == value) return;
    isInstallingModel_ = value;
    emit isInstallingModelChanged();
}

void ChatViewModel::setLaunchAtLoginState(bool value) {
    if (launchAtLogin_ == value) return;
    launchAtLogin_ = value;
    emit launchAtLoginChanged();
}

void ChatViewModel::setAuthName(const QString& value) {
    if (authName_ == value) return;
    authName_ = value;
    emit authNameChanged();
}

void ChatViewModel::setAuthEmail(const QString& value) {
    if (authEmail_ == value) return;
    authEmail_ = value;
    emit authEmailChanged();
}

void ChatViewModel::setAuthPassword(const QString& value) {
    if (authPassword_ == value) return;
    authPassword_ = value;
    emit authPasswordChanged();
}

void ChatViewModel::setAuthPasswordConfirm(const QString& value) {
    if (authPasswordConfirm_ == value) return;
    authPasswordConfirm_ = value;
    emit authPasswordConfirmChanged();
}

void ChatViewModel::setAuthCode(const QString& value) {
    if (authCode_ == value) return;
    authCode_ = value;
    emit authCodeChanged();
}

void ChatViewModel::setAuthMessage(const QString& value) {
    if (authMessage_ == value) return;
    authMessage_ = value;
    emit authMessageChanged();
}

void ChatViewModel::setNeedsVerification(bool value) {
    if (needsVerification_ == value) return;
    needsVerification_ = value;
    emit needsVerificationChanged();
}

void ChatViewModel::setIsAuthenticating(bool value) {
    if (isAuthenticating_ == value) return;
    isAuthenticating_ = value;
    emit isAuthenticatingChanged();
}

void ChatViewModel::setApplicationInstallStatus(const QString& value) {
    if (applicationInstallStatus_ == value) return;
    applicationInstallStatus_ = value;
    emit applicationInstallStatusChanged();
}

void ChatViewModel::setPermanentMemoryStatus(const QString& value) {
    if (permanentMemoryStatus_ == value) return;
    permanentMemoryStatus_ = value;
    emit permanentMemoryStatusChanged();
}

void ChatViewModel::setIntegrationHealthStatus(const QString& value) {
    if (integrationHealthStatus_ == value) return;
    integrationHealthStatus_ = value;
    emit integrationHealthStatusChanged();
}

void ChatViewModel::setIsCheckingIntegrationHealth(bool value) {
    if (isCheckingIntegrationHealth_ == value) return;
    isCheckingIntegrationHealth_ = value;
    emit isCheckingIntegrationHealthChanged();
}

void ChatViewModel::setFileHistoryStatus(const QString& value) {
    if (fileHistoryStatus_ == value) return;
    fileHistoryStatus_ = value;
    emit fileHistoryStatusChanged();
}

void ChatViewModel::setTaskStatus(const QString& value) {
    if (taskStatus_ == value) return;
    taskStatus_ = value;
    emit taskStatusChanged();
}

void ChatViewModel::setGoogleClientId(const QString& value) {
    if (googleClientId_ == value) return;
    googleClientId_ = value;
    emit googleClientIdChanged();
}

void ChatViewModel::setGoogleClientSecret(const QString& value) {
    if (googleClientSecret_ == value) return;
    googleClientSecret_ = value;
    emit googleClientSecretChanged();
}

void ChatViewModel::setGoogleStatus(const QString& value) {
    if (googleStatus_ == value) return;
    googleStatus_ = value;
    emit googleStatusChanged();
}

void ChatViewModel::setIsConnectingGoogle(bool value) {
    if (isConnectingGoogle_ == value) return;
    isConnectingGoogle_ = value;
    emit isConnectingGoogleChanged();
}

void ChatViewModel::setGoogleConfigured(bool value) {
    if (googleConfigured_ == value) return;
    googleConfigured_ = value;
    emit googleConfiguredChanged();
}

void ChatViewModel::setGoogleConfigurationSource(const QString& value) {
    if (googleConfigurationSource_ == value) return;
    googleConfigurationSource_ = value;
    emit googleConfigurationSourceChanged();
}

void ChatViewModel::setGoogleRedirectURI(const QString& value) {
    if (googleRedirectURI_ == value) return;
    googleRedirectURI_ = value;
    emit googleRedirectURIChanged();
}

void ChatViewModel::setGoogleRedirectInput(const QString& value) {
    if (googleRedirectInput_ == value) return;
    googleRedirectInput_ = value;
    emit googleRedirectInputChanged();
}

void ChatViewModel::setExternalClientId(const QString& value) {
    if (externalClientId_ == value) return;
    externalClientId_ = value;
    emit externalClientIdChanged();
}

void ChatViewModel::setExternalClientSecret(const QString& value) {
    if (externalClientSecret_ == value) return;
    externalClientSecret_ = value;
    emit externalClientSecretChanged();
}

void ChatViewModel::setExternalStatus(const QString& value) {
    if (externalStatus_ == value) return;
    externalStatus_ = value;
    emit externalStatusChanged();
}

void ChatViewModel::setIsConnectingExternal(bool value) {
    if (isConnectingExternal_ == value) return;
    isConnectingExternal_ = value;
    emit isConnectingExternalChanged();
}

void ChatViewModel::setMicrosoftClientId(const QString& value) {
    if (microsoftClientId_ == value) return;
    microsoftClientId_ = value;
    emit microsoftClientIdChanged();
}

void ChatViewModel::setMicrosoftTenant(const QString& value) {
    if (microsoftTenant_ == value) return;
    microsoftTenant_ = value;
    emit microsoftTenantChanged();
}

void ChatViewModel::setMicrosoftStatus(const QString& value) {
    if (microsoftStatus_ == value) return;
    microsoftStatus_ = value;
    emit microsoftStatusChanged();
}

void ChatViewModel::setIsConnectingMicrosoft(bool value) {
    if (isConnectingMicrosoft_ == value) return;
    isConnectingMicrosoft_ = value;
    emit isConnectingMicrosoftChanged();
}

void ChatViewModel::setInstagramStatus(const QString& value) {
    if (instagramStatus_ == value) return;
    instagramStatus_ = value;
    emit instagramStatusChanged();
}

void ChatViewModel::setTelegramPhone(const QString& value) {
    if (telegramPhone_ == value) return;
    telegramPhone_ = value;
    emit telegramPhoneChanged();
}

void ChatViewModel::setTelegramCode(const QString& value) {
    if (telegramCode_ == value) return;
    telegramCode_ = value;
    emit telegramCodeChanged();
}

void ChatViewModel::setTelegramPassword(const QString& value) {
    if (telegramPassword_ == value) return;
    telegramPassword_ = value;
    emit telegramPasswordChanged();
}

void ChatViewModel::setTelegramApiId(const QString& value) {
    if (telegramApiId_ == value) return;
    telegramApiId_ = value;
    emit telegramApiIdChanged();
}

void ChatViewModel::setTelegramApiHash(const QString& value) {
    if (telegramApiHash_ == value) return;
    telegramApiHash_ = value;
    emit telegramApiHashChanged();
}

void ChatViewModel::setTelegramStatus(const QString& value) {
    if (telegramStatus_ == value) return;
    telegramStatus_ = value;
    emit telegramStatusChanged();
}

void ChatViewModel::setTelegramBusy(bool value) {
    if (telegramBusy_ == value) return;
    telegramBusy_ = value;
    emit telegramBusyChanged();
}

void ChatViewModel::setTelegramCredentialsConfigured(bool value) {
    if (telegramCredentialsConfigured_ == value) return;
    telegramCredentialsConfigured_ = value;
    emit telegramCredentialsConfiguredChanged();
}

void ChatViewModel::setTelegramCredentialsSource(const QString& value) {
    if (telegramCredentialsSource_ == value) return;
    telegramCredentialsSource_ = value;
    emit telegramCredentialsSourceChanged();
}

void ChatViewModel::setReminderSignedIn(bool value) {
    if (reminderSignedIn_ == value) return;
    reminderSignedIn_ = value;
    emit reminderSignedInChanged();
}

void ChatViewModel::setReminderConnected(bool value) {
    if (reminderConnected_ == value) return;
    reminderConnected_ = value;
    emit reminderConnectedChanged();
}

void ChatViewModel::setReminderVerified(bool value) {
    if (reminderVerified_ == value) return;
    reminderVerified_ = value;
    emit reminderVerifiedChanged();
}

void ChatViewModel::setReminderTelegramUserId(const QString& value) {
    if (reminderTelegramUserId_ == value) return;
    reminderTelegramUserId_ = value;
    emit reminderTelegramUserIdChanged();
}

void ChatViewModel::setReminderStatus(const QString& value) {
    if (reminderStatus_ == value) return;
    reminderStatus_ = value;
    emit reminderStatusChanged();
}

void ChatViewModel::setReminderBusy(bool value) {
    if (reminderBusy_ == value) return;
    reminderBusy_ = value;
    emit reminderBusyChanged();
}
}  // namespace zorvy
