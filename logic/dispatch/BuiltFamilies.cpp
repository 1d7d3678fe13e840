/*
 * Connects the concrete tool families, prompt providers and service clients to the interfaces that
 * the runtime and its dispatcher work through. Small adapters in the unnamed namespace forward
 * each interface call to a real service, and the messaging ones share clients kept in one
 * HeldClients object. withBuiltFamilies is where it all meets: it fills whatever the caller left
 * unset, first the router, then the prompts, then the dispatcher with its services. The order
 * inside the dispatcher part matters, because later services are built from the environment and
 * clients settled just before them.
 */
#include "dispatch/BuiltFamilies.h"

#include "apps/ConnectedAppTools.h"
#include "apps/InstagramFunctionRegistry.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftFunctionRegistry.h"
#include "telegram/TelegramTDLibService.h"
#include "dispatch/TelegramSession.h"

#include "agent/RankedFunctionPromptProvider.h"
#include "calendar/CalendarFamily.h"
#include "documents/DocumentIntelligenceRegistry.h"
#include "documents/LocalOCRService.h"
#include "files/FileCallNormalizer.h"
#include "files/FilePromptProviders.h"
#include "goals/ReminderFamily.h"
#include "googletools/GoogleToolsFamily.h"
#include "telegram/TelegramCapabilities.h"
#include "telegram/TelegramFunctionRegistry.h"
#include "office/OfficeFunctionRegistry.h"
#include "goals/QuestFamily.h"
#include "terminal/TerminalFamily.h"

namespace zorvy::dispatch {

namespace {

// The dispatcher's recogniser: Tesseract on this device.
class OnDeviceOCR final : public LocalOCRService {
public:
    // The qualified call goes to the documents module's recogniser, a different class from the
    // base of the same name. Its pages are converted one by one into the dispatcher's own result
    // type, with each text moved rather than copied because the source list is a temporary.
    std::vector<OCRPageResult> recognize(const std::filesystem::path& file, const std::vector<std::string>& languages,
                                         bool accurate) override {
        std::vector<OCRPageResult> pages;
        for (auto& page : documents::LocalOCRService::recognize(file, languages, accurate))
            pages.push_back(OCRPageResult{page.page, std::move(page.text), page.confidence});
        return pages;
    }
};

// Gives the dispatcher access to connected apps. A service is made anew for each makeService call
// and then handed back in by the caller for execute, so this class keeps no account state of its
// own.
class BuiltConnectedApps final : public ConnectedAppFamily {
public:
    explicit BuiltConnectedApps(const Environment& env) : env_(env) {}
    std::string displayName(ExternalApp app) const override { return apps::ConnectedAppService::display(app); }
    std::shared_ptr<apps::ConnectedAppService> makeService(ExternalApp app, std::int64_t userId) override {
        return std::make_shared<apps::ConnectedAppService>(app, userId, env_);
    }
    Json execute(const ToolCall& call, apps::ConnectedAppService& service,
                 const std::string& explicitUserRequest) override {
        return apps::ConnectedAppTools::execute(call, service, explicitUserRequest);
    }

private:
    // A reference, not a copy: the environment must outlive this object.
    const Environment& env_;
};

// The held Telegram client's chat list.
class HeldTelegramMessaging final : public TelegramMessaging {
public:
    // Shares ownership of the client, so an adapter still in use keeps its client alive even if
    // the holder has moved on to another account's.
    explicit HeldTelegramMessaging(std::shared_ptr<TelegramTDLibService> client) : client_(std::move(client)) {}
    std::string listDialogsJSON(int limit) override { return client_->listDialogsJSON(limit); }
    std::string executeCapabilityJSON(const std::string& capability, const std::string& argumentsJSON) override {
        return client_->executeCapabilityJSON(capability, argumentsJSON);
    }

private:
    std::shared_ptr<TelegramTDLibService> client_;
};

// Instagram messaging over the held service of one account.
class InstagramOverService final : public InstagramMessaging {
public:
    // Takes a share in the service, which therefore lives at least as long as this adapter. All
    // three calls are forwarded with their results and exceptions unchanged.
    explicit InstagramOverService(std::shared_ptr<apps::InstagramService> service) : service_(std::move(service)) {}
    std::vector<InstagramConversation> conversations(int limit) override { return service_->conversations(limit); }
    std::vector<InstagramMessage> messages(const std::string& conversationId) override {
        return service_->messages(conversationId);
    }
    std::string sendText(const std::string& recipientId, const std::string& text) override {
        return service_->sendText(recipientId, text);
    }

private:
    std::shared_ptr<apps::InstagramService> service_;
};

// Telegram and Instagram over the runtime's held clients (made on first use with the user's
// id, replaced when another account asks), the same objects the connections and the health
// report use.
class BuiltMessagingClients final : public MessagingClients {
public:
    // The holder is shared and the environment only borrowed, so the environment must outlive this
    // object while the holder is kept alive by it.
    BuiltMessagingClients(std::shared_ptr<HeldClients> clients, const Environment& env)
        : clients_(std::move(clients)), env_(env) {}
    // The adapter is new on each call, but the client inside comes from the holder, so repeated
    // calls for one user do not each open a Telegram client.
    std::shared_ptr<TelegramMessaging> telegram(std::int64_t userId, const std::shared_ptr<AppStore>& store) override {
        return std::make_shared<HeldTelegramMessaging>(client(userId, store));
    }
    TelegramConnectionRecord telegramConnection(std::int64_t userId, const std::shared_ptr<AppStore>& store) override {
        // Passes a way to get the client instead of the client itself, so none is made here unless
        // the refresh asks for one. `store` is dereferenced at once and must not be null.
        return TelegramSession::refreshed(*store, userId, env_, [&] { return client(userId, store); });
    }
    std::shared_ptr<InstagramMessaging> instagram(std::int64_t userId) override {
        // The lambda is the recipe for a missing service; the holder decides whether to run it.
        // The result is wrapped by the same public function that other callers use.
        return instagramMessaging(
            clients_->instagram(userId, [&] { return std::make_shared<apps::InstagramService>(userId, env_); }));
    }

private:
    // The single route to the Telegram client, used for both messaging and the connection record,
    // so the two work on the same held object for a user. The lambda borrows `userId` and `store`
    // by reference, which is valid only while this call is running.
    std::shared_ptr<TelegramTDLibService> client(std::int64_t userId, const std::shared_ptr<AppStore>& store) {
        return clients_->telegram(userId, [&] {
            // The new client goes through withAccountFolders before the holder receives it, so the
            // holder is given the result of that step and not the bare client.
            return TelegramSession::withAccountFolders(std::make_shared<TelegramTDLibService>(userId, env_), store,
                                                       userId, env_);
        });
    }

    std::shared_ptr<HeldClients> clients_;
    const Environment& env_;
};

}  // namespace

// Lets code outside this unit wrap an Instagram service it already holds, without seeing the
// adapter class, which is local to the unnamed namespace.
std::shared_ptr<InstagramMessaging> instagramMessaging(std::shared_ptr<apps::InstagramService> service) {
    return std::make_shared<InstagramOverService>(std::move(service));
}

// Fills in one object per family for the router. They are created as const and shared, so whoever
// holds them can only call their const methods. A new family has to be assigned here to be part of
// the default router.
ToolFamilies builtToolFamilies() {
    ToolFamilies families;
    families.files = std::make_shared<const files::FileToolNormalizer>();
    families.terminal = std::make_shared<const terminal::TerminalToolNormalizer>();
    families.documentIntelligence = std::make_shared<const documents::DocumentIntelligenceRegistry>();
    families.reminders = std::make_shared<const ReminderToolFamily>();
    families.connectedApps = std::make_shared<const apps::ConnectedAppToolFamily>();
    families.office = std::make_shared<const office::OfficeFunctionFamily>();
    families.quests = std::make_shared<const QuestToolFamily>();
    families.calendar = std::make_shared<const CalendarToolNormalizer>();
    families.google = std::make_shared<const GoogleToolNormalizer>();
    families.gmail = std::make_shared<const GmailToolNormalizer>();
    families.telegramFunctions = std::make_shared<const telegram::TelegramFunctionFamily>();
    families.telegramCapabilities = std::make_shared<const telegram::TelegramCapabilityCatalogue>();
    families.instagramFunctions = std::make_shared<const apps::InstagramFunctionFamily>();
    families.instagramLegacy = std::make_shared<const apps::InstagramLegacyNormalizer>();
    families.microsoft = std::make_shared<const apps::MicrosoftFunctionFamily>();
    return families;
}

// Registers a prompt provider per family. Of the entries set directly here, only the office one
// gives way to a provider that is already present; the others are set without asking. `providers`
// is changed in place, so callers pass a set they own.
void addBuiltPromptProviders(ToolPromptProviders& providers, const Environment& env) {
    // Before the file family's providers: its files-turn prompt embeds the office prompt.
    if (!providers.has(ToolPromptFamily::office))
        providers.set(ToolPromptFamily::office, std::make_shared<const RankedFunctionPromptProvider>(
                                                    office::OfficeFunctionRegistry::definitions(),
                                                    office::OfficeFunctionRegistry::prompt));
    files::addFilePromptProviders(providers);
    providers.set(ToolPromptFamily::terminal, std::make_shared<const terminal::TerminalPromptProvider>());
    providers.set(ToolPromptFamily::documentIntelligence,
                  std::make_shared<const documents::DocumentIntelligencePromptProvider>());
    // The only provider built here from the environment.
    providers.set(ToolPromptFamily::reminders, std::make_shared<const ReminderPromptProvider>(env));
    providers.set(ToolPromptFamily::connectedApps, std::make_shared<const apps::ConnectedAppPromptProvider>());
    providers.set(ToolPromptFamily::quests, std::make_shared<const QuestPromptProvider>());
    providers.set(ToolPromptFamily::calendar, std::make_shared<const CalendarPromptProvider>());
    providers.set(ToolPromptFamily::googleDrive, std::make_shared<const GoogleDrivePromptProvider>());
    providers.set(ToolPromptFamily::gmail, std::make_shared<const GmailPromptProvider>());
    // The ranked provider receives a registry's definitions now and its prompt function uncalled,
    // to be run when a prompt is needed. Office, Instagram and Microsoft follow the same pattern.
    providers.set(ToolPromptFamily::telegramFunctions,
                  std::make_shared<const RankedFunctionPromptProvider>(TelegramFunctionRegistry::definitions(),
                                                                       TelegramFunctionRegistry::prompt));
    providers.set(ToolPromptFamily::telegramCapabilities,
                  std::make_shared<const telegram::TelegramCapabilityPromptProvider>());
    providers.set(ToolPromptFamily::instagram,
                  std::make_shared<const RankedFunctionPromptProvider>(apps::InstagramFunctionRegistry::definitions(),
                                                                       apps::InstagramFunctionRegistry::prompt));
    providers.set(ToolPromptFamily::microsoft,
                  std::make_shared<const RankedFunctionPromptProvider>(apps::MicrosoftFunctionRegistry::definitions(),
                                                                       apps::MicrosoftFunctionRegistry::prompt));
}

// Completes a partly filled set of options and returns it. A router or dispatcher supplied by the
// caller is kept, and with a supplied dispatcher `dispatcherOptions` is not used at all.
NativeAgentRuntimeOptions withBuiltFamilies(NativeAgentRuntimeOptions options,
                                            NativeToolDispatcher::Options dispatcherOptions) {
    if (!options.router) options.router = std::make_shared<const ToolRouter>(builtToolFamilies());
    // Works on a copy, so adding the built providers does not alter the set the caller passed in,
    // which may be shared with others. Without one it starts from an empty set.
    auto providers = std::make_shared<ToolPromptProviders>(options.toolPrompts ? *options.toolPrompts
                                                                              : ToolPromptProviders());
    // Falls back to the process-wide environment when the options name none.
    addBuiltPromptProviders(*providers, options.environment ? *options.environment : Environment::process());
    options.toolPrompts = std::move(providers);
    if (!options.dispatcher) {
        // Settled first, because the connected apps and the messaging clients below are both built
        // from this environment. One given for the dispatcher takes precedence over the runtime's.
        if (!dispatcherOptions.environment) dispatcherOptions.environment = options.environment;
        if (!dispatcherOptions.ocr) dispatcherOptions.ocr = std::make_shared<OnDeviceOCR>();
        if (!dispatcherOptions.connectedApps)
            dispatcherOptions.connectedApps = std::make_shared<BuiltConnectedApps>(
                dispatcherOptions.environment ? *dispatcherOptions.environment : Environment::process());
        // Must come before messaging, which takes this same holder. A caller that passes its own
        // holder here therefore shares its Telegram and Instagram clients with the dispatcher
        // instead of getting a second set.
        if (!dispatcherOptions.clients) dispatcherOptions.clients = std::make_shared<HeldClients>();
        if (!dispatcherOptions.messaging)
            dispatcherOptions.messaging = std::make_shared<BuiltMessagingClients>(
                dispatcherOptions.clients, dispatcherOptions.environment ? *dispatcherOptions.environment : Environment::process());
        // Last, since the move gives the finished options away and they must not be read
        // afterwards.
        options.dispatcher = std::make_shared<NativeToolDispatcher>(std::move(dispatcherOptions));
    }
    return options;
}

}  // namespace zorvy::dispatch
