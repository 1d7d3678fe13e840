/*
 * Turns one decoded JSON tool request into a canonical ToolCall. The shape and name are checked
 * first, then the families are tested in a fixed order and the first one to claim the name
 * normalises the arguments. Telegram names that no earlier family took are folded from several
 * argument layouts into one telegram_capability call. Refusals made here are ToolContractErrors,
 * and a normaliser's own errors pass through.
 */
#include "agent/ToolRouter.h"

#include "agent/MemoryFunctionRegistry.h"
#include "tools/ToolContractError.h"
#include "agent/ToolDiscoveryRegistry.h"
#include "agent/WorkdayFunctionRegistry.h"
#include "common/Text.h"

namespace zorvy {

namespace {

// Claims any name with the prefix, known or not, so the family's normaliser has to judge an
// unknown file_ name.
bool claimsByPrefix(const std::string& name, const char* exact, const char* prefix) {
    return name == exact || text::startsWith(name, prefix);
}

// Being noreturn, it lets the router dereference a family right after the null check and end
// without a return value.
[[noreturn]] void unsupported(const std::string& name) {
    throw ToolContractError("Unsupported native tool: " + name);
}

// A JSON string as it is; any other value by its compact JSON text.
std::string textForm(const Json& v) {
    return v.is_string() ? v.get<std::string>() : JSONText::dump(v);
}

// `s` with every run of characters other than a-z and 0-9 replaced by one "_" and "_"
// trimmed at both ends.
std::string capabilitySlug(const std::string& s) {
    std::string out;
    bool pendingSeparator = false;
    for (unsigned char c : s) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            // A separator is written only once another kept character arrives and something
            // precedes it, which trims both ends and collapses runs: " send--message! " gives
            // "send_message".
            if (pendingSeparator && !out.empty()) out += '_';
            pendingSeparator = false;
            out += static_cast<char>(c);
        } else {
            pendingSeparator = true;
        }
    }
    return out;
}

}  // namespace

ToolRouter::ToolRouter(ToolFamilies families) : families_(std::move(families)) {}

ToolCall ToolRouter::validatedToolCall(const Json& value) const {
    // Exactly two members with both keys present leaves no room for an extra key, and guarantees
    // that the at() calls below find theirs.
    if (!value.is_object() || value.size() != 2 || !value.contains("name") || !value.contains("arguments"))
        throw ToolContractError("A tool request must contain only name and arguments");
    const std::string name = text::trimWhitespaceAndNewlines(textForm(value.at("name")));
    if (name.empty()) throw ToolContractError("A tool request is missing its name");
    const Json& arguments = value.at("arguments");
    if (!arguments.is_object()) throw ToolContractError("Tool arguments must be an object");

    const auto& f = families_;
    // An absent family claims nothing, so its names move on to the later tests.
    auto claims = [&name](const auto& family) { return family && family->handles(name); };

    // The order is part of the contract: where two families could claim a name, the earlier test
    // wins.
    if (ToolDiscoveryRegistry::handles(name)) return ToolDiscoveryRegistry::normalize(name, arguments);
    if (claims(f.office)) return f.office->normalize(name, arguments);
    if (MemoryFunctionRegistry::handles(name)) return MemoryFunctionRegistry::normalize(name, arguments);
    if (WorkdayFunctionRegistry::handles(name)) return WorkdayFunctionRegistry::normalize(name, arguments);
    if (claims(f.microsoft)) return f.microsoft->normalize(name, arguments);
    if (claims(f.documentIntelligence)) return f.documentIntelligence->normalize(name, arguments);
    // Once the prefix matches, a missing family is refused at once and the name does not reach
    // later families.
    if (claimsByPrefix(name, "file_action", "file_")) {
        if (!f.files) unsupported(name);
        return f.files->normalize(name, arguments);
    }
    if (claimsByPrefix(name, "terminal_action", "terminal_")) {
        if (!f.terminal) unsupported(name);
        return f.terminal->normalize(name, arguments);
    }
    if (claims(f.reminders)) return f.reminders->normalize(name, arguments);
    if (claims(f.quests)) return f.quests->normalize(name, arguments);
    if (claimsByPrefix(name, "calendar_action", "calendar_")) {
        if (!f.calendar) unsupported(name);
        return f.calendar->normalize(name, arguments);
    }
    if (claimsByPrefix(name, "google_action", "google_")) {
        if (!f.google) unsupported(name);
        return f.google->normalize(name, arguments);
    }
    if (claimsByPrefix(name, "gmail_action", "gmail_")) {
        if (!f.gmail) unsupported(name);
        return f.gmail->normalize(name, arguments);
    }
    if (claims(f.connectedApps)) return f.connectedApps->normalize(name, arguments);
    if (claims(f.instagramFunctions)) return f.instagramFunctions->normalize(name, arguments);
    if (name == "instagram_action") {
        if (!f.instagramLegacy) unsupported(name);
        return f.instagramLegacy->normalize(name, arguments);
    }
    // The declared functions get first pick; only the names they leave are read as capabilities.
    if (claims(f.telegramFunctions)) return f.telegramFunctions->normalize(name, arguments);
    if (name == "telegram_action" || name == "telegram_capability" || text::startsWith(name, "telegram_"))
        return normalizeTelegramCall(name, arguments);
    unsupported(name);
}

ToolCall ToolRouter::normalizeTelegramCall(const std::string& name, const Json& arguments) const {
    Json a = arguments;
    Json raw = "";
    // The first key present, in this order, names the capability and is removed. The others stay
    // as ordinary arguments: with both "operation" and "action", "action" is kept.
    for (const char* key : {"capability", "operation", "action"}) {
        auto it = a.find(key);
        if (it != a.end()) {
            raw = *it;
            a.erase(it);
            break;
        }
    }
    std::string cap = text::lowercased(text::trimWhitespaceAndNewlines(textForm(raw)));
    // 9 is the length of "telegram_", so telegram_send_message without a capability key gives
    // send_message.
    if (cap.empty() && text::startsWith(name, "telegram_")) cap = name.substr(9);
    cap = capabilitySlug(cap);
    const auto& catalog = families_.telegramCapabilities;
    if (!catalog || !catalog->isCapability(cap))
        throw ToolContractError("Unsupported Telegram capability: " + cap);
    auto nested = a.find("arguments");
    if (nested != a.end()) {
        // Moved out before the erase destroys it. Its fields are then merged one level up and win
        // over outer ones: chat "a" outside and chat "b" inside give chat "b".
        Json inner = std::move(*nested);
        a.erase(nested);
        if (inner.is_object())
            for (auto it = inner.begin(); it != inner.end(); ++it) a[it.key()] = it.value();
    }
    return ToolCall("telegram_capability", Json{{"capability", cap}, {"arguments", std::move(a)}});
}

}  // namespace zorvy
