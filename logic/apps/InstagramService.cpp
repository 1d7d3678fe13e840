/*
 * Talks to the Instagram Graph API for one local user and shapes its JSON answers into plain
 * structs. connect has to succeed first, since it stores the token and profile that storedToken
 * then reads afresh for each list, read or send, so a reconnect or disconnect takes effect on the
 * next call. Those requests get their URL from address, go out through requestJSON and are judged
 * by answerObject. The static ...FromAnswer functions do the shaping without any network access of
 * their own; conversationsFromAnswer reaches the network only through the lookup it is handed.
 */
#include "apps/InstagramService.h"

#include "common/ShownText.h"
#include "common/Text.h"
#include "common/UrlCoding.h"
#include "state/KeychainStore.h"
#include "state/ZorvyServerClient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvy::apps {

namespace {

// Last resort that keeps InstagramConversation::name from being empty.
constexpr const char* kFallbackName = "Instagram conversation";

// With exceptions switched off, a failed parse gives a discarded value, which is not an object. An
// empty body, an HTML page and a JSON list therefore all come back as {}.
Json parsedObject(const std::string& body) {
    Json parsed = Json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// The objects of `value` when it is a list; anything else gives none.
std::vector<Json> objectsOf(const Json* value) {
    std::vector<Json> out;
    if (!value || !value->is_array()) return out;
    for (const Json& element : *value)
        if (element.is_object()) out.push_back(element);
    return out;
}

// Returns a pointer into `object`, valid only while that object lives and is not changed.
const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Keeps ids readable as digits: 1.5e3 is parsed as a double and gives "1500", with no exponent or
// ".0", while 2.5 keeps its fraction.
std::string plainNumber(const Json& number) {
    if (number.is_number_integer()) return JSONText::dump(number);
    const double value = number.get<double>();
    if (std::isfinite(value) && value == std::trunc(value)) {
        // The largest double has 309 digits before the point, so the sign and terminator fit as
        // well.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        std::string text = buffer;
        return text == "-0" ? "0" : text;
    }
    return JSONText::dump(number);
}

// The account's own id and lower-cased username from the stored credential's profile.
std::pair<std::string, std::string> ownIdentity(const Json& credential) {
    const Json* profile = member(credential, "profile");
    if (!profile || !profile->is_object()) return {"", ""};
    // "user_id" takes precedence over "id", the same choice connect makes for the account it
    // returns.
    const std::string id = profile->contains("user_id") ? InstagramService::string(*profile, "user_id")
                                                         : InstagramService::string(*profile, "id");
    return {id, text::lowercased(InstagramService::string(*profile, "username"))};
}

}  // namespace

InstagramService::InstagramService(std::int64_t userId, const Environment& env, HttpTransport& transport,
                                   InstagramEndpoints endpoints)
    : userId_(userId), env_(env), transport_(transport), endpoints_(std::move(endpoints)) {}

// Ids are compared as text after this conversion, so the number 17 and the string "17" are the
// same id.
std::string InstagramService::string(const Json* value) {
    if (!value || value->is_null()) return "";
    if (value->is_string()) return text::trimWhitespaceAndNewlines(value->get<std::string>());
    if (value->is_number()) return plainNumber(*value);
    return text::trimWhitespaceAndNewlines(JSONText::dump(*value));
}

std::string InstagramService::string(const Json& object, const std::string& key) {
    return string(member(object, key));
}

std::string InstagramService::authorizationURL(const std::string&, const std::string& state,
                                               const Environment& env) {
    std::string website = ZorvyServer(env).websiteURL();
    while (!website.empty() && website.back() == '/') website.pop_back();
    const std::string page = website + "/auth/instagram/";
    const auto parsed = parseHttpUrl(page);
    // A website address containing "?" or "#" would pull the appended path and state into its
    // query or fragment, so it is refused.
    if (!parsed || page.find_first_of("?#") != std::string::npos)
        throw InstagramIntegrationError("Invalid Zorvy website URL: " + website);
    return page + UrlCoding::query({{"state", state}});
}

// User 7 gets "user-7-token". Saving, reading and deleting all use this key, so a changed format
// would leave stored credentials unreachable.
std::string InstagramService::tokenKey() const { return "user-" + std::to_string(userId_) + "-token"; }

void InstagramService::saveToken(const Json& credential) const {
    KeychainStore::setPassword(keychainService, tokenKey(), JSONText::dump(credential), env_);
}

// A missing entry, text that is not a JSON object and a blank token all give the same "not
// connected" error, because the remedy is the same: sign in again.
Json InstagramService::storedToken() const {
    const auto stored = KeychainStore::getPassword(keychainService, tokenKey(), env_);
    if (!stored) throw InstagramIntegrationError(notConnectedMessage);
    Json credential = Json::parse(*stored, nullptr, false);
    if (!credential.is_object() || string(credential, "access_token").empty())
        throw InstagramIntegrationError(notConnectedMessage);
    return credential;
}

// Applies the test that the requests themselves use, but asks only the local store; it does not
// tell whether Instagram still accepts the token.
bool InstagramService::isConnected() const {
    try {
        storedToken();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Removes the local credential only; no request is sent to Instagram.
void InstagramService::disconnect() const { KeychainStore::deletePassword(keychainService, tokenKey(), env_); }

// `path` starts with "/", and `query` is empty or brings its own "?": "/me" becomes
// "<graph>/v23.0/me" plus the query. Callers build the URL here before a request exists, so a
// refused address throws before the token is sent.
std::string InstagramService::address(const std::string& path, const std::string& query) const {
    const std::string url = endpoints_.graph + "/" + apiVersion + path + query;
    const auto parsed = parseHttpUrl(url);
    if (!parsed) throw InstagramIntegrationError("Invalid Instagram API address.");
    // The token travels only over TLS, or to this computer.
    if (parsed->scheme != "https" && !isLoopbackHost(parsed->host))
        throw InstagramIntegrationError(
            "Instagram API addresses must start with https:// (plain http is allowed only for this computer).");
    return url;
}

// The token is tried out before it is stored, so a failed check leaves an earlier credential in
// place.
InstagramAccount InstagramService::connect(const std::string& token) const {
    if (token.empty()) throw InstagramIntegrationError("Instagram did not return an access token.");
    HttpRequest request;
    request.method = "GET";
    request.url = address("/me", UrlCoding::query({{"fields", "id,user_id,username,account_type"}}));
    request.headers = {{"Authorization", "Bearer " + token}};
    request.timeout = tokenCheckTimeout;
    // A transport failure, a refusing status and an empty profile all mean the same to the user.
    Json profile = Json::object();
    try {
        const HttpResponse response = transport_.send(request);
        if (response.status <= 299) profile = parsedObject(response.body);
    } catch (const HttpTransportError&) {
    }
    if (profile.empty()) throw InstagramIntegrationError(uiKey("Instagram rejected the access token. Try connecting again."));

    // Token and profile are saved as one object, so they are replaced together and ownIdentity
    // reads the profile that belongs to the token.
    saveToken(Json{{"access_token", token}, {"profile", profile}});
    return {profile.contains("user_id") ? string(profile, "user_id") : string(profile, "id"),
            string(profile, "username"), string(profile, "account_type")};
}

Json InstagramService::answerObject(int status, const std::string& body) {
    const Json answer = parsedObject(body);
    // An "error" key makes even a 2xx reply a failure.
    if (status >= 200 && status <= 299 && !answer.contains("error")) return answer;
    std::string message;
    const Json* error = member(answer, "error");
    // {"error": {"message": "X"}} gives "X". Without that form the top-level "error_message" is
    // tried, and then the status: a 500 with an HTML body ends as "Instagram Messaging API request
    // failed (500).".
    if (error && error->is_object() && error->contains("message")) message = string(*error, "message");
    else message = string(answer, "error_message");
    if (message.empty()) message = "Instagram Messaging API request failed (" + std::to_string(status) + ").";
    throw InstagramIntegrationError(message);
}

// Only a received answer is turned into an InstagramIntegrationError; an exception from the
// transport passes through unchanged.
Json InstagramService::requestJSON(const std::string& method, const std::string& url, const std::string& accessToken,
                                   const std::optional<Json>& body) const {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = requestTimeout;
    request.headers = {{"Authorization", "Bearer " + accessToken}};
    // GET callers leave `body` out, and the content type is then left out too.
    if (body) {
        request.body = JSONText::dump(*body);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    const HttpResponse response = transport_.send(request);
    return answerObject(response.status, response.body);
}

std::vector<InstagramConversation> InstagramService::conversationsFromAnswer(const Json& answer,
                                                                             const Json& credential,
                                                                             const ParticipantLookup& lookup) {
    // Without a stored profile both values are "", and the loop below then takes the first
    // participant that has an id or a username.
    const auto [ownId, ownUsername] = ownIdentity(credential);
    std::vector<InstagramConversation> list;
    for (const Json& conversation : objectsOf(member(answer, "data"))) {
        const Json* participantsObject = member(conversation, "participants");
        std::vector<Json> participants = objectsOf(participantsObject ? member(*participantsObject, "data") : nullptr);
        if (participants.empty()) continue;

        // The first participant stands in when none differs from the own account.
        Json participant = participants.front();
        for (const Json& candidate : participants) {
            const std::string id = string(candidate, "id");
            const std::string username = text::lowercased(string(candidate, "username"));
            // Finds the other side of the conversation. With own id "10" and username "shop", the
            // entry {10, shop} is passed over and {22, ana} is taken. Empty fields do not count as
            // a difference.
            if ((!id.empty() && id != ownId) || (!username.empty() && username != ownUsername)) {
                participant = candidate;
                break;
            }
        }
        const std::string participantId = string(participant, "id");
        // Without an id there is nobody to look up or to send to, so the conversation is left out.
        if (participantId.empty()) continue;

        if (string(participant, "username").empty() || string(participant, "name").empty()) {
            // An empty `lookup` is allowed; calling it unchecked would throw
            // std::bad_function_call. Fields already in the answer win, and the lookup only adds
            // absent ones.
            if (const auto extra = lookup ? lookup(participantId) : std::nullopt; extra && extra->is_object())
                for (const auto& [key, value] : extra->items())
                    if (!participant.contains(key)) participant[key] = value;
        }

        std::string name = string(participant, "name");
        const std::string username = string(participant, "username");
        if (name.empty()) name = username.empty() ? kFallbackName : username;
        list.push_back({string(conversation, "id"), participantId, name, username,
                        string(conversation, "updated_time")});
    }
    // The times are compared as text, which matches time order as long as they share one format
    // and zone offset. A conversation without a time sorts last.
    std::stable_sort(list.begin(), list.end(), [](const InstagramConversation& a, const InstagramConversation& b) {
        return a.updatedAt > b.updatedAt;
    });
    return list;
}

std::vector<InstagramConversation> InstagramService::conversations(std::int64_t limit) const {
    const Json credential = storedToken();
    const std::string token = string(credential, "access_token");
    // A limit of 0 becomes 1 and 500 becomes 100.
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 100);
    const Json answer = requestJSON(
        "GET",
        address("/me/conversations",
                UrlCoding::query({{"fields", "id,participants,updated_time"}, {"limit", std::to_string(clamped)}})),
        token);
    // A failed lookup costs only that participant's extra fields, not the whole list. Each lookup
    // is a blocking request of its own, so a page of 100 participants lacking a name means 100
    // more requests in a row.
    const ParticipantLookup lookup = [&](const std::string& participantId) -> std::optional<Json> {
        try {
            return requestJSON("GET",
                               address("/" + UrlCoding::pathSegment(participantId),
                                       UrlCoding::query({{"fields", "name,username"}})),
                               token);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return conversationsFromAnswer(answer, credential, lookup);
}

std::vector<InstagramMessage> InstagramService::messagesFromAnswer(const Json& answer) {
    std::vector<InstagramMessage> list;
    // The "messages{...}" field expansion requested by messages() nests the list as {"messages":
    // {"data": [...]}}.
    const Json* messages = member(answer, "messages");
    for (const Json& message : objectsOf(messages && messages->is_object() ? member(*messages, "data") : nullptr)) {
        const std::string body = string(message, "message");
        // Messages with no text are skipped, which keeps InstagramMessage::text non-empty.
        if (body.empty()) continue;
        const Json* from = member(message, "from");
        // A missing "from" becomes {}, so the message is kept with an empty sender name and id.
        const Json sender = from && from->is_object() ? *from : Json::object();
        const std::string senderName = sender.contains("name") ? string(sender, "name") : string(sender, "username");
        list.push_back({string(message, "id"), senderName, string(sender, "id"), body, string(message, "created_time")});
    }
    return list;
}

std::vector<InstagramMessage> InstagramService::messages(const std::string& conversationId) const {
    // An empty id would leave only "/" as the path and so address no conversation.
    if (conversationId.empty()) throw InstagramIntegrationError("Instagram needs a real conversation ID.");
    const Json credential = storedToken();
    const Json answer = requestJSON(
        "GET",
        address("/" + UrlCoding::pathSegment(conversationId),
                UrlCoding::query({{"fields", "messages{from,to,message,created_time}"}})),
        string(credential, "access_token"));
    return messagesFromAnswer(answer);
}

std::string InstagramService::sendText(const std::string& recipientId, const std::string& text) const {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    // Tests the trimmed text, so a message of blanks fails before the credential is read or a
    // request is made.
    if (recipientId.empty() || trimmed.empty())
        throw InstagramIntegrationError("Instagram needs a recipient and non-empty message.");
    const Json credential = storedToken();
    // The doubled inner braces make objects, as in {"recipient": {"id": "42"}, "message": {"text":
    // "Hi"}}; with single braces the JSON library would build the list ["id", "42"].
    const Json answer =
        requestJSON("POST", address("/me/messages", ""), string(credential, "access_token"),
                    Json{{"recipient", {{"id", recipientId}}}, {"message", {{"text", trimmed}}}});
    const std::string messageId = string(answer, "message_id");
    // A 2xx reply without a message id is not reported as sent. This error means unconfirmed, so
    // sending again could deliver the text twice.
    if (messageId.empty()) throw InstagramIntegrationError("Instagram did not confirm the sent message.");
    return messageId;
}

}  // namespace zorvy::apps
