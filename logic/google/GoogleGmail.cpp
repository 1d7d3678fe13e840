// Gmail operations of GoogleService, over requestJSON.
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"

#include <algorithm>

namespace zorvy {

namespace {

std::string textOf(const Json& object, const char* key) { return JSONText::string(object, key).value_or(""); }

// The name must be given in lower case, because GoogleCoding::headers lower-cases its keys; "From"
// would find nothing.
std::string headerOf(const std::map<std::string, std::string>& headers, const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// The ids come from the caller because each source knows a different one: readMessage has the
// message id and takes the thread id from the answer, while readThread has it the other way round.
// Absent headers and a missing payload become empty text.
Json fullMessage(const Json& answer, const std::string& id, const std::string& threadId) {
    const auto headers = GoogleCoding::headers(answer);
    const auto payload = answer.find("payload");
    return Json{{"id", id},
                {"thread_id", threadId},
                {"from", headerOf(headers, "from")},
                {"to", headerOf(headers, "to")},
                {"subject", headerOf(headers, "subject")},
                {"date", headerOf(headers, "date")},
                {"body", payload != answer.end() ? GoogleCoding::gmailBody(*payload) : std::string()}};
}

// The raw message with an optional thread. Refuses header injection before any request.
Json outgoingMessage(const std::string& to, const std::string& subject, const std::string& body,
                     const std::optional<std::string>& threadId) {
    // A line break in either value would start a new header: the subject "Hi\r\nBcc: x" would add
    // a recipient. The body may hold line breaks, as it follows the headers.
    if (to.find_first_of("\r\n") != std::string::npos || subject.find_first_of("\r\n") != std::string::npos)
        throw GoogleIntegrationError("The email recipient and subject must each be a single line.");
    Json message{{"raw", GoogleCoding::encodedEmail(to, subject, body)}};
    // Attaches the message to an existing conversation. An empty id is treated as none.
    if (threadId && !threadId->empty()) message["threadId"] = *threadId;
    return message;
}

// Gmail leaves the key out when there are no results, so a missing array is a normal empty answer
// here.
std::vector<Json> arrayOf(const Json& answer, const char* key) {
    std::vector<Json> out;
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_array()) return out;
    for (const auto& element : *it) out.push_back(element);
    return out;
}

}  // namespace

// "me" is Gmail's name for the account that the access token belongs to.
std::string GoogleService::gmail(const std::string& path) const { return endpoints_.gmail + "/gmail/v1/users/me" + path; }

// The search answers with ids only, so each hit costs one more request: a limit of 100 can mean
// 101 calls. The limit is held to 1 through 100, and further pages are not fetched.
std::vector<Json> GoogleService::listMessages(const std::string& query, std::int64_t limit) {
    std::vector<std::pair<std::string, std::string>> items{
        {"maxResults", std::to_string(std::clamp<std::int64_t>(limit, 1, 100))}};
    if (!query.empty()) items.emplace_back("q", query);
    const Json search = requestJSON("GET", gmail("/messages" + GoogleCoding::query(items)));
    std::vector<std::string> ids;
    for (const auto& element : arrayOf(search, "messages"))
        if (auto id = JSONText::string(element, "id")) ids.push_back(*id);
    std::vector<Json> summaries;
    // Runs one request after another, so the summaries keep the order of the search. An exception
    // from any request discards the summaries gathered so far.
    for (const auto& id : ids) {
        // The metadata format leaves out the body, and the repeated parameter restricts the
        // headers to the three used below.
        const Json answer = requestJSON(
            "GET", gmail("/messages/" + percent(id) +
                         "?format=metadata&metadataHeaders=From&metadataHeaders=Subject&metadataHeaders=Date"));
        const auto headers = GoogleCoding::headers(answer);
        summaries.push_back(Json{{"id", id},
                                 {"thread_id", textOf(answer, "threadId")},
                                 {"from", headerOf(headers, "from")},
                                 {"subject", headerOf(headers, "subject")},
                                 {"date", headerOf(headers, "date")},
                                 {"snippet", textOf(answer, "snippet")}});
    }
    return summaries;
}

Json GoogleService::readMessage(const std::string& id) {
    // With an empty id the path would end at "/messages/" and no longer name a message.
    if (id.empty()) throw GoogleIntegrationError("A Gmail message id is required.");
    const Json answer = requestJSON("GET", gmail("/messages/" + percent(id) + "?format=full"));
    return fullMessage(answer, id, textOf(answer, "threadId"));
}

std::vector<Json> GoogleService::readThread(const std::string& id) {
    if (id.empty()) throw GoogleIntegrationError("A Gmail thread id is required.");
    const Json answer = requestJSON("GET", gmail("/threads/" + percent(id) + "?format=full"));
    std::vector<Json> messages;
    // The thread id is the one asked for, while each message supplies its own id. Messages keep
    // the order of the answer.
    for (const auto& message : arrayOf(answer, "messages")) messages.push_back(fullMessage(message, textOf(message, "id"), id));
    return messages;
}

std::vector<Json> GoogleService::listGmailLabels() { return arrayOf(requestJSON("GET", gmail("/labels")), "labels"); }

Json GoogleService::createDraft(const std::string& to, const std::string& subject, const std::string& body,
                                const std::optional<std::string>& threadId) {
    // Built before the request, so a refused recipient or subject leaves no draft behind. Drafts
    // wrap the message in a "message" object, whereas sendEmail posts it bare.
    Json message = outgoingMessage(to, subject, body, threadId);
    return requestJSON("POST", gmail("/drafts"), Json{{"message", std::move(message)}});
}

// Replaces the draft's whole message, so recipient, subject and body must all be passed again,
// even when just one changes. The same applies to the thread id.
Json GoogleService::updateDraft(const std::string& id, const std::string& to, const std::string& subject,
                                const std::string& body, const std::optional<std::string>& threadId) {
    Json message = outgoingMessage(to, subject, body, threadId);
    return requestJSON("PUT", gmail("/drafts/" + percent(id)), Json{{"message", std::move(message)}});
}

void GoogleService::deleteDraft(const std::string& id) { (void)requestJSON("DELETE", gmail("/drafts/" + percent(id))); }

// Sends the draft as last saved; only its id travels. Gmail removes the draft once it is sent.
Json GoogleService::sendDraft(const std::string& id) {
    return requestJSON("POST", gmail("/drafts/send"), Json{{"id", id}});
}

Json GoogleService::sendEmail(const std::string& to, const std::string& subject, const std::string& body,
                              const std::optional<std::string>& threadId) {
    return requestJSON("POST", gmail("/messages/send"), outgoingMessage(to, subject, body, threadId));
}

// Takes label ids, as found in the "id" of listGmailLabels entries, not display names. An empty
// list is sent as an empty array and changes nothing on that side.
Json GoogleService::modifyMessage(const std::string& id, const std::vector<std::string>& addLabels,
                                  const std::vector<std::string>& removeLabels) {
    return requestJSON("POST", gmail("/messages/" + percent(id) + "/modify"),
                       Json{{"addLabelIds", addLabels}, {"removeLabelIds", removeLabels}});
}

// One method for both directions: restore chooses "untrash". Neither needs parameters, so the body
// is an empty JSON object.
Json GoogleService::trashMessage(const std::string& id, bool restore) {
    return requestJSON("POST", gmail("/messages/" + percent(id) + "/" + (restore ? "untrash" : "trash")),
                       Json::object());
}

}  // namespace zorvy
