/*
 * Works out whether the latest user message leans on the conversation before it, and builds the
 * texts used for routing from that answer. selectTurn finds the latest usable user message, looks
 * back for the previous user and assistant messages, and lets isContextualFollowUp judge by
 * ordered patterns and word counts. A follow-up is routed together with the earlier turn, any
 * other message by itself. The messages meant for the model are the same in both cases: all
 * cleaned ones up to the latest user message. The patterns cover English, Russian and Uzbek and
 * are the only state kept between calls.
 */
#include "agent/PromptContextPolicy.h"

#include "common/Text.h"
#include "model/LocalModelService.h"

#include <optional>
#include <utility>

namespace zorvy::PromptContextPolicy {

// 29 characters long; compact sets aside 40 for it, so a longer marker must stay within that or
// the limit would be exceeded.
const std::string_view shorteningMarker = "\n[\u2026older content shortened\u2026]\n";

namespace {

using text::Regex;

struct Patterns {
    // Anchored at the start: "new question: ..." resets the topic, the same words later in a
    // sentence do not.
    Regex explicitResetPattern{R"re(^\s*(?:(?:new|different|separate|unrelated|another)\s+(?:question|topic)|switching\s+(?:the\s+)?topic|changing\s+(?:the\s+)?subject|moving\s+on\b|let['’]?s\s+(?:talk\s+about|switch\s+gears)|on\s+a\s+different\s+note|forget\s+(?:that|this|it)\b|ignore\s+(?:the\s+)?(?:previous|earlier|old)\s+(?:topic|request|question)\b|(?:новый|другой|отдельный|несвязанный)\s+(?:вопрос|тема)|(?:теперь\s+)?другой\s+вопрос|теперь\s+о\s+другом|сменим\s+тему|перейд[её]м\s+к\s+(?:другой|новой)\s+теме|забудь\s+(?:это|тот|эту)\b|(?:yana\s+bir|yangi|boshqa)\s+(?:savol|mavzu)|endi\s+yangi\s+mavzu|boshqa\s+gap\b|mavzuni\s+almashtir\w*|boshqa\s+narsani\s+gaplash\w*|keling[,\s]+boshqa\s+mavzuga\s+o['’ʻ‘]tamiz|(?:buni|shuni|uni)\s+unut\w*))re", Regex::CaseInsensitive};
    // Keeps a quoted word from being read as a reference: in "what does "it" mean" the pronoun is
    // the subject of the question.
    Regex quotedDefinitionPattern{R"re((?:^\s*(?:what\s+does|what\s+is|что\s+(?:значит|означает)|что\s+такое|nima\s+degani)[^?\n]*[\"“”«»][^\"“”«»]+[\"“”«»]|^\s*[\"“”«»][^\"“”«»]+[\"“”«»]\s+(?:nima\s+degani|what\s+does|что\s+значит)))re", Regex::CaseInsensitive};
    // Does the same for talk about language and for comparisons, so "difference between this and
    // that" is not a follow-up in spite of its two pronouns.
    Regex metalinguisticPattern{R"re((?:\b(?:difference\s+between|meaning\s+of|definition\s+of)\b|^\s*(?:(?:can|could|would)\s+you\s+)?(?:who|what|when|where|which|why|how|define|explain|describe|translate|give\s+me\s+a\s+definition)\b[^\n]{0,160}(?:['\"](?:[^'\"\n]+)['\"]|[“«][^”»\n]+[”»])|^\s*(?:кто|что|когда|где|почему|как|объясни|опиши|переведи|дай\s+определение)\b[^\n]{0,160}[«“][^»”\n]+[»”]|(?:['\"](?:[^'\"\n]+)['\"]|[“«][^”»\n]+[”»])[^?\n]{0,100}\b(?:word|term|phrase|pronoun|verb|noun|adjective|adverb|demonstrative|singular|plural|grammar|mean|means|meaning|слово|термин|фраза|местоимени\w*|глагол\w*|прилагательн\w*|означает|значит|so['’ʻ‘]z\w*|atama\w*|ibora\w*|olmosh\w*|fe['’ʻ‘]l\w*|anglatadi|bildiradi|degani)\b|\b(?:word|term|phrase|pronoun|verb|noun)\b[^?\n]{0,100}\b(?:mean|means|meaning)\b|\b(?:слово|термин|фраза|определени\w*|местоимени\w*|глагол\w*|существительное)\b[^?\n]{0,100}\b(?:означает|значит|работает|употребляется|[«“])|\b(?:означает|значит|работает|употребляется)\b[^?\n]{0,100}\b(?:слово|термин|фраза|местоимени\w*|глагол\w*|существительное)\b|\b(?:so['’ʻ‘]z\w*|atama\w*|ibora\w*|olmosh\w*|fe['’ʻ‘]l\w*|ot)\b[^?\n]{0,100}\b(?:anglatadi|degani|ishlatiladi|bildiradi)\b|\b(?:uni|buni|shuni|yana|davom)\b\s+(?:so['’ʻ‘]z\w*|olmosh\w*|fe['’ʻ‘]l\w*)\b))re", Regex::CaseInsensitive};
    // Finds an object left for the earlier turn to supply, as in "make me a better one", "another
    // version" or a closing "the same".
    Regex explicitEllipticalObjectPattern{R"re((?:\b(?:make|create|generate|build|write|draft|prepare|use|pick|choose|show|give|open)\s+(?:me\s+)?(?:a\s+|an\s+|the\s+|random\s+)?(?:(?:much\s+)?(?:more|less)\s+)?(?:much\s+)?(?:(?:advanced|detailed|professional|complete|complex|simple|polished|comprehensive|better|larger|smaller)\s+)?(?:one|ones)\b(?=\s*(?:$|[.!?,;:]|\b(?:for|in|on|with|from|as|like|please)\b))|\b(?:another|other|different|same|first|second|next|last)\s+(?:one|ones)\b|^\s*(?:the\s+)?other\b|\b(?:another|different|same|new)\s+(?:version|option|example|draft|variant|copy|format|style)\b|\b(?:another|the other|same|both|either|neither)\s*[.!?]*$|\b(?:одну|другую|такую)\b\s*[.!?]*$|\b(?:ещё\s+одну|еще\s+одну)\b|\b(?:bittasini|birini|boshqasini|shunaqasini)\b))re", Regex::CaseInsensitive};
    // The lookahead wants the end, punctuation or a listed word after the reply, so "yes, in blue"
    // matches but "no idea" does not.
    Regex acknowledgementPattern{R"re(^\s*(?:please do|go ahead|sounds good|yes|yeah|yep|sure|okay|ok|no|nope|perfect|fine|да|нет|ага|хорошо|ладно|давай|ha|yo['’ʻ‘]?q|mayli|xo['’ʻ‘]?p|albatta)\b(?=\s*(?:$|[,!.?;:]|\b(?:please|do|make|create|go|continue|use|change|from|in|on|via|i|we|сделай|создай|продолжи|используй|из|в|на|qil|yarat|davom|ishlat|o['’ʻ‘]zgartir)\b)))re", Regex::CaseInsensitive};
    // "same" is rejected before a dash or "origin", which keeps "same-origin policy" out. "also"
    // and "too" count only at the end of the message.
    Regex continuationPattern{R"re((?:\bsame\b(?![-–—]|\s+origin\b)|\b(?:again|continue|instead|shorter|longer|more|previous|above|earlier)\b|\b(?:also|too)\s*[.!?]*$|\b(?:as|like)\s+before\b|\bkeep\s+going\b|\btry\s+again\b|^\s*(?:and|but|then|now|what about|how about|rather|actually|except|only|plus)\b|^\s*why(?:\s+not)?\s*[?!]*$|\b(?:снова|ещё|еще|продолжи|продолжить|продолжай|продолжите|продолжим|вместо|короче|длиннее)\b|\bкак\s+(?:раньше|прежде)\b|^\s*(?:и|но|тогда|теперь|а как|лучше|вообще)\b|\byana\b|\bdavom(?:\s+(?:et|eting|ettir|ettiring))?\b(?!\s+et\w)|\b(?:avvalgidek|xuddi)\b|^\s*(?:endi|lekin|ammo|unda|aslida|balki)\b))re", Regex::CaseInsensitive};
    Regex shortSelectorQuestionPattern{R"re(^\s*(?:(?:which|what)\s+(?:one|ones)\b|(?:какую|которую|какой)\s*[?!]*$|qaysi\s+biri\b))re", Regex::CaseInsensitive};
    // Must cover the whole message: "from Telegram please" matches, "from Telegram get the photos"
    // does not.
    Regex selectorPattern{R"re(^\s*(?:from|in|on|via|using)\s+(?:telegram|instagram|gmail|google(?:\s+(?:docs|sheets|slides|drive))?|drive|calendar|word|excel|powerpoint|pages|numbers|keynote)(?:\s+please)?\s*[.!]?\s*$)re", Regex::CaseInsensitive};
    // Here "that" opens a description of the new thing, as in "create a table that tracks
    // expenses". This has to be tested before referencePattern, which would take the word as
    // pointing back.
    Regex selfContainedRelativeCreationPattern{R"re(^\s*(?:create|make|build|generate|write|draft|prepare)\s+(?:me\s+)?(?:a|an|new)\b[^?\n]{0,100}\bthat\s+(?:tracks?|contains?|shows?|lists?|calculates?|explains?|covers?|summarizes?|organizes?)\b)re", Regex::CaseInsensitive};
    Regex referencePattern{R"re(\b(?:it|that|this|those|these|them|they|he|him|she|her|its|theirs|former|latter|above|previous|earlier|это|этот|эта|эту|эти|этим|тот|та|то|те|его|её|ее|их|такой|такую|такие|buni|uni|shuni|bunisini|unisini|shunaqa|shunaqasini|bittasini|birini|boshqasini|o['’ʻ‘]shani)\b)re", Regex::CaseInsensitive};
    Regex independentQuestionPattern{R"re(^\s*(?:(?:(?:in|on|about|regarding)\b[^?\n]{0,80},\s*)?(?:who|what|when|where|which|why|how|is|are|am|can|could|should|would|do|does|did)\b|(?:define|explain|describe|calculate|summarize|translate|tell)\b|(?:кто|что|когда|где|почему|зачем|как|какой|какая|какое|какие|объясни|опиши|расскажи)\b|(?:kim|nima|qachon|qayerda|nega|qanday|tushuntir|tasvirla)\b))re", Regex::CaseInsensitive};
    Regex bareEllipticalObjectPattern{R"re(\b(?:one|ones)\b(?:\s+(?:please|instead))?\s*[.!?]*$)re", Regex::CaseInsensitive};
    Regex shortMutationPattern{R"re((?:^\s*(?:please\s+)?(?:add|remove|change|update|edit|fix|revise|format|style|convert|export|save|rename|move|delete|duplicate|replace|shorten|expand|retry|redo|undo|добавь|убери|измени|обнови|исправь|отредактируй|сохрани|экспортируй|удали|переименуй|перемести|сократи|продолжи|davom et)\b|\b(?:qo['’ʻ‘]sh|olib tashla|o['’ʻ‘]zgartir|yangila|tuzat|tahrirla|saqla|eksport qil|o['’ʻ‘]chir|ko['’ʻ‘]chir|qisqartir)\s*[.!?]*$))re", Regex::CaseInsensitive};
    // A file name with a listed extension, a path, quoted text or a name after "named" or "called"
    // says what to change, so the request does not need the earlier turn.
    Regex explicitMutationTargetPattern{R"re((?:\b[\p{L}\p{N}_-]+\.(?:docx?|xlsx?|xlsm|pptx?|pdf|csv|rtf|pages|numbers|key|txt|md|zip)\b|(?:^|\s)(?:~/|/|\.\.?/)\S+|[\"“”«»][^\"“”«»]+[\"“”«»]|\b(?:named|called)\s+[\p{L}\p{N}_-]+))re", Regex::CaseInsensitive};
    Regex standaloneRequestPattern{R"re(^\s*(?:summarize|explain|define|describe|translate|calculate|tell|write|create|make|generate|build|draft|prepare|open|read|find|search)\b)re", Regex::CaseInsensitive};
    // Matches a request for an answer only in the last sentence, as in "Done. Let me know."
    Regex invitationPattern{R"re((?:^|[\n.!?]\s*)(?:would you like|do you want|should i|shall i|please (?:provide|choose|select|tell|reply|respond|answer|enter|type|send|give)|(?:please\s+)?(?:reply|respond|answer)(?:\s+(?:with|using))?|choose (?:one|a|the)|select (?:one|a|the)|let me know|couldn't find|could not find|not found|хотите|хочешь|выберите|выбери|укажите|ответьте|ответь|напишите|напиши|введите|введи|сообщите|сообщи|не удалось найти|не смог\w* найти|xohlaysizmi|tanlang|ko['’ʻ‘]rsating|javob\s+ber(?:ing)?|yoz(?:ing)?|kirit(?:ing)?|ayt(?:ing)?|yubor(?:ing)?|topa olmadim)\b[^.!?\n]{0,160}[.!]?\s*$)re", Regex::CaseInsensitive};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// Messages go through one at a time so that the caller still knows each one's position in the
// original list. Nothing is returned when the trimming drops the message.
std::optional<ModelMessage> cleanedMessage(const ModelMessage& m) {
    auto trimmed = LocalModelService::trimMessages({m});
    if (trimmed.empty()) return std::nullopt;
    return std::move(trimmed.front());
}

// Searches backwards from just below `before`, so passing messages.size() covers the whole list
// and 0 finds nothing. Messages that clean to nothing are skipped, and the index returned belongs
// to the uncleaned list.
std::optional<std::pair<std::size_t, ModelMessage>> lastCleanedMessage(const std::vector<ModelMessage>& messages,
                                                                       std::string_view role, std::size_t before) {
    for (std::size_t i = before; i-- > 0;) {
        if (messages[i].role != role) continue;
        if (auto cleaned = cleanedMessage(messages[i])) return std::make_pair(i, std::move(*cleaned));
    }
    return std::nullopt;
}

// Words are runs without white space: "fix it!" counts as two, and a dash standing alone counts as
// one.
std::size_t wordCount(std::string_view s) {
    std::size_t n = 0;
    bool inWord = false;
    for (char32_t c : text::toUtf32(s)) {
        if (text::isWhitespaceOrNewline(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++n;
        }
    }
    return n;
}

bool assistantInvitesReply(std::string_view a) {
    // Only the end of the reply matters, so a long one is cut to its last 1200 characters before
    // matching. An empty reply invites nothing.
    const std::string tail = text::trimWhitespaceAndNewlines(text::suffixGraphemes(a, 1200));
    if (text::endsWith(tail, "?") || text::endsWith(tail, ":")) return true;
    return patterns().invitationPattern.search(tail);
}

}  // namespace

// Keeps the start and the end and drops the middle. With a limit of 1000, each side keeps (1000 -
// 40) / 2 = 480 characters, and with the marker the result has 989. Lengths are in graphemes, so a
// combined character is not split.
std::string compact(std::string_view s, std::size_t limit) {
    // Below 120 the text comes back whole, whatever its length, which also keeps the subtraction
    // below from wrapping around.
    if (limit < 120) return std::string(s);
    if (text::graphemeCount(s) <= limit) return std::string(s);
    const std::size_t keep = (limit - 40) / 2;
    return text::prefixGraphemes(s, keep) + std::string(shorteningMarker) + text::suffixGraphemes(s, keep);
}

// The first test that matches decides, so the order is part of the rule. Exclusions that would
// contain misleading pronouns come before the tests that look for pronouns.
bool isContextualFollowUp(std::string_view latest, std::string_view previousAssistant) {
    const Patterns& p = patterns();
    const std::string t = text::trimWhitespaceAndNewlines(latest);
    if (t.empty()) return false;
    const std::size_t n = wordCount(t);
    // Must come first: "new question: what about this" also contains words that later tests take
    // as a sign of a follow-up.
    if (p.explicitResetPattern.search(t)) return false;
    if (p.quotedDefinitionPattern.search(t)) return false;
    if (p.metalinguisticPattern.search(t)) return false;
    if (p.explicitEllipticalObjectPattern.search(t)) return true;
    // The word limits stop a long message from being judged by one small word; with 17 words, an
    // opening "ok" no longer decides and the later tests do.
    if (n <= 16 && p.acknowledgementPattern.search(t)) return true;
    if (n <= 24 && p.continuationPattern.search(t)) return true;
    if (n <= 8 && p.shortSelectorQuestionPattern.search(t)) return true;
    if (n <= 12 && p.selectorPattern.search(t)) return true;
    if (p.selfContainedRelativeCreationPattern.search(t)) return false;
    // Comes before the independent question test, so "how does it work" is a follow-up while "how
    // does DNS work" reaches the next line and is not.
    if (p.referencePattern.search(t)) return true;
    if (p.independentQuestionPattern.search(t)) return false;
    if (p.bareEllipticalObjectPattern.search(t)) return true;
    // After a reply, "convert to pdf" changes what was just made and gives true, but "rename
    // budget.xlsx" names its own target and gives false at once.
    if (n <= 12 && !previousAssistant.empty() && p.shortMutationPattern.search(t))
        return !p.explicitMutationTargetPattern.search(t);
    // What is left has no wording that points back, so only a short statement can still be an
    // answer to the assistant.
    if (n > 16 || t.find('?') != std::string::npos) return false;
    if (p.standaloneRequestPattern.search(t)) return false;
    // "blue" is a follow-up after "Which colour?" but not after a reply that asks for nothing.
    return assistantInvitesReply(previousAssistant);
}

// Messages after the latest usable user message take no part. When there is no such message, the
// selection is returned with its default values.
PromptTurnSelection selectTurn(const std::vector<ModelMessage>& messages, std::string_view /*memory*/) {
    PromptTurnSelection selection;
    const auto latest = lastCleanedMessage(messages, "user", messages.size());
    if (!latest) return selection;
    const std::size_t position = latest->first;
    const auto previousAssistant = lastCleanedMessage(messages, "assistant", position);
    const auto previousUser = lastCleanedMessage(messages, "user", position);
    // A first message cannot be a follow-up, whatever its wording. The temporary string made by
    // the choice below lives until the call returns, so the view passed to isContextualFollowUp
    // stays valid.
    selection.isFollowUp =
        (previousAssistant || previousUser) &&
        isContextualFollowUp(latest->second.content, previousAssistant ? previousAssistant->second.content : "");

    // The message at `position` was found because it survives cleaning, so `cleaned` is never
    // empty and its last element is the latest user message.
    std::vector<ModelMessage> cleaned;
    for (std::size_t i = 0; i <= position; ++i)
        if (auto c = cleanedMessage(messages[i])) cleaned.push_back(std::move(*c));
    // Only the newest maxContextMessages count for routing: if that were 20, then 30 cleaned
    // messages would start the window at 10. The test before the subtraction keeps a short list
    // from wrapping below zero.
    const std::size_t windowStart = cleaned.size() > maxContextMessages ? cleaned.size() - maxContextMessages : 0;
    const std::vector<ModelMessage> window(cleaned.begin() + static_cast<std::ptrdiff_t>(windowStart), cleaned.end());
    const std::string latestText = compact(window.back().content, maxRoutingLatestCharacters);

    if (selection.isFollowUp) {
        std::string previousUserText, previousAssistantText;
        // The count starts at the last index and is lowered before use, so the latest message
        // itself is skipped; a window of one message gives no pass at all.
        for (std::size_t i = window.size() - 1; i-- > 0;) {
            if (window[i].role == "user") {
                previousUserText = window[i].content;
                break;
            }
        }
        // A separate search, because the nearest assistant message may lie on either side of the
        // previous user message. Its text is shortened, the previous user's is not.
        for (std::size_t i = window.size() - 1; i-- > 0;) {
            if (window[i].role == "assistant") {
                previousAssistantText = compact(window[i].content, maxRoutingAssistantCharacters);
                break;
            }
        }
        std::vector<std::string> parts;
        // The parts go in the order of the conversation, and empty ones are left out so that no
        // doubled spaces appear in the joined text.
        for (const std::string& part : {previousUserText, previousAssistantText, latestText})
            if (!part.empty()) parts.push_back(part);
        selection.routingText = text::join(parts, " ");
        // Oldest first and with the latest message included, each in full length, unlike the
        // shortened routing text.
        for (const auto& m : window)
            if (m.role == "user") selection.recentUserMessages.push_back(m.content);
    } else {
        // Leaving out the earlier turns keeps the words of an old topic from steering the tools
        // chosen for a new one.
        selection.routingText = latestText;
        selection.recentUserMessages = {latest->second.content};
    }
    // Moved last, since the window above had to be copied from it. The whole cleaned list is
    // handed over, not just the window.
    selection.modelMessages = std::move(cleaned);
    return selection;
}

// Runs the complete selection each time; a caller that needs several of its results does better to
// keep one selectTurn result.
std::vector<ModelMessage> selectedMessages(const std::vector<ModelMessage>& messages) {
    return selectTurn(messages, "").modelMessages;
}

std::string routingText(const std::vector<ModelMessage>& messages) { return selectTurn(messages, "").routingText; }

std::string memoryForTurn(std::string_view, const std::vector<ModelMessage>&) { return {}; }

}  // namespace zorvy::PromptContextPolicy
