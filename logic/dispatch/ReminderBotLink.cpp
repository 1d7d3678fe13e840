/*
 * Manages an account's link to the reminder bot through the web server. Status, connect and
 * disconnect each determine the account, build a server object for that one request and turn the
 * JSON reply into a state object. Missing or mistyped reply entries become false or empty text.
 */
#include "dispatch/IntegrationConnections.h"

#include "common/ParsedURL.h"
#include "common/Text.h"
#include "state/AppStore.h"
#include "state/ZorvyServerClient.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace zorvy::dispatch {

namespace {

// Only a JSON true counts; 1, "true", null and an absent entry all read as false.
bool flag(const Json& reply, const char* key) {
    const auto found = reply.is_object() ? reply.find(key) : reply.end();
    return reply.is_object() && found != reply.end() && found->is_boolean() && found->get<bool>();
}

std::string textOf(const Json& reply, const char* key) {
    if (!reply.is_object()) return "";
    const auto found = reply.find(key);
    return found != reply.end() && found->is_string() ? found->get<std::string>() : "";
}

// Decimal digits of any script, other digits and numeric characters: a Unicode numeric type.
bool isNumeric(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

ZorvyServer webServer(const Environment& env, HttpTransport* transport) {
    return transport ? ZorvyServer(env, *transport) : ZorvyServer(env);
}

}  // namespace

TelegramReminderState::TelegramReminderState(const Json& reply)
    : signedIn(flag(reply, "signed_in")),
      connected(flag(reply, "connected")),
      verified(flag(reply, "verified")),
      message(textOf(reply, "error")) {
    botUsername = text::trimSpacesAndTabs(textOf(reply, "bot_username"));
    // Trimming has to come first: " @remind_bot" becomes "remind_bot", whereas a leading blank
    // would hide the sign from this test. One sign is removed at most.
    if (text::startsWith(botUsername, "@")) botUsername.erase(0, 1);
}

std::optional<std::string> TelegramReminderState::botURL(const std::string& shortLinkHost) const {
    // Without a name the link would lead to the bare host.
    if (botUsername.empty()) return std::nullopt;
    const std::string candidate = "https://" + shortLinkHost + "/" + botUsername;
    // The name comes from the server's reply, so a link that does not parse is withheld.
    if (!ParsedURL::parse(candidate)) return std::nullopt;
    return candidate;
}

LocalAccount IntegrationConnections::webAccount() {
    const SignedIn signed_ = signedIn();
    const std::optional<LocalAccount> current = signed_.store->currentAccount();
    // The store's current account is used only if it is the signed-in user; otherwise an account
    // with just the id stands in, and the id is the part the requests here use.
    if (current && current->id == signed_.userId) return *current;
    LocalAccount account;
    account.id = signed_.userId;
    return account;
}

TelegramReminderState IntegrationConnections::telegramReminderStatus() {
    const LocalAccount account = webAccount();
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramStatus(account.id));
}

TelegramReminderState IntegrationConnections::importTelegramReminderSessionFromWebApp() {
    throw ZorvyServerError(webAppImportNotAvailableMessage, false);
}

TelegramReminderState IntegrationConnections::connectTelegramReminders(const std::string& telegramUserId) {
    const LocalAccount account = webAccount();
    const std::string id = text::trimSpacesAndTabs(telegramUserId);
    const std::u32string characters = text::toUtf32(id);
    // The empty test is needed because all_of is true for an empty range. "12a" is refused before
    // any request, while digits of another script pass and are sent as typed.
    if (characters.empty() || !std::all_of(characters.begin(), characters.end(), isNumeric))
        throw ZorvyServerError(numericTelegramIdMessage, false);
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramConnect(account.id, id));
}

TelegramReminderState IntegrationConnections::disconnectTelegramReminders() {
    const LocalAccount account = webAccount();
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramDisconnect(account.id));
}

}  // namespace zorvy::dispatch
