#pragma once
// The runtime's tool dispatcher: routes every validated call by its exact canonical name to
// the family that runs it, hands the family the signed-in user's id, the user's own request
// text for its explicit-request gates and the runtime's objects, and returns the family's
// result dictionary. A family this build does not have answers ToolContractError
// "Native execution is not available for " + the call's name.
//
// Threads. `execute` runs on the turn's worker thread; the account and the application
// database come from the host, which hops onto the runtime's executor. The file, terminal
// and text-recognition families run to completion on the calling thread. The Google and
// connected-app clients are the runtime's held clients (HeldClients, its own mutex), shared
// with the connection operations and the health report.
#include "tools/ToolDispatcher.h"
#include "common/Environment.h"
#include "dispatch/HeldClients.h"
#include "dispatch/MessagingClients.h"
#include "state/ConnectionRecords.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvy {
class AppStore;
class GoogleService;
class NotificationCenter;
}

namespace zorvy::dispatch {

// One recognised page of local text recognition.
struct OCRPageResult {
    std::int64_t page = 0;
    std::string text;
    double confidence = 0;
};

// Local text recognition of an image or a PDF. Implementations are safe to call from any
// thread.
class LocalOCRService {
public:
    virtual ~LocalOCRService() = default;
    // One result per image or PDF page, in page order. `languages` are used only when not
    // empty. Throws ToolContractError for a file kind it cannot read and for a file that
    // cannot be opened.
    virtual std::vector<OCRPageResult> recognize(const std::filesystem::path& file,
                                                 const std::vector<std::string>& languages, bool accurate) = 0;
};

// The connected-app tool family: its services and its executor.
class ConnectedAppFamily {
public:
    virtual ~ConnectedAppFamily() = default;
    // The name the user knows the app by ("Slack", ...).
    virtual std::string displayName(ExternalApp app) const = 0;
    // A new client of `app` for `userId`; its error is passed on and nothing is held.
    virtual std::shared_ptr<apps::ConnectedAppService> makeService(ExternalApp app, std::int64_t userId) = 0;
    // Runs one "connected_app_action" call on `service` and returns its result dictionary.
    virtual Json execute(const ToolCall& call, apps::ConnectedAppService& service,
                         const std::string& explicitUserRequest) = 0;
};

// What the dispatcher is built with; every member has a working default.
struct NativeToolDispatcherOptions {
    // Folders, home and clock of the file and terminal families. Must outlive the
    // dispatcher; null means the process environment.
    const Environment* environment = nullptr;
    // Local text recognition; null: "ocr_action" is not available.
    std::shared_ptr<LocalOCRService> ocr;
    // The connected-app family; null: the link check still answers, a linked app's
    // call is not available.
    std::shared_ptr<ConnectedAppFamily> connectedApps;
    // Where reminders become desktop notifications; null: the desktop's notification
    // centre over the agent's state folder, made by the first reminder call and then held.
    // The program passes its own so that due reminders are shown from launch on.
    std::shared_ptr<NotificationCenter> notifications;
    // The runtime's held clients; null: the dispatcher holds its own.
    std::shared_ptr<HeldClients> clients;
    // The Telegram chat list and Instagram messaging of the held clients; null: neither
    // service is reachable (the workday briefing reports both as "Not connected").
    std::shared_ptr<MessagingClients> messaging;
};

class NativeToolDispatcher final : public ToolDispatcher {
public:
    using Options = NativeToolDispatcherOptions;

    explicit NativeToolDispatcher(Options options = {});

    Json execute(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context) override;

    // The phrases one of which the user's request must hold for a fact to be saved while
    // automatic saving is off, matched in their folded form.
    static const std::vector<std::string>& explicitRememberPhrases();

private:
    Json executeFiles(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context);
    Json executeTerminal(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context);
    Json executeOCR(const ToolCall& call, const ToolDispatchContext& context);
    Json executeMemory(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context);
    Json executeConnectedApp(const ToolCall& call, const std::string& originalRequest,
                             const ToolDispatchContext& context);
    Json executeReminder(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context);
    Json executeCalendar(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context);
    // "google_action" (with the user's granted folders for uploads) and "gmail_action" on the
    // held Google client of the account.
    Json executeGoogle(const ToolCall& call, const std::string& originalRequest, const ToolDispatchContext& context);
    Json executeWorkday(const ToolCall& call, const ToolDispatchContext& context);
    // "microsoft_action" on the held Microsoft 365 client of the account.
    Json executeMicrosoft(const ToolCall& call, const ToolDispatchContext& context);
    // The held client of `app` for `userId`, made when absent or made for another account.
    // Needs options_.connectedApps. A creation that throws holds nothing.
    std::shared_ptr<apps::ConnectedAppService> connectedAppService(ExternalApp app, std::int64_t userId);
    // The Google client of `userId`, made on first need and held; one made for another
    // account is replaced. A creation that throws holds nothing.
    std::shared_ptr<GoogleService> google(std::int64_t userId);
    NotificationCenter& notifications();
    const Environment& environment() const { return *environment_; }

    friend class DispatcherWorkdaySources;

    const Environment* environment_;
    Options options_;
    std::shared_ptr<HeldClients> clients_;
    std::mutex notificationsMutex_;
    std::shared_ptr<NotificationCenter> notifications_;
};

}  // namespace zorvy::dispatch
