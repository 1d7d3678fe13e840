#pragma once
// The account's Telegram link record brought up to date with the live TDLib session: shared
// by the connection operations (the settings page) and the dispatcher's Telegram branch, so
// a tool call sees a session ended or begun elsewhere the way the page does.
#include "common/Environment.h"
#include "state/ConnectionRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zorvy {
class AppStore;
class TelegramTDLibService;
}  // namespace zorvy

namespace zorvy::dispatch::TelegramSession {

// The account's held client (made when absent); may throw.
using ClientFor = std::function<std::shared_ptr<TelegramTDLibService>()>;

// The stored record compared with the live session: without the library, or while a sign-in
// waits for its code or password, the stored record; a ready session is adopted (stored as
// connected with its profile); a connected record whose session is signed out or closed is
// stored cleared with the signed-out error. Never fails because of Telegram; a failed write
// of a lost session is thrown.
TelegramConnectionRecord refreshed(AppStore& store, std::int64_t userId, const Environment& env,
                                   const ClientFor& client);

// The connected record of an already signed-in session (saved when it was not connected
// yet; a failed save is ignored), or nothing. Never throws.
std::optional<TelegramConnectionRecord> adopted(AppStore& store, std::int64_t userId, const Environment& env,
                                                const ClientFor& client);

// `client` (a new client of `userId`, not yet shared) allowed to send and save files in the
// account's granted folders as well as the managed folder; the grants are read from `store`
// on every use, which the client then holds.
std::shared_ptr<TelegramTDLibService> withAccountFolders(std::shared_ptr<TelegramTDLibService> client,
                                                         std::shared_ptr<AppStore> store, std::int64_t userId,
                                                         const Environment& env);

}  // namespace zorvy::dispatch::TelegramSession
