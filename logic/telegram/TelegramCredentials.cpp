// The Telegram API id and hash: where they come from and storing the pair the user typed.
#include "telegram/TelegramTDLibService.h"

#include "common/PlatformWording.h"
#include "common/ShownText.h"
#include "state/KeychainStore.h"
#include "telegram/TDJsonValues.h"
#include "telegram/TelegramArguments.h"

#include <charconv>
#include <cmath>

namespace zorvy {

namespace {

// Service and account together address the stored entry, and both reading and writing use this
// pair. Changing either one would leave credentials that are already saved out of reach.
constexpr const char* kCredentialService = "Zorvy AI Telegram";
constexpr const char* kCredentialAccount = "app-credentials";


// Characters (code points) of UTF-8 text.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "é" is the bytes C3 A9: C3
    // counts, A9 does not, so the result is 1.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Every failure here, from an unreadable store to a hash that is too short, gives nothing, so the
// caller can go on to its next source.
std::optional<TelegramCredentials> storedCredentials(const char* service, const char* account,
                                                     const std::string& label, const Environment& env) {
    std::optional<std::string> stored;
    try {
        stored = KeychainStore::getPassword(service, account, env);
    } catch (...) {
        // An error from the store is treated like an absent entry and is not reported.
        return std::nullopt;
    }
    if (!stored) return std::nullopt;
    const Json object = JSONText::parseObject(*stored);
    if (object.empty()) return std::nullopt;
    auto hash = object.find("api_hash");
    if (hash == object.end() || !hash->is_string()) return std::nullopt;
    std::optional<std::int64_t> id;
    auto idValue = object.find("api_id");
    if (idValue != object.end() && idValue->is_number()) {
        id = tdInteger(*idValue);
    } else {
        std::string text;
        // An id that is neither number nor text is turned into its JSON text, so true becomes
        // "true" and is refused by the parser. A missing id leaves the text empty, which is
        // refused as well.
        if (idValue != object.end()) text = idValue->is_string() ? idValue->get<std::string>() : JSONText::dump(*idValue);
        id = TelegramArguments::decimalInteger(text);
    }
    const std::string hashText = hash->get<std::string>();
    // These are the limits setCredentials() applies before saving, so a pair it accepted passes
    // here again.
    if (!id || *id < 1 || characterCount(hashText) < 16) return std::nullopt;
    return TelegramCredentials{*id, hashText, label};
}

}  // namespace

// The sources are tried in a fixed order and the first usable pair wins: environment, own store,
// the web app's store if asked for, then the built-in pair. The label returned with the pair names
// its source.
std::optional<TelegramCredentials> TelegramTDLibService::credentialsWithSource(bool includeWebApp,
                                                                               const Environment& env,
                                                                               std::int64_t builtInId,
                                                                               const std::string& builtInHash) {
    auto envId = env.variable("TELEGRAM_API_ID");
    auto envHash = env.variable("TELEGRAM_API_HASH");
    // Both variables must be set. If the id is not an integer, the environment is passed over and
    // the stored pairs are tried.
    if (envId && envHash) {
        if (auto id = TelegramArguments::decimalInteger(*envId)) return TelegramCredentials{*id, *envHash, "environment"};
    }
    if (auto own = storedCredentials(kCredentialService, kCredentialAccount, platformWording("this Mac"), env))
        return own;
    if (includeWebApp) {
        if (auto web = storedCredentials("Reriz Ododi Telegram", "app:credentials", "the Django web app", env))
            return web;
    }
    if (characterCount(builtInHash) >= 16) return TelegramCredentials{builtInId, builtInHash, "built-in"};
    return std::nullopt;
}

std::optional<TelegramCredentials> TelegramTDLibService::credentialsWithSource(bool includeWebApp,
                                                                               const Environment& env) {
    // Build-time default (CMake cache ZORVY_TELEGRAM_API_ID / ZORVY_TELEGRAM_API_HASH);
    // empty unless the build sets them, so the repository holds no pair.
    static const std::optional<std::int64_t> builtInId = TelegramArguments::decimalInteger(ZORVY_TELEGRAM_API_ID);
    // The hash is used only when the build's id parses, so a hash without a usable id is never
    // offered.
    const std::string builtInHash = builtInId ? ZORVY_TELEGRAM_API_HASH : "";
    return credentialsWithSource(includeWebApp, env, builtInId.value_or(0), builtInHash);
}

std::optional<TelegramCredentials> TelegramTDLibService::credentials(const Environment& env) {
    // Passing false leaves the web app's store out of the search.
    return credentialsWithSource(false, env);
}

void TelegramTDLibService::setCredentials(const std::string& apiId, const std::string& apiHash,
                                          const Environment& env) {
    auto id = apiId.empty() ? std::nullopt : TelegramArguments::decimalInteger(apiId);
    // The check comes before the write, so a refused pair throws and leaves the stored one
    // unchanged.
    if (!id || *id < 1 || characterCount(apiHash) < 16)
        throw TelegramNativeError(uiKey("Enter a numeric Telegram API ID and the API hash from https://my.telegram.org."));
    // The id is saved as a JSON number, which storedCredentials() reads through its numeric
    // branch.
    Json object = {{"api_id", *id}, {"api_hash", apiHash}};
    KeychainStore::setPassword(kCredentialService, kCredentialAccount, JSONText::dump(object), env);
}

}  // namespace zorvy
