/*
 * Turns one normalised Microsoft 365 call into a Graph request and wraps the reply for the model.
 * executeMicrosoft tests the account's link, then the owner of the client, unpacks the nested
 * arguments and walks a chain of operation names, where a matching branch builds its path or JSON
 * body with the helpers and returns. The helpers are lenient: a missing or mistyped argument
 * becomes an empty text or a default, and Graph is left to judge it. The operation names have to
 * match those that MicrosoftFunctionRegistry::normalize produces.
 */
#include "apps/MicrosoftActions.h"

#include "common/UrlCoding.h"
#include "tools/ToolContractError.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorvy::apps::MicrosoftActions {

namespace {

// A text argument, or "" when it is missing or not a text.
std::string textArgument(const Json& arguments, const char* key) {
    const auto found = arguments.find(key);
    return found != arguments.end() && found->is_string() ? found->get<std::string>() : "";
}

// "$search" as Graph wants it: the term between %22 … %22, query-encoded so that "&", "="
// and "+" stay inside the one term.
std::string searchSuffix(const std::string& query) {
    return query.empty() ? "" : "&$search=%22" + UrlCoding::queryComponent(query) + "%22";
}

// Tests the same query as searchSuffix, so the header and the "$search" term are sent together or
// not at all.
std::vector<std::pair<std::string, std::string>> eventualConsistency(const std::string& query) {
    if (query.empty()) return {};
    return {{"ConsistencyLevel", "eventual"}};
}

// Shared by create_draft, which posts this object as it is, and send_email, which wraps it in
// "message". There is one recipient, and toRecipients is still a list because Graph expects an
// array there.
Json mailMessage(const Json& arguments) {
    return Json{{"subject", textArgument(arguments, "subject")},
                {"body", {{"contentType", "Text"}, {"content", textArgument(arguments, "body")}}},
                {"toRecipients", Json::array({{{"emailAddress", {{"address", textArgument(arguments, "to")}}}}})}};
}

// Start and end share one zone, UTC when "timezone" is missing or not a text. An attendee that is
// not a text is kept as its JSON text, so 5 becomes "5", rather than dropped; a missing list gives
// an empty array.
Json eventObject(const Json& arguments) {
    const auto zone = arguments.find("timezone");
    const std::string timeZone = zone != arguments.end() && zone->is_string() ? zone->get<std::string>() : "UTC";
    Json attendees = Json::array();
    const auto listed = arguments.find("attendees");
    if (listed != arguments.end() && listed->is_array())
        for (const Json& entry : *listed)
            attendees.push_back(
                {{"emailAddress", {{"address", entry.is_string() ? entry.get<std::string>() : JSONText::dump(entry)}}},
                 {"type", "required"}});
    return Json{{"subject", textArgument(arguments, "title")},
                {"start", {{"dateTime", textArgument(arguments, "start")}, {"timeZone", timeZone}}},
                {"end", {{"dateTime", textArgument(arguments, "end")}, {"timeZone", timeZone}}},
                {"attendees", attendees}};
}

// The answer's "value", or an empty list when it has none.
Json valueOf(const Json& answer) {
    // The type of "value" is not checked here; it is passed on as Graph sent it.
    const auto found = answer.find("value");
    return found != answer.end() ? *found : Json::array();
}

}  // namespace

std::int64_t limit(const Json& arguments) {
    const auto found = arguments.is_object() ? arguments.find("limit") : arguments.end();
    if (!arguments.is_object() || found == arguments.end() || !found->is_number()) return 20;
    if (found->is_number_integer()) {
        // An unsigned value is clamped in its own type. Read as a signed number,
        // 18446744073709551615 would turn into -1 and end up as 1 instead of 50.
        if (found->is_number_unsigned())
            return static_cast<std::int64_t>(std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, 50));
        return std::clamp<std::int64_t>(found->get<std::int64_t>(), 1, 50);
    }
    // Clamped before the conversion, so a huge or tiny number cannot overflow it.
    const double cut = std::trunc(std::clamp(found->get<double>(), 1.0, 50.0));
    return static_cast<std::int64_t>(cut);
}

Json executeMicrosoft(const ToolCall& call, std::int64_t accountId, const AppStore& store,
                      const MicrosoftGraphService& service) {
    // An unlinked account gets an ordinary result, not an exception, so the model can pass the
    // hint on to the user.
    if (!store.externalAppConnection(accountId, ExternalApp::microsoft365).connected())
        return Json{{"message", notConnectedMessage}};
    // The service signs requests with the token of its own user id, so a mismatch would read or
    // change another account's data.
    if (service.userId() != accountId)
        throw std::invalid_argument("The Microsoft 365 client was made for another account.");

    const Json callArguments = call.arguments();
    const auto op = callArguments.find("operation");
    // A missing operation becomes "", matches no branch and ends in the throw at the bottom.
    const std::string operation = op != callArguments.end() && op->is_string() ? op->get<std::string>() : "";
    const auto nested = callArguments.find("arguments");
    const Json arguments = nested != callArguments.end() && nested->is_object() ? *nested : Json::object();
    const std::string top = std::to_string(limit(arguments));
    const std::string query = textArgument(arguments, "query");

    // Common shape of the replies that carry only a payload; `key` names that payload, such as
    // "messages" or "draft".
    const auto result = [&](const char* key, Json value) {
        return Json{{"followup", {{"_kind", "microsoft_365"}, {"operation", operation}, {key, std::move(value)}}}};
    };

    if (operation == "list_email") {
        // With query "a&b" and limit 3 the path starts "/me/messages?$top=3" and ends
        // "&$search=%22a%26b%22". The nullopt stands for "no body", needed to reach the headers
        // parameter.
        const Json answer = service.api("GET",
                                        "/me/messages?$top=" + top +
                                            "&$orderby=receivedDateTime%20desc"
                                            "&$select=id,subject,from,receivedDateTime,isRead,bodyPreview" +
                                            searchSuffix(query),
                                        std::nullopt, eventualConsistency(query));
        return result("messages", valueOf(answer));
    }
    if (operation == "read_email") {
        // The id is encoded as a path component, so characters in it cannot start a new segment or
        // a query.
        const Json answer = service.api("GET", "/me/messages/" + UrlCoding::pathComponent(textArgument(arguments, "id")) +
                                                   "?$select=id,subject,from,toRecipients,receivedDateTime,body");
        return result("message", answer);
    }
    if (operation == "create_draft") return result("draft", service.api("POST", "/me/messages", mailMessage(arguments)));
    if (operation == "send_email") {
        // The reply is not used: api throws on a failed status, so reaching the next line means
        // Graph accepted the message.
        service.api("POST", "/me/sendMail", Json{{"message", mailMessage(arguments)}, {"saveToSentItems", true}});
        return Json{{"message", "Sent the Outlook email."}, {"direct_reply", "I sent the email through Microsoft 365."}};
    }
    if (operation == "list_calendar") {
        const Json answer =
            service.api("GET", "/me/calendarView?startDateTime=" + UrlCoding::queryComponent(textArgument(arguments, "start")) +
                                   "&endDateTime=" + UrlCoding::queryComponent(textArgument(arguments, "end")) +
                                   "&$top=" + top +
                                   "&$orderby=start/dateTime&$select=id,subject,start,end,location,organizer,"
                                   "isOnlineMeeting");
        return result("events", valueOf(answer));
    }
    if (operation == "create_event") {
        const Json answer = service.api("POST", "/me/events", eventObject(arguments));
        // Built by hand instead of through `result`, because a "message" text goes beside the
        // followup.
        return Json{{"message", "Created the Microsoft 365 calendar event."},
                    {"followup", {{"_kind", "microsoft_365"}, {"operation", "create_event"}, {"event", answer}}}};
    }
    if (operation == "search_files") {
        // The term sits inside a quoted OData literal, where a quote is written twice: "O'Brien"
        // becomes "O''Brien". Without this the literal would end after the "O". Doubling comes
        // before the encoding because it works on the raw characters.
        std::string quoted;
        for (char c : query) {
            quoted.push_back(c);
            if (c == '\'') quoted.push_back('\'');
        }
        const Json answer = service.api("GET", "/me/drive/root/search(q='" + UrlCoding::pathComponent(quoted) +
                                                   "')?$top=" + top +
                                                   "&$select=id,name,size,lastModifiedDateTime,webUrl,file,folder");
        return result("files", valueOf(answer));
    }
    if (operation == "list_contacts") {
        const Json answer = service.api("GET",
                                        "/me/contacts?$top=" + top +
                                            "&$select=id,displayName,emailAddresses,businessPhones,mobilePhone" +
                                            searchSuffix(query),
                                        std::nullopt, eventualConsistency(query));
        return result("contacts", valueOf(answer));
    }
    // Reached only when no branch matched, so no request has been sent.
    throw ToolContractError("Unsupported Microsoft 365 operation: " + operation);
}

}  // namespace zorvy::apps::MicrosoftActions
