/*
 * Exercises the steps of the Google and Gmail tools that need no service or network. A raw tool
 * name and its JSON arguments go through normalizeGoogle or normalizeGmail, which give back a
 * ToolCall with one fixed tool name, a canonical operation and folded argument keys, or throw
 * ToolContractError. The readers then turn single JSON values into plain types, and the intent
 * checks look for delete or send wording in the user's request. The tests share no state, so they
 * can run in any order.
 */
#include "googletools/GoogleTools.h"

#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace zorvy {
namespace {

// Turns a thrown ToolContractError into its message so that a table row can compare it as text.
// When nothing is thrown the result is "(no error)", which no row expects, so a call that is
// wrongly accepted shows up as a mismatch. Other exception types pass through and fail the test.
std::string contractError(const std::function<void()>& body) {
    try {
        body();
    } catch (const ToolContractError& error) {
        return error.what();
    }
    return "(no error)";
}

// The sizes are pinned, so adding an operation or alias means changing a number here on purpose.
// There are more aliases than operations because several words may lead to the same operation.
TEST(GoogleToolsCatalogue, SetsAndAliasTables) {
    EXPECT_EQ(GoogleTools::googleOperations().size(), 22u);
    EXPECT_EQ(GoogleTools::gmailOperations().size(), 16u);
    EXPECT_EQ(GoogleTools::googleAliases().size(), 40u);
    EXPECT_EQ(GoogleTools::gmailAliases().size(), 24u);
    // An alias must point at a member of the operation set, otherwise folding would turn a known
    // word into an operation that is not supported. The alias is printed on failure to show which
    // entry is wrong.
    for (const auto& [alias, operation] : GoogleTools::googleAliases())
        EXPECT_EQ(GoogleTools::googleOperations().count(operation), 1u) << alias;
    for (const auto& [alias, operation] : GoogleTools::gmailAliases())
        EXPECT_EQ(GoogleTools::gmailOperations().count(operation), 1u) << alias;
}

// The prompt is compared character for character, including its line breaks and the missing
// newline at the end. Its list holds the same 22 names that the catalogue size pins, but no check
// links the two, so a new operation has to be added to both.
TEST(GoogleToolsCatalogue, PromptsAreExact) {
    EXPECT_EQ(GoogleTools::driveToolsPrompt(),
              "GOOGLE DOCS AND DRIVE API:\n"
              "RERIZ_ODODI_TOOL: {\"name\":\"google_action\",\"arguments\":{\"operation\":\"...\"}}\n"
              "Operations: create_doc, upload_file, list_docs, list_files, read_doc,\n"
              "append_doc, replace_text, insert_text, delete_text, format_doc,\n"
              "insert_table, create_folder, move_doc, rename_doc, delete_doc, file_info,\n"
              "copy_file, restore_file, share_file, list_permissions, remove_permission,\n"
              "permanent_delete_file.\n"
              "Existing Docs use document_id from list_docs or an exact title.");
    // This list likewise holds the 16 Gmail operations. The closing rule about sending on explicit
    // request concerns the same kind of wording that hasSendIntent recognises below.
    EXPECT_EQ(GoogleTools::gmailToolsPrompt(),
              "GMAIL API:\n"
              "RERIZ_ODODI_TOOL: {\"name\":\"gmail_action\",\"arguments\":{\"operation\":\"...\"}}\n"
              "Operations: list_messages (optional Gmail query), read_message,\n"
              "read_thread, list_labels, draft_email, update_draft, delete_draft,\n"
              "send_draft, send_email, mark_read, mark_unread, star, unstar, archive,\n"
              "trash_message, untrash_message. Draft/send take to, subject, body. Only send when\n"
              "the user explicitly asked to send; otherwise save a draft.");
}

// name, arguments, expected folded arguments (the "google_action" tool).
TEST(GoogleToolsNormalizer, GoogleCallsFold) {
    // An operation is lower-cased, its separators become underscores and outer ones are dropped
    // before the alias lookup: "--Upload--" becomes "upload" and then "upload_file". With no
    // operation or action given, the rest of the tool name is used, so "google_search" gives
    // "search" and then "list_docs".
    const std::vector<std::tuple<std::string, Json, Json>> cases = {
        {"google_action", Json{{"operation", "Find-Replace"}}, Json{{"operation", "replace_text"}}},
        {"google_action", Json{{"operation", " TRASH "}}, Json{{"operation", "delete_doc"}}},
        {"google_action", Json{{"operation", "create doc"}}, Json{{"operation", "create_doc"}}},
        {"google_action", Json{{"action", "--Upload--"}}, Json{{"operation", "upload_file"}}},
        {"google_create_doc", Json::object(), Json{{"operation", "create_doc"}}},
        {"google_search", Json::object(), Json{{"operation", "list_docs"}}},
        // "operation" wins; "action" then stays as an ordinary argument.
        {"google_action", Json{{"operation", "read"}, {"action", "share"}},
         Json{{"operation", "read_doc"}, {"action", "share"}}},
        // Nested entries replace the outer ones; "id" becomes "document_id".
        {"google_action", Json{{"arguments", {{"operation", "read"}, {"id", "X"}}}, {"operation", "list"}},
         Json{{"operation", "read_doc"}, {"document_id", "X"}}},
        // Any other "arguments" value is dropped, the other keys stay.
        {"google_action", Json{{"arguments", "text"}, {"operation", "list"}, {"query", "q"}},
         Json{{"operation", "list_docs"}, {"query", "q"}}},
        {"google_action", Json{{"arguments", Json::array({1})}, {"operation", "list"}}, Json{{"operation", "list_docs"}}},
        // Key folding: content first from text, body, doc_content; document_id from doc_id, id, file_id.
        {"google_action", Json{{"operation", "append"}, {"body", "B"}, {"doc_content", "D"}},
         Json{{"operation", "append_doc"}, {"content", "B"}, {"doc_content", "D"}}},
        {"google_action", Json{{"operation", "append"}, {"text", "  "}, {"body", "B"}},
         Json{{"operation", "append_doc"}, {"text", "  "}, {"content", "B"}}},
        {"google_action", Json{{"operation", "file_info"}, {"file_id", "F"}},
         Json{{"operation", "file_info"}, {"document_id", "F"}}},
        {"google_action", Json{{"operation", "read"}, {"doc_id", 12}, {"id", "I"}},
         Json{{"operation", "read_doc"}, {"document_id", 12}, {"id", "I"}}},
        // A target that holds text keeps it, and the alternative key stays.
        {"google_action", Json{{"operation", "read"}, {"document_id", "D"}, {"id", "I"}},
         Json{{"operation", "read_doc"}, {"document_id", "D"}, {"id", "I"}}},
        // A blank target with no alternative keeps its blanks.
        {"google_action", Json{{"operation", "read"}, {"content", " "}}, Json{{"operation", "read_doc"}, {"content", " "}}},
    };
    // Whole argument objects are compared, so a leftover key fails as well as a missing one. An
    // alternative key that supplies the value is removed, while the ones that lose stay: with body
    // "B" and doc_content "D", content becomes "B", body is gone and doc_content remains.
    for (const auto& [name, arguments, folded] : cases) {
        const ToolCall call = GoogleTools::normalizeGoogle(name, arguments);
        EXPECT_EQ(call.name, "google_action");
        EXPECT_EQ(call.arguments(), folded) << name << " " << arguments.dump();
    }
}

TEST(GoogleToolsNormalizer, GmailCallsFold) {
    // The meaning of "id" depends on the folded operation: for send_draft it becomes draft_id, for
    // read_message it becomes message_id. The operation therefore has to be resolved before the
    // keys are folded.
    const std::vector<std::tuple<std::string, Json, Json>> cases = {
        {"gmail_action", Json{{"operation", "trash"}}, Json{{"operation", "trash_message"}}},
        {"gmail_action", Json{{"operation", "restore"}}, Json{{"operation", "untrash_message"}}},
        {"gmail_search", Json::object(), Json{{"operation", "list_messages"}}},
        {"gmail_action", Json{{"operation", "send_draft"}, {"id", "d1"}}, Json{{"operation", "send_draft"}, {"draft_id", "d1"}}},
        {"gmail_action", Json{{"operation", "update_draft"}, {"draft", "d2"}},
         Json{{"operation", "update_draft"}, {"draft_id", "d2"}}},
        {"gmail_action", Json{{"operation", "read"}, {"id", "m1"}}, Json{{"operation", "read_message"}, {"message_id", "m1"}}},
        {"gmail_action", Json{{"operation", "star"}, {"email_id", "m2"}}, Json{{"operation", "star"}, {"message_id", "m2"}}},
        {"gmail_action", Json{{"operation", "compose"}, {"message", "Hi"}, {"recipient", "a@b.c"}},
         Json{{"operation", "draft_email"}, {"body", "Hi"}, {"to", "a@b.c"}}},
        // body from content before text; to from recipient before email.
        {"gmail_action", Json{{"operation", "send"}, {"text", "T"}, {"content", "C"}, {"email", "e@x"}, {"to_address", "t@x"}},
         Json{{"operation", "send_email"}, {"text", "T"}, {"body", "C"}, {"to", "e@x"}, {"to_address", "t@x"}}},
    };
    for (const auto& [name, arguments, folded] : cases) {
        const ToolCall call = GoogleTools::normalizeGmail(name, arguments);
        EXPECT_EQ(call.name, "gmail_action");
        EXPECT_EQ(call.arguments(), folded) << name << " " << arguments.dump();
    }
}

// The error quotes the folded text, not what the caller wrote: "Forward E-mail!" is reported as
// "forward_e_mail". An explicit null counts as a given but empty operation, whereas a missing one
// falls back to the tool name, so "google_action" without arguments reports "action".
TEST(GoogleToolsNormalizer, UnsupportedOperationsNameTheFoldedText) {
    // The first field picks the normaliser: true for Google, false for Gmail.
    const std::vector<std::tuple<bool, std::string, Json, std::string>> cases = {
        {true, "google_action", Json::object(), "Unsupported Google operation: action"},
        {true, "google_action", Json{{"operation", "Forward E-mail!"}}, "Unsupported Google operation: forward_e_mail"},
        {true, "google_action", Json{{"operation", nullptr}}, "Unsupported Google operation: "},
        {true, "drive_action", Json::object(), "Unsupported Google operation: "},
        {false, "gmail_action", Json{{"operation", "delete"}}, "Unsupported Gmail operation: delete"},
        {false, "gmail_action", Json{{"operation", 7}}, "Unsupported Gmail operation: 7"},
    };
    for (const auto& row : cases) {
        // The row is captured by reference, which holds because contractError runs the lambda
        // before the loop moves on. The returned calls are dropped, since each row expects a
        // throw.
        const auto run = [&row] {
            if (std::get<0>(row)) GoogleTools::normalizeGoogle(std::get<1>(row), std::get<2>(row));
            else GoogleTools::normalizeGmail(std::get<1>(row), std::get<2>(row));
        };
        EXPECT_EQ(contractError(run), std::get<3>(row)) << std::get<1>(row) << " " << std::get<2>(row).dump();
    }
}

// The readers take pointers so that a missing key can be passed as nullptr, apart from a key that
// holds JSON null.
TEST(GoogleToolsReaders, CoercionTable) {
    // The values are named because the readers need their addresses. "huge" is the largest
    // unsigned 64-bit number, so it does not fit a signed one.
    const Json yes("Yes"), no("no"), one(1), fortyTwo("42"), plusSeven("+7"), four("4.0"), half("2.5"), empty(""),
        null(nullptr), padded(" \n x \t"), array(Json::array({1, "a"})), huge(18446744073709551615ull), plusMinus("+-3");
    EXPECT_TRUE(GoogleTools::boolean(&yes));
    EXPECT_FALSE(GoogleTools::boolean(&no));
    EXPECT_TRUE(GoogleTools::boolean(&one));
    // boolean treats a missing value as false, while optionalBool keeps "not given" apart from an
    // explicit "no". Callers that must tell these apart need the second.
    EXPECT_FALSE(GoogleTools::boolean(nullptr));
    EXPECT_EQ(GoogleTools::optionalBool(nullptr), std::nullopt);
    EXPECT_EQ(GoogleTools::optionalBool(&null), std::nullopt);
    EXPECT_EQ(GoogleTools::optionalBool(&no), std::optional<bool>(false));
    EXPECT_EQ(GoogleTools::integer(&fortyTwo), 42);
    EXPECT_EQ(GoogleTools::integer(&plusSeven), 7);
    // Integer text must be whole digits with at most one sign: "+7" gives 7, but "4.0" and "+-3"
    // give nothing. A number out of range gives nothing too, instead of wrapping round.
    EXPECT_EQ(GoogleTools::integer(&four), std::nullopt);
    EXPECT_EQ(GoogleTools::integer(&huge), std::nullopt);
    EXPECT_EQ(GoogleTools::integer(&plusMinus), std::nullopt);
    EXPECT_EQ(GoogleTools::integer(&one), 1);
    EXPECT_EQ(GoogleTools::number(&half), 2.5);
    EXPECT_EQ(GoogleTools::number(&one), 1.0);
    EXPECT_EQ(GoogleTools::number(&empty), std::nullopt);
    EXPECT_EQ(GoogleTools::number(&plusMinus), std::nullopt);
    EXPECT_EQ(GoogleTools::string(nullptr), "");
    EXPECT_EQ(GoogleTools::string(&null), "");
    // Text is trimmed at both ends, including newlines and tabs, and other JSON types are written
    // as compact JSON.
    EXPECT_EQ(GoogleTools::string(&padded), "x");
    EXPECT_EQ(GoogleTools::string(&one), "1");
    EXPECT_EQ(GoogleTools::string(&array), "[1,\"a\"]");
}

// English stems match inside longer words and in any case, so "trashcan" and "removed" both count
// as a wish to delete.
TEST(GoogleToolsReaders, IntentWords) {
    for (const std::string request : {"Please REMOVE it", "empty the trashcan", "erase that", "it was removed"})
        EXPECT_TRUE(GoogleTools::hasDeleteIntent(request)) << request;
    EXPECT_FALSE(GoogleTools::hasDeleteIntent("archive it"));
    // In Russian and Uzbek the command forms count, while the past-tense questions in the next
    // group do not.
    for (const std::string request : {"удали этот документ", "hujjatni o'chirib tashla", "убери его в корзину"})
        EXPECT_TRUE(GoogleTools::hasDeleteIntent(request)) << request;
    for (const std::string request : {"кто удалил документ?", "hujjat o'chirildimi?"})
        EXPECT_FALSE(GoogleTools::hasDeleteIntent(request)) << request;
    for (const std::string request : {"отправь письмо Бобу", "xatni yuboring"})
        EXPECT_TRUE(GoogleTools::hasSendIntent(request)) << request;
    for (const std::string request : {"напиши ответ поставщику", "он отправил письмо?", "xat yuborildimi?"})
        EXPECT_FALSE(GoogleTools::hasSendIntent(request)) << request;
    // "email it" is a request to send, but "an email" as a noun is not. Asking to write a reply is
    // not a wish to send either.
    for (const std::string request : {"reply and SEND it", "the sender", "Go ahead", "email it to Bob", "deliver"})
        EXPECT_TRUE(GoogleTools::hasSendIntent(request)) << request;
    for (const std::string request : {"write a reply to the supplier", "an email to Bob"})
        EXPECT_FALSE(GoogleTools::hasSendIntent(request)) << request;
    EXPECT_EQ(GoogleTools::notConnected("Gmail"),
              (Json{{"message", "Gmail is not connected. Open Settings \u2192 Connected apps and connect Google."}}));
}

}  // namespace
}  // namespace zorvy
