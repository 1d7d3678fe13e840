// The microsoft_action operations against a loopback Graph fake, a real application
// database and a real credential file.
#include "MicrosoftTestSupport.h"

#include "apps/MicrosoftActions.h"
#include "tools/ToolContractError.h"

#include <gmock/gmock.h>

namespace zorvy::testing {
namespace {

using apps::MicrosoftActions::executeMicrosoft;

// Every test starts linked and signed in: the constructor marks account 7 as connected in the
// database and stores a token. A test that needs another state changes one of the two afterwards,
// either the link record in the store or the saved credential.
class MicrosoftActionsTest : public MicrosoftFixture {
protected:
    MicrosoftActionsTest() : store(temp / "state" / "app.db", env) {
        link("connected");
        connectWithToken();
    }

    // Reads the record first and changes only its status, so the other fields are written back as
    // they were.
    void link(const std::string& status) {
        ExternalAppConnectionRecord record = store.externalAppConnection(7, ExternalApp::microsoft365);
        record.status = status;
        store.saveExternalAppConnection(7, record);
    }
    static ToolCall call(const std::string& operation, const Json& arguments = Json::object()) {
        return ToolCall("microsoft_action", Json{{"operation", operation}, {"arguments", arguments}});
    }
    // Account 7 is fixed here and must match both the row that link() writes and the account the
    // client was made for; a client of another account is refused.
    Json run(const ToolCall& toolCall) { return executeMicrosoft(toolCall, 7, store, service); }
    // The one request the fake received since the last clear.
    WebsiteRequest onlyRequest() {
        // Takes a copy before clearing, so the request returned outlives the reset and the next
        // table row counts from zero. The count uses EXPECT because gtest's ASSERT macros cannot
        // be used in a function that returns a value; with no request at all, an empty one is
        // returned and the caller's own checks fail too.
        const auto requests = site.requests();
        EXPECT_EQ(requests.size(), 1u);
        site.clearRequests();
        return requests.empty() ? WebsiteRequest{} : requests.front();
    }

    AppStore store;
    // Built before the constructor body runs, so before the token is stored. That works because
    // the client looks up the credential when it makes a request, which is also why a disconnect
    // through another client takes effect on this one.
    apps::MicrosoftGraphService service = graph();
};

TEST_F(MicrosoftActionsTest, TheLinkRecordIsCheckedFirst) {
    link("disconnected");
    // This is an ordinary result and not an exception, unlike the error thrown when the link is
    // present but the token is gone.
    const Json notConnected = {{"message", "Microsoft 365 is not connected. Open Settings → Microsoft 365."}};
    // A stored token does not count, and not even the operation is looked at.
    for (const std::string operation : {"list_email", "drop_tables"})
        EXPECT_EQ(run(call(operation)), notConnected);
    // Arguments that are not JSON would fail on parsing, so getting the same message proves that
    // the link check comes before the arguments are read.
    EXPECT_EQ(run(ToolCall("microsoft_action", "not json")), notConnected);
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(MicrosoftActionsTest, UnsupportedOperationsAreRefusedBeforeAnyRequest) {
    // Names match by exact case, so "List_Email" is refused although "list_email" exists. The
    // empty name leaves nothing after the colon in the message.
    for (const std::string operation : {"List_Email", "delete_email", ""}) {
        try {
            run(call(operation));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << operation;
        } catch (const ToolContractError& error) {
            EXPECT_EQ(error.message(), "Unsupported Microsoft 365 operation: " + operation);
        }
    }
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(MicrosoftActionsTest, EveryOperationIsOneGraphRequest) {
    struct Case {
        const char* operation;
        const char* arguments;
        const char* method;
        const char* target;      // as sent, after "/v1.0"
        const char* answerPath;  // as the fake decodes it
        const char* answer;
        // True in the rows whose target carries $search; the others expect no such header at all.
        bool eventual;           // the ConsistencyLevel header
        const char* body;        // "" for none
        const char* result;
    };
    // The rows pin the encoding and the fallbacks. "R&D = a+b" is wrapped in quotes and sent as
    // %22R%26D%20%3D%20a%2Bb%22, so the & cannot start a new parameter. In an id, / ? and # are
    // escaped but = stays. A file query doubles its apostrophe before encoding, as an OData string
    // literal needs. The + of a time offset becomes %2B, since a bare + can be read as a space.
    // Subject 5 is not text and becomes "", a missing timezone becomes UTC while an empty one
    // stays empty, and attendees that are not an array give [].
    const std::vector<Case> cases = {
        {"list_email", "{}", "GET",
         "/me/messages?$top=20&$orderby=receivedDateTime%20desc&$select=id,subject,from,receivedDateTime,isRead,"
         "bodyPreview",
         "/v1.0/me/messages", R"({"value": [{"id": "m1"}], "@odata.nextLink": "x"})", false, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "list_email", "messages": [{"id": "m1"}]}})"},
        {"list_email", R"({"query": "quarterly report", "limit": 5})", "GET",
         "/me/messages?$top=5&$orderby=receivedDateTime%20desc&$select=id,subject,from,receivedDateTime,isRead,"
         "bodyPreview&$search=%22quarterly%20report%22",
         "/v1.0/me/messages", R"({"value": []})", true, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "list_email", "messages": []}})"},
        {"list_email", R"({"query": "R&D = a+b"})", "GET",
         "/me/messages?$top=20&$orderby=receivedDateTime%20desc&$select=id,subject,from,receivedDateTime,isRead,"
         "bodyPreview&$search=%22R%26D%20%3D%20a%2Bb%22",
         "/v1.0/me/messages", R"({})", true, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "list_email", "messages": []}})"},
        {"read_email", R"({"id": "AAMk/x=1?#"})", "GET",
         "/me/messages/AAMk%2Fx=1%3F%23?$select=id,subject,from,toRecipients,receivedDateTime,body",
         "/v1.0/me/messages/AAMk/x=1?#", R"({"id": "AAMk", "subject": "Hi"})", false, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "read_email", "message": {"id": "AAMk", "subject": "Hi"}}})"},
        {"create_draft", R"({"to": "ali@contoso.com", "subject": "Plan", "body": "Draft text"})", "POST", "/me/messages",
         "/v1.0/me/messages", R"({"id": "d1", "isDraft": true})", false,
         R"({"subject": "Plan", "body": {"contentType": "Text", "content": "Draft text"},
             "toRecipients": [{"emailAddress": {"address": "ali@contoso.com"}}]})",
         R"({"followup": {"_kind": "microsoft_365", "operation": "create_draft", "draft": {"id": "d1", "isDraft": true}}})"},
        {"send_email", R"({"to": "ali@contoso.com", "subject": 5, "body": "Salom"})", "POST", "/me/sendMail",
         "/v1.0/me/sendMail", "", false,
         R"({"message": {"subject": "", "body": {"contentType": "Text", "content": "Salom"},
             "toRecipients": [{"emailAddress": {"address": "ali@contoso.com"}}]}, "saveToSentItems": true})",
         R"({"message": "Sent the Outlook email.", "direct_reply": "I sent the email through Microsoft 365."})"},
        {"list_calendar", R"({"start": "2026-12-01T09:00:00+05:00", "end": "2026-12-02T00:00:00Z", "limit": 3})", "GET",
         "/me/calendarView?startDateTime=2026-12-01T09:00:00%2B05:00&endDateTime=2026-12-02T00:00:00Z&$top=3"
         "&$orderby=start/dateTime&$select=id,subject,start,end,location,organizer,isOnlineMeeting",
         "/v1.0/me/calendarView", R"({"value": "whatever Graph sent"})", false, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "list_calendar", "events": "whatever Graph sent"}})"},
        {"create_event",
         R"({"title": "Review", "start": "2026-12-01T10:00:00", "end": "2026-12-01T11:00:00",
             "attendees": ["a@contoso.com", "b@contoso.com"]})",
         "POST", "/me/events", "/v1.0/me/events", R"({"id": "e1"})", false,
         R"({"subject": "Review", "start": {"dateTime": "2026-12-01T10:00:00", "timeZone": "UTC"},
             "end": {"dateTime": "2026-12-01T11:00:00", "timeZone": "UTC"},
             "attendees": [{"emailAddress": {"address": "a@contoso.com"}, "type": "required"},
                           {"emailAddress": {"address": "b@contoso.com"}, "type": "required"}]})",
         R"({"message": "Created the Microsoft 365 calendar event.",
             "followup": {"_kind": "microsoft_365", "operation": "create_event", "event": {"id": "e1"}}})"},
        {"create_event", R"({"title": "Solo", "timezone": "", "attendees": "a@contoso.com"})", "POST", "/me/events",
         "/v1.0/me/events", R"({"id": "e2"})", false,
         R"({"subject": "Solo", "start": {"dateTime": "", "timeZone": ""}, "end": {"dateTime": "", "timeZone": ""},
             "attendees": []})",
         R"({"message": "Created the Microsoft 365 calendar event.",
             "followup": {"_kind": "microsoft_365", "operation": "create_event", "event": {"id": "e2"}}})"},
        {"search_files", R"({"query": "O'Brien notes/2026"})", "GET",
         "/me/drive/root/search(q='O''Brien%20notes%2F2026')?$top=20&$select=id,name,size,lastModifiedDateTime,webUrl,"
         "file,folder",
         "/v1.0/me/drive/root/search(q='O''Brien notes/2026')", R"({"value": [{"name": "notes.docx"}]})", false, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "search_files", "files": [{"name": "notes.docx"}]}})"},
        {"list_contacts", R"({"query": "Ali"})", "GET",
         "/me/contacts?$top=20&$select=id,displayName,emailAddresses,businessPhones,mobilePhone&$search=%22Ali%22",
         "/v1.0/me/contacts", R"({"value": [{"displayName": "Ali"}]})", true, "",
         R"({"followup": {"_kind": "microsoft_365", "operation": "list_contacts", "contacts": [{"displayName": "Ali"}]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.arguments);
        // An empty answer in the table stands for 202 without a body, which send_email has to
        // accept as success.
        site.answer(c.answerPath, std::string(c.answer).empty() ? ScriptedAnswer{202, ""} : ScriptedAnswer{200, c.answer});
        // Both sides are compared as parsed JSON, so key order and spacing do not matter, but a
        // missing or additional field does.
        EXPECT_EQ(run(call(c.operation, Json::parse(c.arguments))), Json::parse(c.result));
        const WebsiteRequest request = onlyRequest();
        EXPECT_EQ(request.method, c.method);
        // The raw target is compared, because the decoded path would hide wrong escaping and the
        // order of the parameters.
        EXPECT_EQ(request.target, std::string("/v1.0") + c.target);
        EXPECT_EQ(request.header("authorization"), "Bearer at-1");
        // Comparing with nullopt demands that the header is absent, not merely empty.
        EXPECT_EQ(request.header("consistencylevel"), c.eventual ? std::optional<std::string>("eventual") : std::nullopt);
        if (std::string(c.body).empty()) EXPECT_EQ(request.body, "");
        else EXPECT_EQ(Json::parse(request.body), Json::parse(c.body));
    }
}

TEST_F(MicrosoftActionsTest, LimitsAreOneThroughFiftyDefaultTwenty) {
    // Arguments that are not an object get the default as well.
    EXPECT_EQ(apps::MicrosoftActions::limit(Json::parse("null")), 20);
    // Fractions are cut, so 12.7 gives 12, and 0.5 ends at the lower bound 1. Text and booleans
    // are not numbers and give 20. The value 1e300 fits no integer type, so it has to be bounded
    // before any conversion, which would otherwise be undefined. 18446744073709551615 is the
    // largest unsigned 64-bit value; read as signed it would be -1 and give 1 instead of 50.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"{}", "20"},           {R"({"limit": 0})", "1"},     {R"({"limit": -3})", "1"},
        {R"({"limit": 500})", "50"}, {R"({"limit": 12.7})", "12"}, {R"({"limit": "10"})", "20"},
        {R"({"limit": true})", "20"}, {R"({"limit": 1e300})", "50"}, {R"({"limit": -1e300})", "1"},
        {R"({"limit": 18446744073709551615})", "50"}, {R"({"limit": 0.5})", "1"}};
    site.answer("/v1.0/me/contacts", 200, R"({"value": []})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        run(call("list_contacts", Json::parse(c.first)));
        // The whole target is checked, which also shows that no $search is added without a query.
        EXPECT_EQ(onlyRequest().target,
                  std::string("/v1.0/me/contacts?$top=") + c.second +
                      "&$select=id,displayName,emailAddresses,businessPhones,mobilePhone");
    }
}

TEST_F(MicrosoftActionsTest, GraphAndTokenErrorsPassThrough) {
    site.answer("/v1.0/me/sendMail", 403,
                R"({"error": {"code": "ErrorAccessDenied", "message": "Access is denied. Check credentials and try again."}})");
    // Only the recipient is given, and the request still goes out; Graph's own message then
    // reaches the caller unchanged.
    EXPECT_EQ(graphError([&] { run(call("send_email", Json{{"to", "a@b.c"}})); }),
              "Access is denied. Check credentials and try again.");
    // Removes the credential but leaves the link record at "connected", so the call passes the
    // link check and the error comes from the token lookup.
    graph().disconnect();
    EXPECT_EQ(graphError([&] { run(call("list_email")); }), "Microsoft 365 is not connected.");
}

TEST_F(MicrosoftActionsTest, AClientOfAnotherAccountIsNotUsed) {
    const apps::MicrosoftGraphService other = graph(8);
    // Without this check, an operation for account 7 would run with the sign-in of account 8. It
    // is refused before anything is sent.
    EXPECT_THROW(executeMicrosoft(call("list_email"), 7, store, other), std::invalid_argument);
    EXPECT_TRUE(site.requests().empty());
}

}  // namespace
}  // namespace zorvy::testing
