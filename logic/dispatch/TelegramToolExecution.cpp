/*
 * Takes one Telegram tool call from the link check to the answer the model sees. Control passes
 * through gates in a fixed order: the link record, permission for a change, the client, names
 * turned into chat ids, and last the capability itself. A refusal returns a message at once, so
 * nothing later runs. The argument object is rewritten along the way, and its final form is what
 * the client receives. The helpers split the user's request into words for the permission test and
 * read the result of a forward.
 */
#include "dispatch/TelegramToolExecution.h"

#include "common/IcuText.h"
#include "common/Text.h"
#include "dispatch/RecipientResolution.h"
#include "state/AppStore.h"
#include "telegram/TelegramCapabilities.h"
#include "telegram/TelegramFunctionRegistry.h"
#include "tools/ToolDispatcher.h"
#include "tools/RequestWords.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace zorvy::dispatch::TelegramToolExecution {

namespace {

// Marks count as word characters so that a letter followed by a combining accent stays in one
// word.
bool isWordCharacter(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// The lower-cased request's words: letters, marks and digits, with an "'" kept between two
// of them ("jo'nat").
std::vector<std::string> requestWords(const std::string& request) {
    const icu::UnicodeString u = text::toUnicode(text::lowercased(request));
    std::vector<std::string> words;
    icu::UnicodeString word;
    const auto flush = [&] {
        if (!word.isEmpty()) words.push_back(text::toUtf8(word));
        word.remove();
    };
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        // A character outside the basic plane takes two UTF-16 units, so the step follows its
        // length and the index never lands in the middle of a pair.
        const int32_t next = i + U16_LENGTH(c);
        if (isWordCharacter(c)) {
            word.append(c);
        } else if (c == '\'' && !word.isEmpty() && next < u.length() && isWordCharacter(u.char32At(next))) {
            // The look-ahead keeps an apostrophe only inside a word: "Jo'nat 'ok'" gives "jo'nat"
            // and "ok".
            word.append(c);
        } else {
            flush();
        }
        i = next;
    }
    flush();
    return words;
}

Json objectArgument(const Json& arguments, const char* key) {
    const auto found = arguments.find(key);
    return found != arguments.end() && found->is_object() ? *found : Json::object();
}

// True when the forward's answer names no forwarded message (TDLib answers null for each
// message it did not forward).
bool forwardedNone(const std::string& resultJSON) {
    const Json result = JSONText::parseObject(resultJSON);
    const auto messages = result.find("messages");
    if (messages == result.end() || !messages->is_array()) return true;
    // One object is enough to count as forwarded: [null, {...}] gives false, while [] and [null]
    // give true.
    return std::none_of(messages->begin(), messages->end(), [](const Json& message) { return message.is_object(); });
}

}  // namespace

bool mutationRequested(const std::string& capability, const std::string& request) {
    const std::vector<std::string> words = requestWords(request);
    const auto hasWord = [&words](const std::string& wanted) {
        return !wanted.empty() && std::find(words.begin(), words.end(), wanted) != words.end();
    };
    const auto beginsWord = [&words](const std::string& stem) {
        return std::any_of(words.begin(), words.end(), [&stem](const std::string& word) { return text::startsWith(word, stem); });
    };
    std::vector<std::string> parts;
    // Empty parts are dropped, so a leading "_" cannot produce an empty verb; with no parts left,
    // the capability text itself is the verb.
    for (auto& part : text::split(capability, "_"))
        if (!part.empty()) parts.push_back(std::move(part));
    const std::string verb = parts.empty() ? capability : parts.front();
    // Passes either on an exact word or on the separate test in RequestWords, which gets the
    // request unsplit.
    if (hasWord(text::lowercased(verb)) || RequestWords::requested(text::lowercased(verb), request)) return true;
    if (!text::startsWith(capability, "send_")) return false;
    for (const char* english : {"send", "message", "post", "tell"})
        if (hasWord(english)) return true;
    // These match as prefixes so that endings may follow: "yuboring" passes through "yubor",
    // whereas the English words above must match whole.
    for (const char* stem : {"yubor", "jo'nat", "yoz", "\u043e\u0442\u043f\u0440\u0430\u0432", "\u043f\u043e\u0448\u043b",
                             "\u043d\u0430\u043f\u0438\u0448\u0438"})
        if (beginsWord(stem)) return true;
    return false;
}

Json execute(const ToolCall& call, const std::string& originalRequest, AppStore& store, std::int64_t userId,
             const std::function<std::shared_ptr<TelegramMessaging>()>& makeClient,
             const std::function<TelegramConnectionRecord()>& connection) {
    const TelegramConnectionRecord record = connection ? connection() : store.telegramConnection(userId);
    if (record.status != TelegramConnectionStatus::connected)
        return Json{{"message", "Telegram is not connected. Open Settings \u2192 Telegram and sign in."}};

    const Json top = call.arguments();
    const std::string capability = JSONText::string(top, "capability").value_or("");
    Json arguments = objectArgument(top, "arguments");
    const std::string function = JSONText::string(top, "_function").value_or("");

    // A capability outside the mutation set counts as a read: it skips the permission gate, and an
    // ambiguous recipient does not stop it.
    const bool changes = TelegramCapabilities::mutation().count(capability) > 0;
    // The permission test depends on the tool: telegram_action is judged by its `_function` in the
    // registry, any other call by the capability's verb.
    const bool authorised = call.name == "telegram_action"
                                ? TelegramFunctionRegistry::authorizesMutation(function, originalRequest)
                                : mutationRequested(capability, originalRequest);
    if (changes && !authorised)
        return Json{{"message", "I did not run Telegram `" + capability + "` because that change was not clearly requested."}};

    std::string chatTitle = JSONText::string(arguments, "chat_title").value_or("");
    const std::string recipient = text::trimWhitespaceAndNewlines(JSONText::string(arguments, "recipient").value_or(""));
    const std::shared_ptr<TelegramMessaging> client = makeClient();
    if (!client) throw ToolContractError(notAvailableMessage(call.name));
    // The resolution gets a bare pointer, so `client` has to outlive it; being declared first, it
    // is destroyed later.
    RecipientResolution resolution(store, userId, client.get(), nullptr);

    std::optional<MessageRecipientCandidate> named;
    if (!recipient.empty()) {
        const ResolvedRecipient found = resolution.resolveTelegramRecipient(recipient);
        if (!found.match) return Json{{"message", "I couldn't find " + recipient + " in your Telegram conversations."}};
        // A read goes on with the match found even when there are other contenders; a change must
        // not guess whom it reaches.
        if (changes && found.ambiguous())
            return Json{{"message", MessageRecipientResolver::ambiguityMessage(MessagingPlatform::telegram, recipient,
                                                                               found.contenders)}};
        named = found.match->candidate;
        // The resolved id replaces whatever chat id the call carried, so the name decides the
        // chat.
        arguments["chat_id"] = named->id;
        arguments["recipient"] = recipient;
        arguments["chat_title"] = named->title;
        chatTitle = named->title;
    }
    std::optional<ForwardTargets> forward;
    if (capability == "forward_messages") {
        forward = resolution.resolveTelegramForwardTargets(arguments);
        if (forward->refusal) return Json{{"message", *forward->refusal}};
        if (!forward->arguments) return Json{{"message", "I couldn't resolve both Telegram conversations for the forward."}};
        arguments = *forward->arguments;
        if (const auto to = JSONText::string(arguments, "to_chat_title")) chatTitle = *to;
    }

    const std::string resultJSON = client->executeCapabilityJSON(capability, JSONText::encode(arguments));
    // The names are remembered only once the call they chose a chat for has run.
    if (named) resolution.rememberRecipient(*named, recipient);
    if (forward) resolution.rememberForwardTargets(*forward);

    const Json followup = {{"_kind", "telegram"}, {"capability", capability}, {"result_json", resultJSON}};
    // A forward can return normally and still have forwarded nothing, so this test comes before
    // the success answers below.
    if (capability == "forward_messages" && forwardedNone(resultJSON))
        return Json{{"message", "Telegram forwarded none of the messages."}, {"followup", followup}};
    if (capability == "send_text") {
        // The name falls back in steps: the resolved or given chat title, then the recipient
        // argument, then a neutral phrase.
        std::string name = chatTitle;
        if (name.empty()) name = JSONText::string(arguments, "recipient").value_or("");
        if (name.empty()) name = "the recipient";
        return Json{{"message", "Sent the Telegram message to " + name + "."},
                    {"direct_reply", "I sent the message to " + name + " on Telegram."},
                    {"followup", followup}};
    }
    // Only functions registered as changing the account get a completion sentence; the calls left
    // over end with the bare follow-up.
    if (call.name == "telegram_action")
        if (const auto registered = TelegramFunctionRegistry::function(function); registered && registered->mutatesAccount) {
            std::string description = registered->definition.description;
            const auto first = description.find_first_not_of('.');
            const auto last = description.find_last_not_of('.');
            description = first == std::string::npos ? "" : description.substr(first, last - first + 1);
            const std::string sentence = description + " Completed successfully.";
            return Json{{"message", sentence}, {"direct_reply", sentence}, {"followup", followup}};
        }
    return Json{{"followup", followup}};
}

}  // namespace zorvy::dispatch::TelegramToolExecution
