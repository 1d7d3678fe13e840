#pragma once
// The dispatcher's Telegram branch ("telegram_action", "telegram_capability"): the link
// check, the explicit-request gate for account changes, recipient and forward resolution
// (an ambiguous name refuses a change), the capability run on the account's client and the
// answer the model and the user see. Runs on the calling (turn worker) thread.
#include "common/JSONText.h"
#include "dispatch/MessagingClients.h"
#include "tools/ToolCall.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zorvy {
class AppStore;
}

namespace zorvy::dispatch::TelegramToolExecution {

// True when `request` asks for `capability`'s change: its verb (the first "_" part) is one
// of the request's lower-cased words (letters, marks, digits and inner "'"); for a "send_"
// capability also when a word equals "send", "message", "post" or "tell", or begins with
// "yubor", "jo'nat", "yoz", "отправ", "пошл" or "напиши".
bool mutationRequested(const std::string& capability, const std::string& request);

// Runs one Telegram call of `userId`. `connection` gives the link record (the live session's
// when the dispatcher passes its refresh; the stored record when empty); `client` is asked
// for only once that record says connected; its creation error is thrown. Refusals are
// {"message"} results; the store's, the resolution's and the client's errors are thrown
// unchanged.
Json execute(const ToolCall& call, const std::string& originalRequest, AppStore& store, std::int64_t userId,
             const std::function<std::shared_ptr<TelegramMessaging>()>& client,
             const std::function<TelegramConnectionRecord()>& connection = {});

}  // namespace zorvy::dispatch::TelegramToolExecution
