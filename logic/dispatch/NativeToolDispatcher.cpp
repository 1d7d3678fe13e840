/*
 * Routes a tool call by its name to the code that carries it out and returns that code's JSON
 * result. The branches take the account from the host, build short-lived helpers such as folder
 * grants over its store, and hand both to the tool family; memory and text recognition are worked
 * out here. Google, Microsoft and connected-app clients come from one shared holder, clients_,
 * while Telegram and Instagram clients come from options_.messaging, which may be null. The
 * workday briefing reaches the same clients through an adapter. A tool name with no branch ends in
 * a ToolContractError.
 */
#include "dispatch/NativeToolDispatcher.h"

#include "apps/MicrosoftActions.h"

#include "dispatch/InstagramToolExecution.h"
#include "dispatch/TelegramToolExecution.h"
#include "dispatch/WorkdayBriefing.h"
#include "google/GoogleService.h"

#include "tools/ToolContractError.h"
#include "common/IcuText.h"
#include "apps/ConnectedAppService.h"
#include "calendar/CalendarFamily.h"
#include "calendar/CalendarTools.h"
#include "documents/DocumentServices.h"
#include "files/AppStoreGrantedFolders.h"
#include "files/FileActionMutations.h"
#include "files/FileBackupStore.h"
#include "files/FileToolExecutor.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"
#include "files/LocalAgent.h"
#include "files/PathResolver.h"
#include "goals/DesktopNotificationCenter.h"
#include "google/GoogleService.h"
#include "goals/QuestTools.h"
#include "goals/ReminderTools.h"
#include "googletools/GoogleTools.h"
#include "state/ZorvyServerClient.h"
#include "office/OfficeTools.h"
#include "state/AppStore.h"
#include "terminal/TerminalTools.h"

#include <algorithm>

namespace zorvy::dispatch {

namespace {

// The user's request in the form the remember phrases are matched in.
std::string foldedRequest(const std::string& request) {
    // The phrases and the request both pass through this fold, so a plain substring search finds a
    // phrase whatever its case in the request.
    return text::toUtf8(text::foldedForMatching(text::toUnicode(request)));
}

// Used for the list answer. The remember answer builds its own object and leaves the importance
// out.
Json memoryRecordJSON(const PermanentMemoryRecord& record) {
    return Json{{"key", record.key}, {"category", record.category}, {"fact", record.fact},
                {"importance", record.importance}};
}

// A JSON value's text form: a string itself, anything else its compact JSON.
std::string textForm(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

// clients_ and notifications_ read options_, so the class must declare them after it: members
// initialise in declaration order, whatever the order written here. The environment is held as a
// pointer and must outlive the dispatcher. notifications_ may stay null here; notifications()
// fills it on first use.
NativeToolDispatcher::NativeToolDispatcher(Options options)
    : environment_(options.environment ? options.environment : &Environment::process()),
      options_(std::move(options)),
      clients_(options_.clients ? options_.clients : std::make_shared<HeldClients>()),
      notifications_(options_.notifications) {}

const std::vector<std::string>& NativeToolDispatcher::explicitRememberPhrases() {
    // Folded once, on the first call; the language makes this initialisation of a local static
    // safe when threads arrive together.
    static const std::vector<std::string> phrases = [] {
        std::vector<std::string> folded;
        for (const char* phrase : {"remember", "save this", "keep this in mind", "eslab qol", "запомни"})
            folded.push_back(foldedRequest(phrase));
        return folded;
    }();
    return phrases;
}

// Compares the name exactly, case included, and runs the first branch that fits. The workday,
// Microsoft and text recognition branches do not receive the user's original request, so nothing
// behind them can depend on its wording.
Json NativeToolDispatcher::execute(const ToolCall& call, const std::string& originalRequest,
                                   const ToolDispatchContext& context) {
    const std::string& name = call.name;
    if (name == "workday_action") return executeWorkday(call, context);
    if (name == "microsoft_action") return executeMicrosoft(call, context);
    if (name == "ocr_action") return executeOCR(call, context);
    if (name == "memory_action") return executeMemory(call, originalRequest, context);
    if (name == "file_action" || name == "office_action") return executeFiles(call, originalRequest, context);
    if (name == "terminal_action") return executeTerminal(call, originalRequest, context);
    if (name == "connected_app_action") return executeConnectedApp(call, originalRequest, context);
    if (name == "reminder_action") return executeReminder(call, originalRequest, context);
    if (name == "goal_action") {
        // The account is asked for inside the branch, so an unknown tool name fails without
        // touching the host's account.
        const ToolDispatchHost::Account account = context.host.account();
        return QuestTools::execute(call, context.host.quests(), account.userId, environment());
    }
    if (name == "calendar_action") return executeCalendar(call, originalRequest, context);
    if (name == "google_action" || name == "gmail_action") return executeGoogle(call, originalRequest, context);
    if (name == "telegram_action" || name == "telegram_capability") {
        const ToolDispatchHost::Account account = context.host.account();
        // The client and the link record are passed as callables, so no client is requested here
        // before the tool code asks for one. The callables capture the local account by reference
        // and must not be kept after this call returns.
        return TelegramToolExecution::execute(
            call, originalRequest, *account.store, account.userId,
            [&] { return options_.messaging ? options_.messaging->telegram(account.userId, account.store) : nullptr; },
            [&] {
                // Without messaging clients there is no live session to compare with, so the
                // record comes from the store as it stands.
                return options_.messaging ? options_.messaging->telegramConnection(account.userId, account.store)
                                          : account.store->telegramConnection(account.userId);
            });
    }
    if (name == "instagram_function" || name == "instagram_action") {
        const ToolDispatchHost::Account account = context.host.account();
        // As with Telegram, the client is fetched on demand, and a null result tells the tool code
        // that there is none.
        return InstagramToolExecution::execute(call, originalRequest, *account.store, account.userId, [&] {
            return options_.messaging ? options_.messaging->instagram(account.userId) : nullptr;
        });
    }
    throw ToolContractError(notAvailableMessage(name));
}

// Builds the whole chain of helpers for one call. Later objects take references or pointers to
// earlier ones, so the order of declaration matters: locals are destroyed in reverse, and each
// helper must outlive those built on it.
Json NativeToolDispatcher::executeFiles(const ToolCall& call, const std::string& originalRequest,
                                        const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    files::AppStoreGrantedFolders folders(*account.store);
    files::FolderGrants grants(folders, account.userId, environment());
    // The journal gets its recovery guard and restore anchor from the same grants that the file
    // tools work under, so both sides go by one set of folders.
    files::FileBackupStore journal(environment(), files::FileActionMutations::recoveryGuard(grants),
                                   files::FileActionMutations::restoreAnchor(grants));
    const office::LibreOfficeBridge::Settings conversions{&environment()};
    office::OfficeDocumentEngines officeEngines(conversions);
    // The PDF engines receive a pointer to the office engines, which therefore have to be declared
    // first.
    documents::PdfDocumentEngines engines(&officeEngines);
    const files::FileToolContext fileContext{grants, journal,
                                             office::withOfficeReader(documents::withPdfReader(), conversions),
                                             &engines, context.cancel};
    // An "office_action" call runs as a "file_action" call with exactly its arguments.
    const ToolCall fileCall("file_action", call.arguments());
    // The request is wrapped as a JSON string, the form this entry point takes.
    return files::FileTools::executeFileTool(fileCall, Json(originalRequest), {}, fileContext);
}

// Gives the centre passed in the options, or makes a desktop one on first use. The mutex keeps two
// simultaneous first calls from creating two centres. It is released on return, so it guards the
// creation and not what callers then do with the reference.
NotificationCenter& NativeToolDispatcher::notifications() {
    std::lock_guard lock(notificationsMutex_);
    if (!notifications_)
        notifications_ =
            std::make_shared<DesktopNotificationCenter>(AgentPaths::defaults(environment()).stateDirectory, environment());
    return *notifications_;
}

Json NativeToolDispatcher::executeReminder(const ToolCall& call, const std::string& originalRequest,
                                           const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    // The local shared_ptr keeps the agent alive for the whole call, since only the object it
    // points to is passed on.
    const std::shared_ptr<files::LocalAgent> agent = context.host.localAgent();
    const ZorvyServer server(environment());
    return ReminderTools::execute(call, ReminderTools::ReminderContext{*agent, notifications(), server, environment()}, account.userId,
                                  originalRequest);
}

std::shared_ptr<GoogleService> NativeToolDispatcher::google(std::int64_t userId) {
    // Calendar, Google, Gmail and briefing calls all obtain their client through this method, so
    // they ask the same holder for the same user id. The lambda tells the holder how to make one;
    // it refers to userId on this stack frame and is good only during the call.
    return clients_->google(userId, [&] { return std::make_shared<GoogleService>(userId, environment()); });
}

Json NativeToolDispatcher::executeCalendar(const ToolCall& call, const std::string& originalRequest,
                                           const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    // Taken for each calendar call whatever its operation, so an error in making the Google client
    // ends the call before CalendarTools sees it.
    const std::shared_ptr<GoogleService> client = google(account.userId);
    const AppStoreCalendarAccess access(*account.store, account.userId);
    return CalendarTools::execute(call, *client, originalRequest, LocalCalendarContext{access, environment()});
}

Json NativeToolDispatcher::executeGoogle(const ToolCall& call, const std::string& originalRequest,
                                         const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    // The held client is taken before the two tools are told apart.
    const std::shared_ptr<GoogleService> client = google(account.userId);
    // Gmail calls leave here, before any folder grants are built; only the other Google tool is
    // given them.
    if (call.name == "gmail_action") return GoogleTools::executeGmail(call, *client, originalRequest);
    files::AppStoreGrantedFolders folders(*account.store);
    const files::FolderGrants grants(folders, account.userId, environment());
    // The grants are passed by address and live on this stack frame, so the tool code may use them
    // only until it returns.
    return GoogleTools::executeGoogle(call, *client, &grants, originalRequest);
}

Json NativeToolDispatcher::executeMicrosoft(const ToolCall& call, const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    const std::int64_t userId = account.userId;
    // The local shared_ptr keeps the client alive until the action returns, because the action
    // gets a plain reference.
    const std::shared_ptr<apps::MicrosoftGraphService> client =
        clients_->microsoft(userId, [&] { return std::make_shared<apps::MicrosoftGraphService>(userId, environment()); });
    return apps::MicrosoftActions::executeMicrosoft(call, userId, *account.store, *client);
}

Json NativeToolDispatcher::executeTerminal(const ToolCall& call, const std::string& originalRequest,
                                           const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    // Grants are built anew for each call from the account's store, unlike the clients, which are
    // held between calls.
    files::AppStoreGrantedFolders folders(*account.store);
    const files::FolderGrants grants(folders, account.userId, environment());
    return terminal::TerminalTools::executeTerminalTool(call, Json(originalRequest), grants, environment());
}

// Order matters here: check for a recogniser, resolve the path, find the granted root that holds
// it, copy the file, then recognise the copy. Each step relies on the one before it, and a failure
// stops the call before any page is read.
Json NativeToolDispatcher::executeOCR(const ToolCall& call, const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    // Without a recogniser nothing is resolved, so no folder permission is asked for a
    // call that cannot run.
    if (!options_.ocr) throw ToolContractError(notAvailableMessage(call.name));
    const Json arguments = call.arguments();
    files::AppStoreGrantedFolders folders(*account.store);
    files::FolderGrants grants(folders, account.userId, environment());
    const auto found = arguments.find("path");
    // A missing path becomes a JSON null and goes to the resolver as such, so the resolver alone
    // decides how to answer it.
    const Json rawPath = found == arguments.end() ? Json() : *found;
    const std::filesystem::path file = files::PathResolver(grants).resolvePath(rawPath, "read", false, {});
    const auto root = files::PathResolver::rootContaining(file, grants.allowedRoots({}));
    // The error names the parent folder, because folders are what gets granted: for
    // /home/u/scan.pdf it names /home/u.
    if (!root) throw files::FileAccessNotGrantedError(file.parent_path().string());

    std::vector<std::string> languages;
    // A value that is not an array counts as no languages. Elements that are not strings are taken
    // by their JSON text and empty ones dropped, so ["en", 5, ""] gives "en" and "5".
    if (const auto list = arguments.find("languages"); list != arguments.end() && list->is_array())
        for (const Json& element : *list)
            if (std::string language = textForm(element); !language.empty()) languages.push_back(std::move(language));
    // Accurate recognition is the default; only a "fast" that reads as true turns it off, and a
    // missing one leaves it on.
    const bool accurate = JSONText::boolean(arguments, "fast") != std::optional<bool>(true);

    // The recogniser reads a private copy taken through the root's descriptor, so a folder
    // swapped for a link after the check can't point it at a file outside the grants.
    const files::StagedCopy copy(files::openItemBeneath(*root, file, false));
    // Starts as an array so that a file with no recognised pages answers with [] and not null.
    Json pages = Json::array();
    for (const OCRPageResult& page : options_.ocr->recognize(copy.path(), languages, accurate))
        pages.push_back(Json{{"page", page.page}, {"text", page.text}, {"confidence", page.confidence}});
    // Reports the resolved path of the user's file, not that of the staged copy.
    return Json{{"followup", Json{{"_kind", "local_ocr"}, {"path", file.string()}, {"pages", std::move(pages)}}}};
}

// Runs remember, forget or list on the account's permanent memory. A refusal caused by the
// settings comes back as a plain "message", finished work as a "followup", and an unknown
// operation as an error.
Json NativeToolDispatcher::executeMemory(const ToolCall& call, const std::string& originalRequest,
                                         const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    AppStore& store = *account.store;
    const Json arguments = call.arguments();
    // A missing operation becomes "", which fits none of the branches and reaches the error at the
    // end.
    const std::string operation = JSONText::string(arguments, "operation").value_or("");
    // The operation's own fields sit in a nested "arguments" object. If that is absent or not an
    // object, the empty object here lets the defaults below apply.
    Json own = Json::object();
    if (const auto found = arguments.find("arguments"); found != arguments.end() && found->is_object()) own = *found;

    const PermanentMemorySettings settings = store.permanentMemorySettings(account.userId);
    if (operation == "remember") {
        // Only saving depends on this setting; forget and list still work while memory is
        // disabled.
        if (!settings.enabled) return Json{{"message", "Permanent memory is disabled in Settings."}};
        if (!settings.automaticSaving) {
            // With automatic saving off, the user's own words must ask for the save; the call's
            // arguments do not count. The search is by substring, so "Please REMEMBER my size"
            // passes, and so does "remembered".
            const std::string request = foldedRequest(originalRequest);
            const auto& phrases = explicitRememberPhrases();
            const bool asked = std::any_of(phrases.begin(), phrases.end(), [&](const std::string& phrase) {
                return request.find(phrase) != std::string::npos;
            });
            if (!asked) return Json{{"message", "Automatic memory saving is disabled, so this was not saved."}};
        }
        // Absent fields are filled before the store sees them: category "other", importance 3, and
        // an empty key or fact.
        const PermanentMemoryRecord saved = store.savePermanentMemory(
            account.userId, JSONText::string(own, "key").value_or(""),
            JSONText::string(own, "category").value_or("other"), JSONText::string(own, "fact").value_or(""),
            JSONText::integer(own, "importance").value_or(3), "", "");
        // Built from the record the store returned, not from the arguments, so the answer shows
        // what was actually saved.
        return Json{{"followup", Json{{"_kind", "memory"},
                                      {"operation", "remember"},
                                      {"saved", Json{{"key", saved.key},
                                                     {"category", saved.category},
                                                     {"fact", saved.fact}}}}}};
    }
    if (operation == "forget") {
        const std::string query = JSONText::string(own, "query").value_or("");
        // An absent query reaches the store as an empty string; its meaning is left to the store.
        const std::int64_t removed = store.forgetPermanentMemory(account.userId, query);
        return Json{{"followup", Json{{"_kind", "memory"},
                                      {"operation", "forget"},
                                      {"query", query},
                                      {"removed_count", removed}}}};
    }
    if (operation == "list") {
        const std::string query = JSONText::string(own, "query").value_or("");
        // A missing limit gives 25, 0 becomes 1 and 200 becomes 50.
        const std::int64_t limit = std::clamp<std::int64_t>(JSONText::integer(own, "limit").value_or(25), 1, 50);
        // With a query, at most 12 records are requested, so the default of 25 shrinks to 12;
        // without one the full limit holds.
        const std::vector<PermanentMemoryRecord> records =
            query.empty() ? store.permanentMemories(account.userId, false, limit)
                          : store.relevantPermanentMemories(account.userId, query, std::min<std::int64_t>(limit, 12));
        Json memories = Json::array();
        for (const PermanentMemoryRecord& record : records) memories.push_back(memoryRecordJSON(record));
        return Json{{"followup", Json{{"_kind", "memory"}, {"operation", "list"}, {"memories", std::move(memories)}}}};
    }
    throw ToolContractError("Unsupported permanent memory operation: " + operation);
}

Json NativeToolDispatcher::executeConnectedApp(const ToolCall& call, const std::string& originalRequest,
                                               const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    const Json arguments = call.arguments();
    const std::optional<ExternalApp> app = externalAppFromRawValue(JSONText::string(arguments, "app").value_or(""));
    if (!app) throw ToolContractError("Unsupported connected app");
    const ExternalAppConnectionRecord record = account.store->externalAppConnection(account.userId, *app);
    // Checked before the availability of the connected-app services, so an app that is not linked
    // gets the hint about Settings even in a build without them. That is also why the display name
    // needs a fallback.
    if (!record.connected()) {
        const std::string display =
            options_.connectedApps ? options_.connectedApps->displayName(*app) : std::string(label(*app));
        return Json{{"message", display + " is not connected. Open Settings \u2192 Connected apps."}};
    }
    // From here on options_.connectedApps is not null, which both connectedAppService and the call
    // to execute rely on.
    if (!options_.connectedApps) throw ToolContractError(notAvailableMessage(call.name));

    const std::shared_ptr<apps::ConnectedAppService> service = connectedAppService(*app, account.userId);
    return options_.connectedApps->execute(call, *service, originalRequest);
}

std::shared_ptr<apps::ConnectedAppService> NativeToolDispatcher::connectedAppService(ExternalApp app,
                                                                                    std::int64_t userId) {
    // Needs options_.connectedApps to be set, because the factory uses it unchecked; both callers
    // test it first. The lambda captures the parameters by reference, so it must run before this
    // method returns.
    return clients_->connectedApp(app, userId, [&] { return options_.connectedApps->makeService(app, userId); });
}

// The briefing's sources over the dispatcher's held clients of one account.
class DispatcherWorkdaySources final : public WorkdaySources {
public:
    // Keeps a reference to the dispatcher, so the object must not outlive it, and shares ownership
    // of the store, which it hands on when asking for the Telegram client.
    DispatcherWorkdaySources(NativeToolDispatcher& dispatcher, std::int64_t userId, std::shared_ptr<AppStore> store)
        : dispatcher_(dispatcher), userId_(userId), store_(std::move(store)) {}
    // Has to run before mailMessages or calendarEvents: google_ starts out null and both use it
    // without a check.
    void prepareGoogle() override { google_ = dispatcher_.google(userId_); }
    std::vector<Json> mailMessages(const std::string& search, std::int64_t limit) override {
        return google_->listMessages(search, limit);
    }
    std::vector<Json> calendarEvents(const std::string& query, std::int64_t limit) override {
        return google_->listCalendarEvents(query, limit);
    }
    std::shared_ptr<TelegramMessaging> telegram() override {
        // A null result means that the dispatcher has no messaging clients or that they gave none
        // for this account.
        return dispatcher_.options_.messaging ? dispatcher_.options_.messaging->telegram(userId_, store_) : nullptr;
    }
    std::shared_ptr<InstagramMessaging> instagram() override {
        return dispatcher_.options_.messaging ? dispatcher_.options_.messaging->instagram(userId_) : nullptr;
    }
    std::optional<Json> slack(const Json& arguments) override {
        // An empty optional stands for the absence of connected-app services, as distinct from a
        // JSON answer given by Slack.
        if (!dispatcher_.options_.connectedApps) return std::nullopt;
        const std::shared_ptr<apps::ConnectedAppService> service =
            dispatcher_.connectedAppService(ExternalApp::slack, userId_);
        // Runs through the same entry point as a connected app call. The briefing has no user
        // request of its own to pass for Slack, so a fixed text takes its place.
        return dispatcher_.options_.connectedApps->execute(ToolCall("connected_app_action", arguments), *service,
                                                           "read-only workday briefing");
    }

private:
    NativeToolDispatcher& dispatcher_;
    std::int64_t userId_;
    std::shared_ptr<AppStore> store_;
    std::shared_ptr<GoogleService> google_;
};

Json NativeToolDispatcher::executeWorkday(const ToolCall& call, const ToolDispatchContext& context) {
    const ToolDispatchHost::Account account = context.host.account();
    // Lives on the stack for this one briefing and borrows the dispatcher, so the briefing must be
    // done with its sources when run returns.
    DispatcherWorkdaySources sources(*this, account.userId, account.store);
    return WorkdayBriefing::run(call, *account.store, account.userId, sources, environment());
}

}  // namespace zorvy::dispatch
