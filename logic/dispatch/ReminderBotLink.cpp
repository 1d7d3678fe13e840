#include "dispatch/IntegrationConnections.h"

#include "common/ParsedURL.h"
#include "common/Text.h"
#include "state/AppStore.h"
#include "state/ZorvyServerClient.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace zorvy::dispatch {

namespace {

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
    if (text::startsWith(botUsername, "@")) botUsername.erase(0, 1);
}

std::optional<std::string> TelegramReminderState::botURL(const std::string& shortLinkHost) const {
    if (botUsername.empty()) return std::nullopt;
    const std::string candidate = "https://" + shortLinkHost + "/" + botUsername;
    if (!ParsedURL::parse(candidate)) return std::nullopt;
    return candidate;
}

LocalAccount IntegrationConnections::ensureWebSession(bool adoptLegacy) {
    const SignedIn signed_ = signedIn();
    AppStore& store = *signed_.store;
    const std::optional<LocalAccount> current = store.currentAccount();
    const LocalAccount account = current && current->id == signed_.userId ? *current : LocalAccount{signed_.userId};
    const ZorvyServer server = webServer(env(), options_.webTransport);
    if (server.hasToken(account.id) || !adoptLegacy) return account;

    const std::string ownEmail = text::lowercased(account.email);
    for (const std::string& token : server.webAppStoredTokens(account.id)) {
        Json profile;
        try {
            profile = server.fetchProfile(token);
        } catch (const std::exception&) {
            continue;  // this token's profile cannot be read: try the next
        }
        const std::string email = text::lowercased(text::trimSpacesAndTabs(textOf(profile, "email")));
        if (email.empty()) continue;
        if (email == ownEmail) {
            try {
                server.saveToken(account.id, token);
            } catch (const std::exception&) {
                // a token that cannot be stored is ignored
            }
            return account;
        }
        if (ownEmail == placeholderEmail) {
            std::string firstName = textOf(profile, "first_name");
            if (!profile.contains("first_name") || !profile["first_name"].is_string()) firstName = textOf(profile, "name");
            const LocalAccount adopted = store.signIn(email, firstName);
            try {
                server.saveToken(adopted.id, token);
            } catch (const std::exception&) {
            }
            return adopted;
        }
    }
    return account;
}

TelegramReminderState IntegrationConnections::telegramReminderStatus() {
    const LocalAccount account = ensureWebSession(false);
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramStatus(account.id));
}

TelegramReminderState IntegrationConnections::importTelegramReminderSessionFromWebApp() {
    const LocalAccount account = ensureWebSession(true);
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramStatus(account.id));
}

TelegramReminderState IntegrationConnections::connectTelegramReminders(const std::string& telegramUserId) {
    const LocalAccount account = ensureWebSession(false);
    const std::string id = text::trimSpacesAndTabs(telegramUserId);
    const std::u32string characters = text::toUtf32(id);
    if (characters.empty() || !std::all_of(characters.begin(), characters.end(), isNumeric))
        throw ZorvyServerError(numericTelegramIdMessage, false);
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramConnect(account.id, id));
}

TelegramReminderState IntegrationConnections::disconnectTelegramReminders() {
    const LocalAccount account = ensureWebSession(false);
    const ZorvyServer server = webServer(env(), options_.webTransport);
    return TelegramReminderState(server.telegramDisconnect(account.id));
}

}  // namespace zorvy::dispatch
