#pragma once
// The runtime's held integration clients: one Google, Microsoft 365, Instagram and Telegram
// client and one client per connected app (Slack, Discord, X), each tagged with the account id it was made
// for. The dispatcher, the connection operations and the health report share one holder, so
// a client made by one of them serves the others.
//
// Threads: one mutex guards every slot; it is held only to read or replace a slot, never
// while a client is made or used, so any thread may call. A client handed out stays alive
// for its user (shared_ptr) even when the slot is replaced or dropped meanwhile.
//
// Account rule: a held client serves only the account id it was made for; asked for another
// id, the slot counts as absent and a new client for that id replaces the held one.
#include "state/ConnectionRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zorvy {
class GoogleService;         // google/GoogleService.h
class TelegramTDLibService;  // telegram/TelegramTDLibService.h
namespace apps {
class ConnectedAppService;   // apps/ConnectedAppService.h
class InstagramService;      // apps/InstagramService.h
class MicrosoftGraphService; // apps/MicrosoftGraphService.h
}
}  // namespace zorvy

namespace zorvy::dispatch {

class HeldClients {
public:
    template <typename Client>
    using Maker = std::function<std::shared_ptr<Client>()>;

    // The held client of `userId`, else the one `make` returns, which is then held in place
    // of any other. `make` runs outside the lock; when it throws, the error is passed on and
    // nothing changes. When another thread held a client for `userId` meanwhile, that one
    // is kept and returned (the new one is dropped). `make` must not return null.
    std::shared_ptr<GoogleService> google(std::int64_t userId, const Maker<GoogleService>& make);
    std::shared_ptr<TelegramTDLibService> telegram(std::int64_t userId, const Maker<TelegramTDLibService>& make);
    std::shared_ptr<apps::ConnectedAppService> connectedApp(ExternalApp app, std::int64_t userId,
                                                            const Maker<apps::ConnectedAppService>& make);
    std::shared_ptr<apps::InstagramService> instagram(std::int64_t userId, const Maker<apps::InstagramService>& make);
    std::shared_ptr<apps::MicrosoftGraphService> microsoft(std::int64_t userId,
                                                           const Maker<apps::MicrosoftGraphService>& make);

    // The held client when it was made for `userId`, else null; makes nothing.
    std::shared_ptr<GoogleService> heldGoogle(std::int64_t userId) const;
    std::shared_ptr<TelegramTDLibService> heldTelegram(std::int64_t userId) const;
    std::shared_ptr<apps::ConnectedAppService> heldConnectedApp(ExternalApp app, std::int64_t userId) const;
    std::shared_ptr<apps::InstagramService> heldInstagram(std::int64_t userId) const;
    std::shared_ptr<apps::MicrosoftGraphService> heldMicrosoft(std::int64_t userId) const;

    // Holds `client` for `userId`, replacing whatever was held (a successful connect).
    void keepGoogle(std::int64_t userId, std::shared_ptr<GoogleService> client);
    void keepTelegram(std::int64_t userId, std::shared_ptr<TelegramTDLibService> client);
    void keepConnectedApp(ExternalApp app, std::int64_t userId, std::shared_ptr<apps::ConnectedAppService> client);
    void keepInstagram(std::int64_t userId, std::shared_ptr<apps::InstagramService> client);
    void keepMicrosoft(std::int64_t userId, std::shared_ptr<apps::MicrosoftGraphService> client);

    // Empties the slot and returns what it held when that was made for `userId` (null
    // otherwise; a client of another account is dropped all the same).
    std::shared_ptr<TelegramTDLibService> dropTelegram(std::int64_t userId);
    std::shared_ptr<apps::ConnectedAppService> dropConnectedApp(ExternalApp app, std::int64_t userId);
    std::shared_ptr<apps::InstagramService> dropInstagram(std::int64_t userId);
    std::shared_ptr<apps::MicrosoftGraphService> dropMicrosoft(std::int64_t userId);

private:
    template <typename Client>
    struct Slot {
        std::int64_t userId = 0;
        std::shared_ptr<Client> client;
    };
    template <typename Client>
    std::shared_ptr<Client> heldOrMade(Slot<Client>& slot, std::int64_t userId, const Maker<Client>& make);
    template <typename Client>
    static std::shared_ptr<Client> heldFor(const Slot<Client>& slot, std::int64_t userId);
    template <typename Client>
    static std::shared_ptr<Client> take(Slot<Client>& slot, std::int64_t userId);
    template <typename Client>
    std::shared_ptr<Client> held(const Slot<Client>& slot, std::int64_t userId) const;
    template <typename Client>
    void keep(Slot<Client>& slot, std::int64_t userId, std::shared_ptr<Client> client);
    template <typename Client>
    std::shared_ptr<Client> drop(Slot<Client>& slot, std::int64_t userId);

    mutable std::mutex mutex_;
    Slot<GoogleService> google_;
    Slot<TelegramTDLibService> telegram_;
    Slot<apps::InstagramService> instagram_;
    Slot<apps::MicrosoftGraphService> microsoft_;
    std::map<ExternalApp, Slot<apps::ConnectedAppService>> connectedApps_;
};

}  // namespace zorvy::dispatch
