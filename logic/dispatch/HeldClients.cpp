/*
 * Caches service clients so that callers working for the same user share one. Each service has a
 * single slot, and connected apps have one slot per app; a slot holds one user's client at a time,
 * so storing another user's client displaces the first. One mutex guards all slots, but makers run
 * and displaced clients are released outside it, so slow construction or teardown does not block
 * other callers. Callers receive shared pointers, and a dropped client lives on until its last
 * user lets go.
 */
#include "dispatch/HeldClients.h"

#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "google/GoogleService.h"
#include "telegram/TelegramTDLibService.h"

#include <stdexcept>

namespace zorvy::dispatch {

// Takes no lock itself, so callers must hold mutex_. A client held for another user counts as not
// held: with user 7 in the slot, asking for user 9 gives null.
template <typename Client>
std::shared_ptr<Client> HeldClients::heldFor(const Slot<Client>& slot, std::int64_t userId) {
    return slot.client && slot.userId == userId ? slot.client : nullptr;
}

// Empties the slot even when the client belongs to another user, in which case it returns null.
// Callers must hold mutex_ and first move out a client they do not want released under the lock.
template <typename Client>
std::shared_ptr<Client> HeldClients::take(Slot<Client>& slot, std::int64_t userId) {
    std::shared_ptr<Client> held = heldFor(slot, userId);
    slot = Slot<Client>{};
    return held;
}

template <typename Client>
std::shared_ptr<Client> HeldClients::heldOrMade(Slot<Client>& slot, std::int64_t userId, const Maker<Client>& make) {
    {
        std::lock_guard lock(mutex_);
        if (auto held = heldFor(slot, userId)) return held;
    }
    // Runs without the lock because making a client can be slow and may call back into other code.
    // Two callers can therefore both make one for the same user; the first to store it wins. If
    // the maker throws, the slot is unchanged.
    std::shared_ptr<Client> made = make();
    if (!made) throw std::logic_error("A held-client maker returned no client.");
    std::shared_ptr<Client> previous;  // another account's client, released after the lock
    std::lock_guard lock(mutex_);
    // The loser of that race returns the stored client, and its own is discarded, so both callers
    // end up sharing one.
    if (auto held = heldFor(slot, userId)) return held;  // another caller held one meanwhile
    previous = std::move(slot.client);
    slot = Slot<Client>{userId, made};
    return made;
}

template <typename Client>
std::shared_ptr<Client> HeldClients::held(const Slot<Client>& slot, std::int64_t userId) const {
    std::lock_guard lock(mutex_);
    return heldFor(slot, userId);
}

template <typename Client>
void HeldClients::keep(Slot<Client>& slot, std::int64_t userId, std::shared_ptr<Client> client) {
    // Locals are destroyed in reverse order, so declaring this ahead of the lock means the mutex
    // is free before the old client goes. Moving the client out first matters too: assigning over
    // a full slot would release it while the lock is held.
    std::shared_ptr<Client> previous;  // released after the lock
    std::lock_guard lock(mutex_);
    previous = std::move(slot.client);
    slot = Slot<Client>{userId, std::move(client)};
}

template <typename Client>
std::shared_ptr<Client> HeldClients::drop(Slot<Client>& slot, std::int64_t userId) {
    std::shared_ptr<Client> other;  // another account's client, released after the lock
    std::lock_guard lock(mutex_);
    // If user 7's client is in the slot and user 9 is dropped, 7's client moves to other, take
    // finds nothing for 9 and returns null, and the slot ends empty. With a matching user the
    // client goes back to the caller, who then decides when it is released.
    if (slot.userId != userId) other = std::move(slot.client);
    return take(slot, userId);
}

std::shared_ptr<GoogleService> HeldClients::google(std::int64_t userId, const Maker<GoogleService>& make) {
    return heldOrMade(google_, userId, make);
}

std::shared_ptr<TelegramTDLibService> HeldClients::telegram(std::int64_t userId,
                                                            const Maker<TelegramTDLibService>& make) {
    return heldOrMade(telegram_, userId, make);
}

std::shared_ptr<apps::ConnectedAppService> HeldClients::connectedApp(ExternalApp app, std::int64_t userId,
                                                                     const Maker<apps::ConnectedAppService>& make) {
    Slot<apps::ConnectedAppService>* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The pointer is used after this lock ends, so entries must not be erased from the map.
        // That is why dropConnectedApp resets the slot and leaves the entry in place.
        slot = &connectedApps_[app];  // std::map nodes stay where they are
    }
    return heldOrMade(*slot, userId, make);
}

std::shared_ptr<GoogleService> HeldClients::heldGoogle(std::int64_t userId) const {
    std::lock_guard lock(mutex_);
    return heldFor(google_, userId);
}

std::shared_ptr<TelegramTDLibService> HeldClients::heldTelegram(std::int64_t userId) const {
    std::lock_guard lock(mutex_);
    return heldFor(telegram_, userId);
}

std::shared_ptr<apps::ConnectedAppService> HeldClients::heldConnectedApp(ExternalApp app, std::int64_t userId) const {
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would add an entry, which a const lookup cannot do.
    const auto found = connectedApps_.find(app);
    return found == connectedApps_.end() ? nullptr : heldFor(found->second, userId);
}

void HeldClients::keepGoogle(std::int64_t userId, std::shared_ptr<GoogleService> client) {
    // Declared before the lock for the same reason as in keep, whose steps are written out here.
    std::shared_ptr<GoogleService> previous;
    std::lock_guard lock(mutex_);
    previous = std::move(google_.client);
    google_ = Slot<GoogleService>{userId, std::move(client)};
}

void HeldClients::keepTelegram(std::int64_t userId, std::shared_ptr<TelegramTDLibService> client) {
    std::shared_ptr<TelegramTDLibService> previous;  // released after the lock
    std::lock_guard lock(mutex_);
    previous = std::move(telegram_.client);
    telegram_ = Slot<TelegramTDLibService>{userId, std::move(client)};
}

void HeldClients::keepConnectedApp(ExternalApp app, std::int64_t userId,
                                   std::shared_ptr<apps::ConnectedAppService> client) {
    std::shared_ptr<apps::ConnectedAppService> previous;
    std::lock_guard lock(mutex_);
    auto& slot = connectedApps_[app];
    previous = std::move(slot.client);
    slot = Slot<apps::ConnectedAppService>{userId, std::move(client)};
}

std::shared_ptr<TelegramTDLibService> HeldClients::dropTelegram(std::int64_t userId) {
    std::shared_ptr<TelegramTDLibService> other;
    std::lock_guard lock(mutex_);
    if (telegram_.userId != userId) other = std::move(telegram_.client);
    return take(telegram_, userId);
}

std::shared_ptr<apps::ConnectedAppService> HeldClients::dropConnectedApp(ExternalApp app, std::int64_t userId) {
    std::shared_ptr<apps::ConnectedAppService> other;
    std::lock_guard lock(mutex_);
    // An app that was never cached has no entry, so there is nothing to drop and no empty slot is
    // created.
    const auto found = connectedApps_.find(app);
    if (found == connectedApps_.end()) return nullptr;
    if (found->second.userId != userId) other = std::move(found->second.client);
    return take(found->second, userId);
}

}  // namespace zorvy::dispatch

namespace zorvy::dispatch {

std::shared_ptr<apps::InstagramService> HeldClients::instagram(std::int64_t userId,
                                                               const Maker<apps::InstagramService>& make) {
    return heldOrMade(instagram_, userId, make);
}

std::shared_ptr<apps::MicrosoftGraphService> HeldClients::microsoft(std::int64_t userId,
                                                                    const Maker<apps::MicrosoftGraphService>& make) {
    return heldOrMade(microsoft_, userId, make);
}

std::shared_ptr<apps::InstagramService> HeldClients::heldInstagram(std::int64_t userId) const {
    return held(instagram_, userId);
}

std::shared_ptr<apps::MicrosoftGraphService> HeldClients::heldMicrosoft(std::int64_t userId) const {
    return held(microsoft_, userId);
}

void HeldClients::keepInstagram(std::int64_t userId, std::shared_ptr<apps::InstagramService> client) {
    keep(instagram_, userId, std::move(client));
}

void HeldClients::keepMicrosoft(std::int64_t userId, std::shared_ptr<apps::MicrosoftGraphService> client) {
    keep(microsoft_, userId, std::move(client));
}

std::shared_ptr<apps::InstagramService> HeldClients::dropInstagram(std::int64_t userId) {
    return drop(instagram_, userId);
}

std::shared_ptr<apps::MicrosoftGraphService> HeldClients::dropMicrosoft(std::int64_t userId) {
    return drop(microsoft_, userId);
}

}  // namespace zorvy::dispatch
