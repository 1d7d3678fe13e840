#pragma once
// The one view model between the screens and the agent runtime. Every piece of interface
// state is a published property (a change notifies the screens); every user action is one
// of its operations, which returns at once and writes its outcome back into the properties.
//
// Threads: a QObject of the interface thread; every property, operation and observer runs
// there. Runtime calls return std::futures that are waited for on the view model's own pool
// (RuntimeCalls); each outcome is posted back to the interface thread and dropped when the
// view model is gone. An operation's work starts as a queued task (`task`), so it runs after
// the operation returned, as does every task the constructor starts.
//
// Ownership: the view model owns its runtime, the goals view model over it and the
// integration services over the runtime's shared host; the services it is given are shared.
#include "app/viewmodel/ChatTurn.h"
#include "app/viewmodel/ChatViewModelTypes.h"
#include "app/viewmodel/FilePanels.h"
#include "app/viewmodel/IntegrationServices.h"
#include "app/viewmodel/ModelInstallWorker.h"
#include "app/viewmodel/QuestsViewModel.h"
#include "app/viewmodel/RecordListModel.h"
#include "app/viewmodel/RuntimeCalls.h"

#include "agent/ToolSelection.h"
#include "runtime/ModelLoadPhase.h"
#include "common/Environment.h"
#include "google/GoogleTypes.h"
#include "interface/AppAppearance.h"
#include "interface/AppLanguage.h"
#include "model/ModelCatalog.h"
#include "model/ModelServerSettings.h"
#include "state/AccountService.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zorvy {

class DesktopServices;
class LoopbackOAuthSession;
class NativeAgentRuntime;
class UserDefaults;

// What the view model works with beside its runtime; each has a default.
struct ChatViewModelServices {
    // Environment variables, folders and clock; must outlive the view model. Null: the
    // process's.
    const Environment* environment = nullptr;
    // The user defaults; must outlive the view model. Null: UserDefaults::standard().
    UserDefaults* defaults = nullptr;
    // Null: panels that are always cancelled.
    std::shared_ptr<FilePanels> filePanels;
    // What the integration connections are built with: the environment (null: the view
    // model's), the held clients shared with the runtime's dispatcher (null: their own) and
    // the client makers (tests point them at loopback servers).
    dispatch::IntegrationConnectionsOptions integrationOptions;
    // Makes the integration services over the runtime's shared host; null: IntegrationServices
    // itself. Tests script a few answers in a subclass.
    std::function<std::shared_ptr<IntegrationServices>(std::shared_ptr<ToolDispatchHost> host,
                                                       dispatch::IntegrationConnectionsOptions options)>
        makeIntegrations;
    // The goals view model's clock, timer and wall clock; absent ones are the real ones.
    QuestsViewModel::Options quests;
    // The browser of every sign-in; null: the system's.
    std::shared_ptr<DesktopServices> desktop;
    // Where installed models are searched; none: the running program's installation.
    std::optional<ModelBundle> modelBundle;
    // The model server the installer trusts; none: the built-in one.
    std::optional<ModelServerSettings> modelServer;
    // The redirect address of the website sign-in; empty: the listener's default
    // (LoopbackOAuthSession::defaultRedirectURI()). Tests pass a free loopback port.
    QString websiteRedirectURI;
    // The running program, whose bundle is installed and started at login; empty: this
    // process's executable.
    QString applicationExecutable;
};

class ChatViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one chat view model")

    // ---- Window
    Q_PROPERTY(zorvy::QuestsViewModel* quests READ quests CONSTANT)
    Q_PROPERTY(QString language READ languageRawValue WRITE setLanguageRawValue NOTIFY languageChanged)
    Q_PROPERTY(MainPane activePane READ activePane WRITE setActivePane NOTIFY activePaneChanged)
    Q_PROPERTY(QString appearance READ appearanceRawValue WRITE setAppearanceRawValue NOTIFY appearanceChanged)
    // ---- Chat
    Q_PROPERTY(QString selectedTool READ selectedToolRawValue WRITE setSelectedToolRawValue NOTIFY selectedToolChanged)
    Q_PROPERTY(QVariant pendingPermission READ pendingPermissionValue NOTIFY pendingPermissionChanged)
    Q_PROPERTY(QVariant pendingActionApproval READ pendingActionApprovalValue NOTIFY pendingActionApprovalChanged)
    Q_PROPERTY(QVariantMap pendingActionFields READ pendingActionFieldsValue WRITE setPendingActionFieldsValue
                   NOTIFY pendingActionFieldsChanged)
    // ---- Models
    Q_PROPERTY(QVariant selectedModel READ selectedModelValue NOTIFY selectedModelChanged)
    Q_PROPERTY(zorvy::ModelLoadState modelLoadState READ modelLoadState NOTIFY modelLoadStateChanged)
    // ---- Account
    Q_PROPERTY(QVariant account READ accountValue NOTIFY accountChanged)
    // ---- Folders
    Q_PROPERTY(QString activeWorkFolder READ activeWorkFolderValue NOTIFY activeWorkFolderChanged)
    // ---- Memory, files
    Q_PROPERTY(QVariantMap permanentMemorySettings READ permanentMemorySettingsValue NOTIFY permanentMemorySettingsChanged)
    Q_PROPERTY(QVariant fileBackupSummary READ fileBackupSummaryValue NOTIFY fileBackupSummaryChanged)
    // ---- Google
    Q_PROPERTY(QVariantMap googleConnection READ googleConnectionValue NOTIFY googleConnectionChanged)
    Q_PROPERTY(QStringList selectedGoogleCapabilities READ selectedGoogleCapabilityNames
                   WRITE setSelectedGoogleCapabilityNames NOTIFY selectedGoogleCapabilitiesChanged)
    // ---- Connected apps, Microsoft, Instagram, Telegram, reminder bot
    Q_PROPERTY(QString selectedExternalApp READ selectedExternalAppRawValue WRITE setSelectedExternalAppRawValue
                   NOTIFY selectedExternalAppChanged)
    Q_PROPERTY(QVariantMap microsoftConnection READ microsoftConnectionValue NOTIFY microsoftConnectionChanged)
    Q_PROPERTY(QVariantMap instagramConnection READ instagramConnectionValue NOTIFY instagramConnectionChanged)
    Q_PROPERTY(QVariantMap telegramConnection READ telegramConnectionValue NOTIFY telegramConnectionChanged)
    Q_PROPERTY(QUrl reminderBotURL READ reminderBotURLValue NOTIFY reminderBotURLChanged)

    // ---- Lists (rows by id, updated in place)
    Q_PROPERTY(zorvy::RecordListModel* messages READ messagesModel NOTIFY messagesChanged)
    Q_PROPERTY(zorvy::RecordListModel* activities READ activitiesModel NOTIFY activitiesChanged)
    Q_PROPERTY(zorvy::RecordListModel* selectedImages READ selectedImagesModel NOTIFY selectedImagesChanged)
    Q_PROPERTY(zorvy::RecordListModel* chats READ chatsModel NOTIFY chatsChanged)
    Q_PROPERTY(zorvy::RecordListModel* models READ modelsModel NOTIFY modelsChanged)
    Q_PROPERTY(zorvy::RecordListModel* catalog READ catalogModel NOTIFY catalogChanged)
    Q_PROPERTY(zorvy::RecordListModel* grantedFolders READ grantedFoldersModel NOTIFY grantedFoldersChanged)
    Q_PROPERTY(zorvy::RecordListModel* permanentMemories READ permanentMemoriesModel NOTIFY permanentMemoriesChanged)
    Q_PROPERTY(zorvy::RecordListModel* integrationHealthReports READ integrationHealthReportsModel NOTIFY integrationHealthReportsChanged)
    Q_PROPERTY(zorvy::RecordListModel* universalContacts READ universalContactsModel NOTIFY universalContactsChanged)
    // The same contacts as the known contacts page shows them: one row per alias.
    Q_PROPERTY(zorvy::RecordListModel* universalContactGroups READ universalContactGroupsModel NOTIFY universalContactsChanged)
    Q_PROPERTY(zorvy::RecordListModel* tasks READ tasksModel NOTIFY tasksChanged)
    Q_PROPERTY(zorvy::RecordListModel* externalConnections READ externalConnectionsModel NOTIFY externalConnectionsChanged)
    Q_PROPERTY(zorvy::RecordListModel* localCapabilities READ localCapabilitiesModel NOTIFY localCapabilitiesChanged)

    // ---- Texts, flags and numbers
    Q_PROPERTY(bool isSettingsPresented READ isSettingsPresented WRITE setIsSettingsPresented NOTIFY isSettingsPresentedChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // What the main window shows above the chat and the goals until the user dismisses it:
    // damaged files kept aside, a chat answered but not saved, a chat list that can't be read.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    // A chat chosen in the list is being read: its transcript follows (and `send` waits).
    Q_PROPERTY(bool isOpeningChat READ isOpeningChat NOTIFY isOpeningChatChanged)
    Q_PROPERTY(bool thinkingEnabled READ thinkingEnabled WRITE setThinkingEnabled NOTIFY thinkingEnabledChanged)
    Q_PROPERTY(QString selectedChatId READ selectedChatId NOTIFY selectedChatIdChanged)
    Q_PROPERTY(double modelInstallProgress READ modelInstallProgress NOTIFY modelInstallProgressChanged)
    Q_PROPERTY(QString modelInstallStatus READ modelInstallStatus NOTIFY modelInstallStatusChanged)
    Q_PROPERTY(bool isInstallingModel READ isInstallingModel NOTIFY isInstallingModelChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString authName READ authName WRITE setAuthName NOTIFY authNameChanged)
    Q_PROPERTY(QString authEmail READ authEmail WRITE setAuthEmail NOTIFY authEmailChanged)
    Q_PROPERTY(QString authPassword READ authPassword WRITE setAuthPassword NOTIFY authPasswordChanged)
    Q_PROPERTY(QString authPasswordConfirm READ authPasswordConfirm WRITE setAuthPasswordConfirm NOTIFY authPasswordConfirmChanged)
    Q_PROPERTY(QString authCode READ authCode WRITE setAuthCode NOTIFY authCodeChanged)
    Q_PROPERTY(QString authMessage READ authMessage WRITE setAuthMessage NOTIFY authMessageChanged)
    Q_PROPERTY(bool needsVerification READ needsVerification WRITE setNeedsVerification NOTIFY needsVerificationChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)
    Q_PROPERTY(QString applicationInstallStatus READ applicationInstallStatus NOTIFY applicationInstallStatusChanged)
    Q_PROPERTY(QString permanentMemoryStatus READ permanentMemoryStatus NOTIFY permanentMemoryStatusChanged)
    Q_PROPERTY(QString integrationHealthStatus READ integrationHealthStatus NOTIFY integrationHealthStatusChanged)
    Q_PROPERTY(bool isCheckingIntegrationHealth READ isCheckingIntegrationHealth NOTIFY isCheckingIntegrationHealthChanged)
    Q_PROPERTY(QString fileHistoryStatus READ fileHistoryStatus NOTIFY fileHistoryStatusChanged)
    Q_PROPERTY(QString taskStatus READ taskStatus NOTIFY taskStatusChanged)
    // A task's approval, denial or undo runs (until the list is reloaded); another is ignored.
    Q_PROPERTY(bool taskBusy READ taskBusy NOTIFY taskBusyChanged)
    // An undo or redo of the latest file change runs (until the summary is reloaded);
    // another is ignored.
    Q_PROPERTY(bool fileHistoryBusy READ fileHistoryBusy NOTIFY fileHistoryBusyChanged)
    Q_PROPERTY(QString googleClientId READ googleClientId WRITE setGoogleClientId NOTIFY googleClientIdChanged)
    Q_PROPERTY(QString googleClientSecret READ googleClientSecret WRITE setGoogleClientSecret NOTIFY googleClientSecretChanged)
    Q_PROPERTY(QString googleStatus READ googleStatus NOTIFY googleStatusChanged)
    Q_PROPERTY(bool isConnectingGoogle READ isConnectingGoogle NOTIFY isConnectingGoogleChanged)
    Q_PROPERTY(bool googleConfigured READ googleConfigured NOTIFY googleConfiguredChanged)
    Q_PROPERTY(QString googleConfigurationSource READ googleConfigurationSource NOTIFY googleConfigurationSourceChanged)
    Q_PROPERTY(QString googleRedirectURI READ googleRedirectURI NOTIFY googleRedirectURIChanged)
    Q_PROPERTY(QString googleRedirectInput READ googleRedirectInput WRITE setGoogleRedirectInput NOTIFY googleRedirectInputChanged)
    Q_PROPERTY(QString externalClientId READ externalClientId WRITE setExternalClientId NOTIFY externalClientIdChanged)
    Q_PROPERTY(QString externalClientSecret READ externalClientSecret WRITE setExternalClientSecret NOTIFY externalClientSecretChanged)
    Q_PROPERTY(QString externalStatus READ externalStatus NOTIFY externalStatusChanged)
    Q_PROPERTY(bool isConnectingExternal READ isConnectingExternal NOTIFY isConnectingExternalChanged)
    // A connected-app sign-in waits for its browser tab: a new connect may replace it.
    Q_PROPERTY(bool isExternalSignInWaiting READ isExternalSignInWaiting NOTIFY isExternalSignInWaitingChanged)
    Q_PROPERTY(QString microsoftClientId READ microsoftClientId WRITE setMicrosoftClientId NOTIFY microsoftClientIdChanged)
    Q_PROPERTY(QString microsoftTenant READ microsoftTenant WRITE setMicrosoftTenant NOTIFY microsoftTenantChanged)
    Q_PROPERTY(QString microsoftStatus READ microsoftStatus NOTIFY microsoftStatusChanged)
    Q_PROPERTY(bool isConnectingMicrosoft READ isConnectingMicrosoft NOTIFY isConnectingMicrosoftChanged)
    Q_PROPERTY(QString instagramStatus READ instagramStatus NOTIFY instagramStatusChanged)
    Q_PROPERTY(QString telegramPhone READ telegramPhone WRITE setTelegramPhone NOTIFY telegramPhoneChanged)
    Q_PROPERTY(QString telegramCode READ telegramCode WRITE setTelegramCode NOTIFY telegramCodeChanged)
    Q_PROPERTY(QString telegramPassword READ telegramPassword WRITE setTelegramPassword NOTIFY telegramPasswordChanged)
    Q_PROPERTY(QString telegramApiId READ telegramApiId WRITE setTelegramApiId NOTIFY telegramApiIdChanged)
    Q_PROPERTY(QString telegramApiHash READ telegramApiHash WRITE setTelegramApiHash NOTIFY telegramApiHashChanged)
    Q_PROPERTY(QString telegramStatus READ telegramStatus NOTIFY telegramStatusChanged)
    Q_PROPERTY(bool telegramBusy READ telegramBusy NOTIFY telegramBusyChanged)
    Q_PROPERTY(bool telegramCredentialsConfigured READ telegramCredentialsConfigured NOTIFY telegramCredentialsConfiguredChanged)
    Q_PROPERTY(QString telegramCredentialsSource READ telegramCredentialsSource NOTIFY telegramCredentialsSourceChanged)
    Q_PROPERTY(bool reminderSignedIn READ reminderSignedIn NOTIFY reminderSignedInChanged)
    Q_PROPERTY(bool reminderConnected READ reminderConnected NOTIFY reminderConnectedChanged)
    Q_PROPERTY(bool reminderVerified READ reminderVerified NOTIFY reminderVerifiedChanged)
    Q_PROPERTY(QString reminderTelegramUserId READ reminderTelegramUserId WRITE setReminderTelegramUserId NOTIFY reminderTelegramUserIdChanged)
    Q_PROPERTY(QString reminderStatus READ reminderStatus NOTIFY reminderStatusChanged)
    Q_PROPERTY(bool reminderBusy READ reminderBusy NOTIFY reminderBusyChanged)

    // ---- Derived, read-only
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accountChanged)
    // False until the start-up's first account refresh has ended (loaded or failed).
    Q_PROPERTY(bool accountRefreshEnded READ accountRefreshEnded NOTIFY accountRefreshEndedChanged)
    Q_PROPERTY(bool isModelReady READ isModelReady NOTIFY modelLoadStateChanged)
    // The loaded model reads attached images; while it does not, the composer offers none.
    Q_PROPERTY(bool modelReadsImages READ modelReadsImages NOTIFY modelReadsImagesChanged)
    Q_PROPERTY(QString memoryLabel READ memoryLabel NOTIFY languageChanged)
    Q_PROPERTY(QVariantList starterModelOptions READ starterModelOptionsValue CONSTANT)
    Q_PROPERTY(QString managedFilesFolder READ managedFilesFolder CONSTANT)
    // What the integration pages show beside the connections: whether a Microsoft client id
    // is configured (read again whenever the Microsoft status changes), the redirect addresses
    // the sign-ins send, whether the TDLib library is found (read again whenever the Telegram
    // status changes) and the notice naming where it is looked for.
    Q_PROPERTY(bool microsoftConfigured READ microsoftConfigured NOTIFY microsoftStatusChanged)
    Q_PROPERTY(QString microsoftRedirectURI READ microsoftRedirectURI CONSTANT)
    Q_PROPERTY(QString connectedAppRedirectURI READ connectedAppRedirectURI CONSTANT)
    Q_PROPERTY(QString googleDefaultRedirectURI READ googleDefaultRedirectURI CONSTANT)
    Q_PROPERTY(bool tdlibAvailable READ tdlibAvailable NOTIFY telegramStatusChanged)
    Q_PROPERTY(QString tdlibNotice READ tdlibNotice NOTIFY languageChanged)

public:
    enum class MainPane { chat, quests };
    Q_ENUM(MainPane)
    using ModelLoadState = zorvy::ModelLoadState;
    using ModelCatalogEntry = zorvy::ModelCatalogEntry;

    // Sets every initial value, then starts up: the chosen Google services from the user
    // defaults, the managed files folder prepared (errors ignored) and made the active work
    // folder, the model list refreshed at once, then tasks that refresh the granted folders,
    // the account and chats, the Google configuration (at once) and the connections. Loads
    // no model and writes no user default.
    explicit ChatViewModel(std::unique_ptr<NativeAgentRuntime> runtime, ChatViewModelServices services = {},
                           QObject* parent = nullptr);
    ~ChatViewModel() override;

    NativeAgentRuntime& runtime() { return *runtime_; }
    // The goals screens' view model, owned for the view model's life.
    QuestsViewModel* quests() const { return quests_.get(); }
    IntegrationServices& integrations() { return *integrations_; }
    // Runtime calls whose outcome has not been posted to this object yet (tests wait for 0).
    int activeRuntimeWaits() const { return calls_.activeWaits(); }
    const Environment& environment() const { return *environment_; }

    // ================= Operations (none throws; each returns at once) =================
    // ---- Chat turn
    Q_INVOKABLE void send();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void answerPermission(bool allow);
    Q_INVOKABLE void answerActionApproval(bool approve);
    // ---- Chat list (QML names a chat by its id; an unknown id does nothing)
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void selectChat(const QString& chatId);
    Q_INVOKABLE void deleteChat(const QString& chatId);
    Q_INVOKABLE void renameChat(const QString& chatId, const QString& title);
    Q_INVOKABLE void clearChat(const QString& chatId);
    Q_INVOKABLE void clearAllChats();
    void selectChat(const ChatRecord& record);
    void deleteChat(const ChatRecord& record);
    void renameChat(const ChatRecord& record, const QString& title);
    void clearChat(const ChatRecord& record);
    // ---- Models
    Q_INVOKABLE void refreshModels(const QUrl& preferredModelURL = {});
    Q_INVOKABLE void ensureModelLoaded();
    Q_INVOKABLE void retryModelLoad();
    Q_INVOKABLE void selectModel(const QString& modelId);
    Q_INVOKABLE void downloadModel(const QString& specId);
    Q_INVOKABLE bool isModelCompatible(const QString& specId) const;
    void selectModel(const LocalModel& model);
    void downloadModel(const ZorvyModelSpec& spec);
    bool isModelCompatible(const ZorvyModelSpec& spec) const;
    // ---- Account (`register` is a C++ keyword: the registration is `registerAccount`)
    Q_INVOKABLE void login();
    Q_INVOKABLE void registerAccount();
    Q_INVOKABLE void verifyAccount();
    Q_INVOKABLE void resendVerification();
    Q_INVOKABLE void loginWithZorvyGoogle();
    Q_INVOKABLE void saveProfileName(const QString& name);
    Q_INVOKABLE void exportAccount();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void deleteAccount();
    // ---- Connections
    Q_INVOKABLE void connectGoogle();
    Q_INVOKABLE void cancelGoogleConnection();
    Q_INVOKABLE void disconnectGoogle();
    Q_INVOKABLE void connectMicrosoft();
    Q_INVOKABLE void cancelMicrosoftConnection();
    Q_INVOKABLE void disconnectMicrosoft();
    Q_INVOKABLE void connectExternalApp();
    Q_INVOKABLE void disconnectExternalApp(const QString& app);
    Q_INVOKABLE QVariantMap externalConnection(const QString& app) const;
    Q_INVOKABLE void connectInstagram();
    Q_INVOKABLE void disconnectInstagram();
    Q_INVOKABLE void enableLocalCapability(const QString& app);
    Q_INVOKABLE QVariantMap localCapability(const QString& app) const;
    // ---- Telegram and reminder bot
    Q_INVOKABLE void refreshTelegram();
    Q_INVOKABLE void saveTelegramCredentials();
    Q_INVOKABLE void importLegacyTelegramCredentials();
    Q_INVOKABLE void connectTelegram();
    Q_INVOKABLE void verifyTelegramCode();
    Q_INVOKABLE void verifyTelegramPassword();
    Q_INVOKABLE void disconnectTelegram();
    Q_INVOKABLE void changeTelegramPhone();
    Q_INVOKABLE void refreshTelegramReminders();
    Q_INVOKABLE void importLegacyReminderSession();
    Q_INVOKABLE void connectTelegramReminders();
    Q_INVOKABLE void disconnectTelegramReminders();
    // ---- Memory, tasks, health, contacts, file history
    Q_INVOKABLE void refreshPermanentMemory();
    Q_INVOKABLE void setPermanentMemoryEnabled(bool enabled);
    Q_INVOKABLE void setAutomaticMemorySaving(bool enabled);
    Q_INVOKABLE void deletePermanentMemory(qint64 id);
    Q_INVOKABLE void clearPermanentMemory();
    Q_INVOKABLE void approveTask(qint64 id);
    Q_INVOKABLE void denyTask(qint64 id);
    Q_INVOKABLE void undoTask(qint64 id);
    Q_INVOKABLE void checkIntegrationHealth();
    Q_INVOKABLE void refreshUniversalContacts();
    Q_INVOKABLE void refreshFileHistory();
    Q_INVOKABLE void undoLatestFileChange();
    Q_INVOKABLE void redoLatestFileChange();
    // Clears `notice`.
    Q_INVOKABLE void dismissNotice();
    // ---- Folders, images, files
    Q_INVOKABLE void chooseWorkFolder();
    Q_INVOKABLE void revokeWorkFolder(const QString& path);
    Q_INVOKABLE void selectWorkFolder(const QString& path);
    Q_INVOKABLE void chooseImages();
    Q_INVOKABLE void removeSelectedImage(const QString& path);
    Q_INVOKABLE void revealFile(const QString& path);
    Q_INVOKABLE void saveFileAs(const QString& path);
    Q_INVOKABLE void installApplication();
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);

    // ================= Derived values =================
    // An account is loaded and it is not the signed-out placeholder account.
    bool isSignedIn() const;
    bool accountRefreshEnded() const { return accountRefreshEnded_; }
    bool isModelReady() const;
    bool modelReadsImages() const { return modelReadsImages_; }
    QString memoryLabel() const;
    std::vector<ZorvyModelSpec> starterModelOptions() const;
    QVariantList starterModelOptionsValue() const;
    QString managedFilesFolder() const;
    // A Microsoft client id from the environment or saved earlier (MicrosoftGraphService).
    bool microsoftConfigured() const;
    // The one redirect of the Microsoft sign-in: the address it listens on and sends.
    QString microsoftRedirectURI() const;
    // The loopback redirect of the Slack, Discord and X sign-ins.
    QString connectedAppRedirectURI() const;
    // The Google Desktop client's default loopback redirect.
    QString googleDefaultRedirectURI() const;
    bool tdlibAvailable() const;
    // Names libtdjson.so and the folders it is looked for in, in search order.
    QString tdlibNotice() const;

    // ================= Typed state (C++) =================
    AppLanguage language() const { return language_; }
    void setLanguage(AppLanguage language);
    MainPane activePane() const { return activePane_; }
    void setActivePane(MainPane pane);
    AppAppearance appearance() const { return appearance_; }
    void setAppearance(AppAppearance appearance);
    ToolSelection selectedTool() const { return selectedTool_; }
    void setSelectedTool(ToolSelection tool);
    const std::optional<AgentPermissionRequest>& pendingPermission() const { return pendingPermission_; }
    void setPendingPermission(std::optional<AgentPermissionRequest> request);
    const std::optional<AgentActionApprovalRequest>& pendingActionApproval() const { return pendingActionApproval_; }
    void setPendingActionApproval(std::optional<AgentActionApprovalRequest> request);
    const std::map<std::string, std::string>& pendingActionFields() const { return pendingActionFields_; }
    void setPendingActionFields(std::map<std::string, std::string> fields);
    const std::optional<LocalModel>& selectedModel() const { return selectedModel_; }
    void setSelectedModel(std::optional<LocalModel> model);
    const ModelLoadState& modelLoadState() const { return modelLoadState_; }
    void setModelLoadState(ModelLoadState state);
    const std::optional<LocalAccount>& account() const { return account_; }
    void setAccount(std::optional<LocalAccount> account);
    const std::optional<QString>& activeWorkFolder() const { return activeWorkFolder_; }
    void setActiveWorkFolder(std::optional<QString> path);
    const PermanentMemorySettings& permanentMemorySettings() const { return permanentMemorySettings_; }
    void setPermanentMemorySettings(PermanentMemorySettings settings);
    const std::optional<files::Summary>& fileBackupSummary() const { return fileBackupSummary_; }
    void setFileBackupSummary(std::optional<files::Summary> summary);
    const GoogleConnectionRecord& googleConnection() const { return googleConnection_; }
    void setGoogleConnection(GoogleConnectionRecord record);
    const std::set<GoogleCapability>& selectedGoogleCapabilities() const { return selectedGoogleCapabilities_; }
    void setSelectedGoogleCapabilities(std::set<GoogleCapability> capabilities);
    ExternalApp selectedExternalApp() const { return selectedExternalApp_; }
    void setSelectedExternalApp(ExternalApp app);
    const ExternalAppConnectionRecord& microsoftConnection() const { return microsoftConnection_; }
    void setMicrosoftConnection(ExternalAppConnectionRecord record);
    const InstagramConnectionRecord& instagramConnection() const { return instagramConnection_; }
    void setInstagramConnection(InstagramConnectionRecord record);
    const TelegramConnectionRecord& telegramConnection() const { return telegramConnection_; }
    void setTelegramConnection(TelegramConnectionRecord record);
    const std::optional<QUrl>& reminderBotURL() const { return reminderBotURL_; }
    void setReminderBotURL(std::optional<QUrl> url);

    // Messages of the open chat, changed in place by id (a streamed reply grows without a
    // reset): appends `message`, or replaces the message with its id.
    void upsertMessage(const ChatMessage& message);
    // Appends a message with a new id; the cost does not grow with the transcript.
    void appendMessage(ChatMessage message);

    // QML forms of the typed state.
    QString languageRawValue() const;
    void setLanguageRawValue(const QString& raw);
    QString appearanceRawValue() const;
    void setAppearanceRawValue(const QString& raw);
    QString selectedToolRawValue() const;
    void setSelectedToolRawValue(const QString& raw);
    QVariant pendingPermissionValue() const { return optionalVariant(pendingPermission_); }
    QVariant pendingActionApprovalValue() const { return optionalVariant(pendingActionApproval_); }
    QVariantMap pendingActionFieldsValue() const;
    void setPendingActionFieldsValue(const QVariantMap& fields);
    QVariant selectedModelValue() const { return optionalVariant(selectedModel_); }
    QVariant accountValue() const { return optionalVariant(account_); }
    QString activeWorkFolderValue() const { return activeWorkFolder_.value_or(QString()); }
    QVariantMap permanentMemorySettingsValue() const { return variantOf(permanentMemorySettings_); }
    QVariant fileBackupSummaryValue() const { return optionalVariant(fileBackupSummary_); }
    QVariantMap googleConnectionValue() const { return variantOf(googleConnection_); }
    QStringList selectedGoogleCapabilityNames() const;
    void setSelectedGoogleCapabilityNames(const QStringList& names);
    QString selectedExternalAppRawValue() const;
    void setSelectedExternalAppRawValue(const QString& raw);
    QVariantMap microsoftConnectionValue() const { return variantOf(microsoftConnection_); }
    QVariantMap instagramConnectionValue() const { return variantOf(instagramConnection_); }
    QVariantMap telegramConnectionValue() const { return variantOf(telegramConnection_); }
    QUrl reminderBotURLValue() const { return reminderBotURL_.value_or(QUrl()); }


    // ---- Lists
    RecordListModel* messagesModel() const { return messagesModel_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    void setMessages(std::vector<ChatMessage> value);
    RecordListModel* activitiesModel() const { return activitiesModel_; }
    const std::vector<AgentActivity>& activities() const { return activities_; }
    void setActivities(std::vector<AgentActivity> value);
    RecordListModel* selectedImagesModel() const { return selectedImagesModel_; }
    const QStringList& selectedImages() const { return selectedImages_; }
    void setSelectedImages(QStringList value);
    RecordListModel* chatsModel() const { return chatsModel_; }
    const std::vector<ChatRecord>& chats() const { return chats_; }
    void setChats(std::vector<ChatRecord> value);
    RecordListModel* modelsModel() const { return modelsModel_; }
    const std::vector<LocalModel>& models() const { return models_; }
    void setModels(std::vector<LocalModel> value);
    RecordListModel* catalogModel() const { return catalogModel_; }
    const std::vector<ModelCatalogEntry>& catalog() const { return catalog_; }
    void setCatalog(std::vector<ModelCatalogEntry> value);
    RecordListModel* grantedFoldersModel() const { return grantedFoldersModel_; }
    const QStringList& grantedFolders() const { return grantedFolders_; }
    void setGrantedFolders(QStringList value);
    RecordListModel* permanentMemoriesModel() const { return permanentMemoriesModel_; }
    const std::vector<PermanentMemoryRecord>& permanentMemories() const { return permanentMemories_; }
    void setPermanentMemories(std::vector<PermanentMemoryRecord> value);
    RecordListModel* integrationHealthReportsModel() const { return integrationHealthReportsModel_; }
    const QList<QVariantMap>& integrationHealthReports() const { return integrationHealthReports_; }
    void setIntegrationHealthReports(QList<QVariantMap> value);
    RecordListModel* universalContactsModel() const { return universalContactsModel_; }
    const std::vector<MessageRecipientAlias>& universalContacts() const { return universalContacts_; }
    RecordListModel* universalContactGroupsModel() const { return universalContactGroupsModel_; }
    void setUniversalContacts(std::vector<MessageRecipientAlias> value);
    RecordListModel* tasksModel() const { return tasksModel_; }
    const std::vector<TaskRecord>& tasks() const { return tasks_; }
    void setTasks(std::vector<TaskRecord> value);
    RecordListModel* externalConnectionsModel() const { return externalConnectionsModel_; }
    const std::vector<ExternalAppConnectionRecord>& externalConnections() const { return externalConnections_; }
    void setExternalConnections(std::vector<ExternalAppConnectionRecord> value);
    RecordListModel* localCapabilitiesModel() const { return localCapabilitiesModel_; }
    const std::vector<ExternalAppConnectionRecord>& localCapabilities() const { return localCapabilities_; }
    void setLocalCapabilities(std::vector<ExternalAppConnectionRecord> value);

    // ---- Texts, flags and numbers
    bool isSettingsPresented() const { return isSettingsPresented_; }
    void setIsSettingsPresented(bool value);
    const QString& draft() const { return draft_; }
    void setDraft(const QString& value);
    const QString& status() const { return status_; }
    void setStatus(const QString& value);
    const QString& notice() const { return notice_; }
    // Adds `text` (already in the interface language) to the notice shown; a line already
    // shown is not repeated.
    void showNotice(const QString& text);
    bool isGenerating() const { return isGenerating_; }
    void setIsGenerating(bool value);
    bool isOpeningChat() const { return isOpeningChat_; }
    bool thinkingEnabled() const { return thinkingEnabled_; }
    void setThinkingEnabled(bool value);
    const QString& selectedChatId() const { return selectedChatId_; }
    void setSelectedChatId(const QString& value);
    double modelInstallProgress() const { return modelInstallProgress_; }
    void setModelInstallProgress(double value);
    const QString& modelInstallStatus() const { return modelInstallStatus_; }
    void setModelInstallStatus(const QString& value);
    bool isInstallingModel() const { return isInstallingModel_; }
    void setIsInstallingModel(bool value);
    bool launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLoginState(bool value);
    const QString& authName() const { return authName_; }
    void setAuthName(const QString& value);
    const QString& authEmail() const { return authEmail_; }
    void setAuthEmail(const QString& value);
    const QString& authPassword() const { return authPassword_; }
    void setAuthPassword(const QString& value);
    const QString& authPasswordConfirm() const { return authPasswordConfirm_; }
    void setAuthPasswordConfirm(const QString& value);
    const QString& authCode() const { return authCode_; }
    void setAuthCode(const QString& value);
    const QString& authMessage() const { return authMessage_; }
    void setAuthMessage(const QString& value);
    bool needsVerification() const { return needsVerification_; }
    void setNeedsVerification(bool value);
    bool isAuthenticating() const { return isAuthenticating_; }
    void setIsAuthenticating(bool value);
    const QString& applicationInstallStatus() const { return applicationInstallStatus_; }
    void setApplicationInstallStatus(const QString& value);
    const QString& permanentMemoryStatus() const { return permanentMemoryStatus_; }
    void setPermanentMemoryStatus(const QString& value);
    const QString& integrationHealthStatus() const { return integrationHealthStatus_; }
    void setIntegrationHealthStatus(const QString& value);
    bool isCheckingIntegrationHealth() const { return isCheckingIntegrationHealth_; }
    void setIsCheckingIntegrationHealth(bool value);
    const QString& fileHistoryStatus() const { return fileHistoryStatus_; }
    void setFileHistoryStatus(const QString& value);
    const QString& taskStatus() const { return taskStatus_; }
    void setTaskStatus(const QString& value);
    bool taskBusy() const { return taskBusy_; }
    void setTaskBusy(bool value);
    bool fileHistoryBusy() const { return fileHistoryBusy_; }
    void setFileHistoryBusy(bool value);
    const QString& googleClientId() const { return googleClientId_; }
    void setGoogleClientId(const QString& value);
    const QString& googleClientSecret() const { return googleClientSecret_; }
    void setGoogleClientSecret(const QString& value);
    const QString& googleStatus() const { return googleStatus_; }
    void setGoogleStatus(const QString& value);
    bool isConnectingGoogle() const { return isConnectingGoogle_; }
    void setIsConnectingGoogle(bool value);
    bool googleConfigured() const { return googleConfigured_; }
    void setGoogleConfigured(bool value);
    const QString& googleConfigurationSource() const { return googleConfigurationSource_; }
    void setGoogleConfigurationSource(const QString& value);
    const QString& googleRedirectURI() const { return googleRedirectURI_; }
    void setGoogleRedirectURI(const QString& value);
    const QString& googleRedirectInput() const { return googleRedirectInput_; }
    void setGoogleRedirectInput(const QString& value);
    const QString& externalClientId() const { return externalClientId_; }
    void setExternalClientId(const QString& value);
    const QString& externalClientSecret() const { return externalClientSecret_; }
    void setExternalClientSecret(const QString& value);
    const QString& externalStatus() const { return externalStatus_; }
    void setExternalStatus(const QString& value);
    bool isConnectingExternal() const { return isConnectingExternal_; }
    void setIsConnectingExternal(bool value);
    bool isExternalSignInWaiting() const { return !externalOAuthSession_.isNull(); }
    const QString& microsoftClientId() const { return microsoftClientId_; }
    void setMicrosoftClientId(const QString& value);
    const QString& microsoftTenant() const { return microsoftTenant_; }
    void setMicrosoftTenant(const QString& value);
    const QString& microsoftStatus() const { return microsoftStatus_; }
    void setMicrosoftStatus(const QString& value);
    bool isConnectingMicrosoft() const { return isConnectingMicrosoft_; }
    void setIsConnectingMicrosoft(bool value);
    const QString& instagramStatus() const { return instagramStatus_; }
    void setInstagramStatus(const QString& value);
    const QString& telegramPhone() const { return telegramPhone_; }
    void setTelegramPhone(const QString& value);
    const QString& telegramCode() const { return telegramCode_; }
    void setTelegramCode(const QString& value);
    const QString& telegramPassword() const { return telegramPassword_; }
    void setTelegramPassword(const QString& value);
    const QString& telegramApiId() const { return telegramApiId_; }
    void setTelegramApiId(const QString& value);
    const QString& telegramApiHash() const { return telegramApiHash_; }
    void setTelegramApiHash(const QString& value);
    const QString& telegramStatus() const { return telegramStatus_; }
    void setTelegramStatus(const QString& value);
    bool telegramBusy() const { return telegramBusy_; }
    void setTelegramBusy(bool value);
    bool telegramCredentialsConfigured() const { return telegramCredentialsConfigured_; }
    void setTelegramCredentialsConfigured(bool value);
    const QString& telegramCredentialsSource() const { return telegramCredentialsSource_; }
    void setTelegramCredentialsSource(const QString& value);
    bool reminderSignedIn() const { return reminderSignedIn_; }
    void setReminderSignedIn(bool value);
    bool reminderConnected() const { return reminderConnected_; }
    void setReminderConnected(bool value);
    bool reminderVerified() const { return reminderVerified_; }
    void setReminderVerified(bool value);
    const QString& reminderTelegramUserId() const { return reminderTelegramUserId_; }
    void setReminderTelegramUserId(const QString& value);
    const QString& reminderStatus() const { return reminderStatus_; }
    void setReminderStatus(const QString& value);
    bool reminderBusy() const { return reminderBusy_; }
    void setReminderBusy(bool value);

signals:
    // newChat() has emptied the chat: the composer takes the keyboard.
    void newChatStarted();
    void languageChanged();
    void activePaneChanged();
    void appearanceChanged();
    void selectedToolChanged();
    void pendingPermissionChanged();
    void pendingActionApprovalChanged();
    void pendingActionFieldsChanged();
    void selectedModelChanged();
    void modelLoadStateChanged();
    void modelReadsImagesChanged();
    void accountChanged();
    void activeWorkFolderChanged();
    void permanentMemorySettingsChanged();
    void fileBackupSummaryChanged();
    void googleConnectionChanged();
    void selectedGoogleCapabilitiesChanged();
    void selectedExternalAppChanged();
    void microsoftConnectionChanged();
    void instagramConnectionChanged();
    void telegramConnectionChanged();
    void reminderBotURLChanged();
    void messagesChanged();
    void activitiesChanged();
    void selectedImagesChanged();
    void chatsChanged();
    void modelsChanged();
    void catalogChanged();
    void grantedFoldersChanged();
    void permanentMemoriesChanged();
    void integrationHealthReportsChanged();
    void universalContactsChanged();
    void tasksChanged();
    void externalConnectionsChanged();
    void localCapabilitiesChanged();
    void isSettingsPresentedChanged();
    void draftChanged();
    void statusChanged();
    void noticeChanged();
    void isGeneratingChanged();
    void isOpeningChatChanged();
    void thinkingEnabledChanged();
    void selectedChatIdChanged();
    void modelInstallProgressChanged();
    void modelInstallStatusChanged();
    void isInstallingModelChanged();
    void launchAtLoginChanged();
    void authNameChanged();
    void authEmailChanged();
    void authPasswordChanged();
    void authPasswordConfirmChanged();
    void authCodeChanged();
    void authMessageChanged();
    void needsVerificationChanged();
    void isAuthenticatingChanged();
    void applicationInstallStatusChanged();
    void permanentMemoryStatusChanged();
    void integrationHealthStatusChanged();
    void isCheckingIntegrationHealthChanged();
    void fileHistoryStatusChanged();
    void taskStatusChanged();
    void taskBusyChanged();
    void fileHistoryBusyChanged();
    void googleClientIdChanged();
    void googleClientSecretChanged();
    void googleStatusChanged();
    void isConnectingGoogleChanged();
    void googleConfiguredChanged();
    void googleConfigurationSourceChanged();
    void googleRedirectURIChanged();
    void googleRedirectInputChanged();
    void externalClientIdChanged();
    void externalClientSecretChanged();
    void externalStatusChanged();
    void isConnectingExternalChanged();
    void isExternalSignInWaitingChanged();
    void microsoftClientIdChanged();
    void microsoftTenantChanged();
    void microsoftStatusChanged();
    void isConnectingMicrosoftChanged();
    void instagramStatusChanged();
    void telegramPhoneChanged();
    void telegramCodeChanged();
    void telegramPasswordChanged();
    void telegramApiIdChanged();
    void telegramApiHashChanged();
    void telegramStatusChanged();
    void telegramBusyChanged();
    void telegramCredentialsConfiguredChanged();
    void telegramCredentialsSourceChanged();
    void reminderSignedInChanged();
    void reminderConnectedChanged();
    void reminderVerifiedChanged();
    void reminderTelegramUserIdChanged();
    void reminderStatusChanged();
    void reminderBusyChanged();
    void accountRefreshEndedChanged();

private:
    // Runs `body` on the interface thread after the current call returned (a task bound to
    // the view model: dropped when the view model is gone first).
    void task(std::function<void()> body);
    // Waits for `future` on the view model's pool, then calls `onValue` or `onFailure` on
    // the interface thread (neither when the view model is gone).
    template <class T, class OnValue, class OnFailure>
    void await(std::future<T> future, OnValue onValue, OnFailure onFailure) {
        calls_.whenReady(std::move(future), std::move(onValue), std::move(onFailure));
    }
    FilePanels& filePanels() { return *filePanels_; }
    UserDefaults& defaults() { return *defaults_; }
    const std::shared_ptr<DesktopServices>& desktop() const { return desktop_; }

    // ---- Start-up and Google configuration
    // The chosen Google services stored under "googleCapabilities": every service when the
    // key is absent; otherwise the recognised names of the stored list (anything but a list
    // of texts counts as an empty list).
    std::set<GoogleCapability> loadGoogleCapabilities() const;
    void refreshGoogleConfiguration();

    // ---- Chat list
    // Replaces `chats` with the runtime's list (on a failure: `status` = its description and
    // the list stays), then calls `then`.
    void refreshChats(std::function<void()> then = {});
    // Puts a chat the runtime has just saved into `chats` where the store's order (latest
    // change first) has it, its row changed or moved alone, without reading the list again;
    // a chat not listed for this account (another account's, deleted) makes the list read
    // again instead. Then calls `then`.
    void placeSavedChat(ChatRecord saved, std::function<void()> then);
    void refreshAccountAndChats();
    void setIsOpeningChat(bool value);
    // setMessages with the messages' rows (variantOf of each, their ids made unique with
    // RecordListModel::makeIdsUnique) made beforehand, off the interface thread.
    void setMessages(std::vector<ChatMessage> value, QList<QVariantMap> rows);
    void endAccountRefresh();
    // Tells the user, once, of the damaged files set aside (DamagedFiles) since the last look.
    void tellDamagedFiles();

    // ---- Account
    // Runs `operation` (started when the task runs) under `isAuthenticating`: ignored while
    // the flag is up.
    void authenticate(std::function<std::future<AccountActionResult>()> operation);
    // Writes `result` into the state; with an account, reloads the chats and then the
    // reminder state before calling `done`.
    void applyAuthentication(const AccountActionResult& result, std::function<void()> done);
    // Writes `bytes` to `path` as one journalled change of `userId`, off the interface thread.
    void writeExport(std::string bytes, QString path, std::int64_t userId);

    // ---- Hooks filled by the folder, connection and reminder code
    // The system's launch-at-login state of the application.
    bool systemLaunchAtLogin() const;
    void refreshGrantedFoldersAsync();
    void refreshConnections();
    // The reminder-bot state refreshed, then `done`.
    void refreshTelegramReminders(std::function<void()> done);

    // ---- Connections (ChatViewModelConnections.cpp, ChatViewModelTelegram.cpp)
    // A new listener of one sign-in to `provider`, over the view model's browser. It is the
    // one pending browser sign-in: the one before it ends as cancelled, its port freed.
    LoopbackOAuthSession* makeOAuthSession(const QString& provider);
    void setExternalOAuthSession(LoopbackOAuthSession* session);
    void finishGoogleConnection(const QString& status);
    void refreshExternalConnections(std::function<void()> then);
    void refreshTelegram(std::function<void()> then);
    // Signs the Telegram account out and forgets the phone number; `successText` on success.
    void signOutTelegram(QString successText);
    // The frame of every Telegram account step: ignored while one runs, "Talking to
    // Telegram…" meanwhile, then `successText` (when not empty) or the error.
    void runTelegramStep(QString successText, std::function<void(std::function<void()> done,
                                                                   std::function<void(const RuntimeFailure&)> fail)>
                                                  step);
    void applyReminderStatus(const TelegramReminderState& state);
    // The frame of the reminder-bot actions under `reminderBusy`.
    void runReminderAction(std::optional<QString> firstText, std::function<std::future<TelegramReminderState>()> call,
                           std::function<void()> afterApply);

    // ---- Folders, images, files
    void refreshGrantedFolders();
    // Reloads `grantedFolders` and repairs `activeWorkFolder` (on a failure: `status` = its
    // description, the active folder untouched), then calls `then`.
    void refreshGrantedFoldersAsync(std::function<void()> then);
    // The backup journal's user of the view model's copies: the account's id, 1 without one.
    std::int64_t journalUserId() const;
    // Runs the copy step (`destination` replaced by a copy of `source`) as one journalled
    // change named `operation` on a worker thread, then `onDone` or `onFailure(description)`
    // on the interface thread.
    void runJournalledCopy(std::string operation, std::filesystem::path source, std::filesystem::path destination,
                           std::function<void()> onDone, std::function<void(QString)> onFailure);
    QString applicationExecutable() const;

    // ---- Memory, tasks, file history
    // Reads the memory switches, then the facts (on a failure: `permanentMemoryStatus`),
    // then calls `then`.
    void refreshPermanentMemory(std::function<void()> then);
    void savePermanentMemorySwitches(bool enabled, bool automaticSaving);
    // Runs `removal`, reloads the memory, then shows `doneText` (translated).
    void removePermanentMemory(std::function<std::future<void>()> removal, QString doneText);
    // Reloads `tasks` (on a failure: `taskStatus`), then calls `then`.
    void refreshTasks(std::function<void()> then);
    void updateTask(std::function<std::future<TaskRecord>()> operation);
    // Runs the undo or redo, shows its message, then reloads the journal's summary.
    void changeLatestFile(std::function<std::future<std::string>()> change);

    // ---- Models (ChatViewModelModels.cpp)
    // Physical memory in bytes, asked at every check (unknown: 0).
    std::uint64_t physicalMemory() const;
    // True when the model has no tier or its tier fits the memory.
    bool isModelCompatible(const LocalModel& model) const;
    QString incompatibilityMessage(const ZorvyModelSpec& spec) const;
    // The model found in `folder`'s parent folder whose folder is `folder`, if any.
    std::optional<LocalModel> installedModel(const std::filesystem::path& folder) const;
    // The selection rules of a refresh, over `models_`.
    std::optional<LocalModel> chooseModel(const std::optional<LocalModel>& preferred) const;
    // Re-discovers when the selected model does not fit, then activates it; false when no
    // compatible model is selected.
    bool loadSelectedModel();
    void activate(const LocalModel& model);
    void applyLoadPhase(std::uint64_t activation, const ModelLoadPhase& phase, const std::optional<LocalModel>& from,
                        const LocalModel& to);
    void runModelInstall(ModelInstallWorker::Operation operation);
    void finishModelInstall(const std::filesystem::path& folder);
    void applyModelInstallProgress(const ModelInstallProgress& progress);

    // ---- Chat turn (ChatViewModelTurn.cpp)
    // The streaming benchmark applies events to a turn directly.
    friend class ChatViewModelProbe;
    void startTurnStream(ChatTurn& turn);
    void applyTurnEvent(ChatTurn& turn, NativeAgentEvent& event);
    // The index in `messages_` of the turn's reply, when it is still in the transcript.
    std::optional<std::size_t> turnReplyIndex(const ChatTurn& turn) const;
    void createReply(ChatTurn& turn, std::string text, std::string reasoning, std::string filePath);
    // Grows message `index` in place (its row is updated, not rebuilt).
    void appendToReply(std::size_t index, const std::string& text, const std::string& reasoning);
    void addReplyFile(std::size_t index, const std::string& path);
    void upsertActivity(AgentActivity activity);
    void endTurn(ChatTurn& turn);
    void failTurn(ChatTurn& turn, const RuntimeFailure& failure);
    QString userFacingGenerationError(const RuntimeFailure& failure) const;
    bool isCurrentTurn(const ChatTurn& turn) const;
    // Saves the turn's transcript under its chat (unless cleared or deleted meanwhile), then
    // finishes it.
    void saveTurn(ChatTurn& turn);
    // Saves `unsaved` (the transcript from the turn's `firstUnsaved` on) under the chat;
    // when `savedThrough` is given and the transcript is still the one the turn began in,
    // that many leading messages count as stored from then on.
    void saveTranscript(std::uint64_t number, const QString& chatId, const std::string& title,
                        std::vector<ChatMessage> unsaved, std::optional<std::size_t> savedThrough,
                        std::uint64_t transcriptEpoch);
    // The messages a turn's save passes: the transcript from `turn.firstUnsaved` on, or the
    // whole transcript when it was replaced since the turn began.
    std::vector<ChatMessage> unsavedMessages(const ChatTurn& turn) const;
    // Refreshes the memory, clears the flags when the turn is current, and forgets it.
    void finishTurn(std::uint64_t number);

    // ---- Plain state
    std::optional<LocalModel> currentReadyModel_;
    bool modelReadsImages_ = false;
    QString requestId_;
    ModelBundle modelBundle_;
    ModelServerSettings modelServer_;
    std::uint64_t latestActivation_ = 0;            // the newest model activation
    std::unique_ptr<ModelInstallWorker> installWorker_;  // the running installation
    std::uint64_t latestTurn_ = 0;                  // the newest turn's number
    // A folder the user allowed during a turn is granted by the turn itself: the folder list
    // is read again on the turn's next activity and when the turn ends.
    bool refreshFoldersAfterGrant_ = false;
    std::shared_ptr<ChatTurn> generationTask_;      // the running turn, until it ends or stops
    std::map<std::uint64_t, std::shared_ptr<ChatTurn>> turns_;  // every turn until its ending is done
    QPointer<LoopbackOAuthSession> googleOAuthSession_;
    QPointer<LoopbackOAuthSession> microsoftOAuthSession_;
    QPointer<LoopbackOAuthSession> externalOAuthSession_;  // while it waits for the browser
    QPointer<LoopbackOAuthSession> pendingOAuthSession_;   // the newest browser sign-in
    QPointer<LoopbackOAuthSession> instagramOAuthSession_;  // the newest Instagram sign-in
    std::uint64_t externalAttempt_ = 0;                     // the newest connected-app attempt
    // A cancel of the Google sign-in that came while its configuration step still ran:
    // the sign-in ends with the listener's cancelled text before any browser opens.
    bool googleCancelPending_ = false;

    // ---- Published state
    AppLanguage language_ = AppLanguage::english;
    MainPane activePane_ = MainPane::chat;
    AppAppearance appearance_ = AppAppearance::system;
    ToolSelection selectedTool_ = ToolSelection::automatic;
    std::optional<AgentPermissionRequest> pendingPermission_;
    std::optional<AgentActionApprovalRequest> pendingActionApproval_;
    std::map<std::string, std::string> pendingActionFields_;
    std::optional<LocalModel> selectedModel_;
    ModelLoadState modelLoadState_;
    std::optional<LocalAccount> account_;
    std::optional<QString> activeWorkFolder_;
    PermanentMemorySettings permanentMemorySettings_;
    std::optional<files::Summary> fileBackupSummary_;
    GoogleConnectionRecord googleConnection_;
    std::set<GoogleCapability> selectedGoogleCapabilities_;
    ExternalApp selectedExternalApp_ = ExternalApp::slack;
    ExternalAppConnectionRecord microsoftConnection_ = [] {
        ExternalAppConnectionRecord record{};
        record.app = ExternalApp::microsoft365;
        return record;
    }();
    InstagramConnectionRecord instagramConnection_;
    TelegramConnectionRecord telegramConnection_;
    std::optional<QUrl> reminderBotURL_;

    std::vector<ChatMessage> messages_;
    RecordListModel* messagesModel_;
    // Counted up each time `messages_` is replaced whole (appends and growing replies leave
    // it), so a turn knows whether the transcript it began in is still the one shown.
    std::uint64_t transcriptEpoch_ = 0;
    // The leading messages of `messages_` known to be in the store as shown: a save passes
    // only those after them.
    std::size_t storedMessageCount_ = 0;
    std::uint64_t latestOpening_ = 0;  // the newest chat read for `selectChat`
    bool isOpeningChat_ = false;
    std::vector<AgentActivity> activities_;
    RecordListModel* activitiesModel_;
    QStringList selectedImages_;
    RecordListModel* selectedImagesModel_;
    std::vector<ChatRecord> chats_;
    RecordListModel* chatsModel_;
    std::vector<LocalModel> models_;
    RecordListModel* modelsModel_;
    std::vector<ModelCatalogEntry> catalog_;
    RecordListModel* catalogModel_;
    QStringList grantedFolders_;
    RecordListModel* grantedFoldersModel_;
    std::vector<PermanentMemoryRecord> permanentMemories_;
    RecordListModel* permanentMemoriesModel_;
    QList<QVariantMap> integrationHealthReports_;
    RecordListModel* integrationHealthReportsModel_;
    std::vector<MessageRecipientAlias> universalContacts_;
    RecordListModel* universalContactsModel_;
    RecordListModel* universalContactGroupsModel_;
    std::vector<TaskRecord> tasks_;
    RecordListModel* tasksModel_;
    std::vector<ExternalAppConnectionRecord> externalConnections_;
    RecordListModel* externalConnectionsModel_;
    std::vector<ExternalAppConnectionRecord> localCapabilities_;
    RecordListModel* localCapabilitiesModel_;
    bool isSettingsPresented_{false};
    QString draft_{};
    QString status_{};
    QString notice_{};
    bool isGenerating_{false};
    bool thinkingEnabled_{false};
    QString selectedChatId_{};
    double modelInstallProgress_{0};
    QString modelInstallStatus_{};
    bool isInstallingModel_{false};
    bool launchAtLogin_{false};
    QString authName_{};
    QString authEmail_{};
    QString authPassword_{};
    QString authPasswordConfirm_{};
    QString authCode_{};
    QString authMessage_{};
    bool needsVerification_{false};
    bool isAuthenticating_{false};
    QString applicationInstallStatus_{};
    QString permanentMemoryStatus_{};
    QString integrationHealthStatus_{};
    bool isCheckingIntegrationHealth_{false};
    QString fileHistoryStatus_{};
    QString taskStatus_{};
    bool taskBusy_{false};
    bool fileHistoryBusy_{false};
    QString googleClientId_{};
    QString googleClientSecret_{};
    QString googleStatus_{};
    bool isConnectingGoogle_{false};
    bool googleConfigured_{false};
    QString googleConfigurationSource_{};
    QString googleRedirectURI_{};
    QString googleRedirectInput_{};
    QString externalClientId_{};
    QString externalClientSecret_{};
    QString externalStatus_{};
    bool isConnectingExternal_{false};
    QString microsoftClientId_{};
    QString microsoftTenant_{QStringLiteral("common")};
    QString microsoftStatus_{};
    bool isConnectingMicrosoft_{false};
    QString instagramStatus_{};
    QString telegramPhone_{};
    QString telegramCode_{};
    QString telegramPassword_{};
    QString telegramApiId_{};
    QString telegramApiHash_{};
    QString telegramStatus_{};
    bool telegramBusy_{false};
    bool telegramCredentialsConfigured_{false};
    QString telegramCredentialsSource_{};
    bool reminderSignedIn_{false};
    bool reminderConnected_{false};
    bool reminderVerified_{false};
    QString reminderTelegramUserId_{};
    QString reminderStatus_{};
    bool reminderBusy_{false};
    bool accountRefreshEnded_{false};

    // ---- Collaborators. Declared last but one: the runtime is destroyed (ending every
    // wait) before the pool that waits on it.
    const Environment* environment_;
    UserDefaults* defaults_;
    std::shared_ptr<FilePanels> filePanels_;
    std::shared_ptr<IntegrationServices> integrations_;
    std::shared_ptr<DesktopServices> desktop_;
    QString websiteRedirectURI_;
    QString applicationExecutable_;
    RuntimeCalls calls_;
    std::unique_ptr<NativeAgentRuntime> runtime_;
    // Made over the runtime; destroyed before it.
    std::unique_ptr<QuestsViewModel> quests_;
};

}  // namespace zorvy
