/*
 * Scores texts by the canonical words they share with a request. Input is normalised and cut into
 * tokens, and each token goes through the synonym table or loses a suffix, so that "spreadsheet"
 * and "xlsx" meet as "excel". rankedDefinitions and rankedValues send both sides down that same
 * path, sort by score with the input position breaking ties, and cut the list to the limit. The
 * phrase and intent tests search their text as given and so expect it normalised beforehand.
 * Tables and patterns are function-local statics, built on first use and only read afterwards.
 */
#include "agent/SemanticToolRetriever.h"

#include "common/IcuText.h"

#include "common/Text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <optional>

namespace zorvy::SemanticToolRetriever {

namespace {

using text::Regex;

// Synonym groups in lookup order; the first word of each is its canonical form.
const std::vector<std::vector<std::string>>& synonymGroups() {
    // The first group holding a word wins, so the order matters: "document" stands in both the
    // word and the file group and becomes "word", which makes it count as an office family in
    // rankedDefinitions. Changing a group's first word also changes what officeFamilyWords and
    // actionWords can match.
    static const std::vector<std::vector<std::string>> groups{
        {"create", "make", "build", "generate", "prepare", "draft", "write", "turn"},
        {"read", "review", "inspect", "show", "summarize", "summarise"},
        {"search", "find", "locate", "lookup"},
        {"send", "share", "deliver", "post"},
        {"edit", "update", "change", "modify", "replace"},
        {"delete", "remove", "erase", "trash"},
        {"excel", "xlsx", "spreadsheet", "workbook", "worksheet", "sheet"},
        {"word", "doc", "docx", "document", "report"},
        {"powerpoint", "ppt", "pptx", "presentation", "slides", "deck"},
        {"message", "messages", "chat", "conversation", "dm"},
        {"file", "files", "attachment", "attachments", "document"},
        {"photo", "image", "picture"},
        {"latest", "recent", "newest"},
        {"mail", "email", "gmail", "inbox"},
    };
    return groups;
}

// Compared with canonical tokens, so each entry has to be the first word of its synonym group;
// "slides" reaches "powerpoint" that way.
const std::set<std::string>& officeFamilyWords() {
    static const std::set<std::string> words{"word", "excel", "powerpoint"};
    return words;
}

// Checked against canonical forms as well: "make" and "draft" earn the action bonus through
// "create".
const std::set<std::string>& actionWords() {
    static const std::set<std::string> words{"create", "read",     "search",   "find",     "send",   "edit",
                                             "delete", "list",     "export",   "download", "reply",  "forward",
                                             "schedule", "format", "share",    "remember", "forget"};
    return words;
}

const Regex& separatorRuns() {
    static const Regex r("[_\\-/]+");
    return r;
}
// The space is in the kept set but tabs and line breaks are not, so they become spaces here.
const Regex& otherCharacterRuns() {
    static const Regex r("[^\\p{L}\\p{N}@.%+' ]+");
    return r;
}
const Regex& whitespaceRuns() {
    static const Regex r("\\s+");
    return r;
}
// Unlike actionWords, this runs on text that has not been canonicalised and matches whole words,
// so "send" counts and "sending" does not.
const Regex& actionVerbs() {
    static const Regex r(
        "\\b(?:create|make|write|draft|build|edit|update|change|format|open|read|review|save|export|convert|send|"
        "reply|forward|download|find|search|list|show|move|copy|delete|remove|schedule|remind|remember|forget|"
        "summarize|summarise|extract|attach)\\b");
    return r;
}
// Works on normalised text because "@" and "." survive normalisation; "plan.docx" matches by its
// extension.
const Regex& addressOrDocument() {
    static const Regex r("\\b[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\b|\\.(?:docx?|xlsx?|pptx?|pdf|csv|txt|md)\\b");
    return r;
}
// Anchored at the start: "please explain tides" matches, "can you explain tides" does not.
const Regex& informational() {
    static const Regex r(
        "^(?:please )?(?:what is|what are|define|explain|tell me about|how to use|how does|compare|difference "
        "between)\\b");
    return r;
}
const CompiledPhrase& myPhrase() {
    static const CompiledPhrase p("my");
    return p;
}

std::string folded(std::string_view s) { return text::toUtf8(text::foldedForMatching(text::toUnicode(s))); }

bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// For ASCII the byte count stands in and spares the grapheme segmentation; other text is counted
// by grapheme, so the length limits below mean characters, not bytes.
std::size_t characterCount(std::string_view s) { return isAscii(s) ? s.size() : text::graphemeCount(s); }

// Pieces of already normalised text between non-alphanumeric characters, longer than one
// character.
std::vector<std::string> tokensOfNormalized(std::string_view normalized) {
    std::vector<std::string> out;
    std::string current;
    // Ends the current piece. One-character pieces are dropped, so the "t" of "don't" never
    // reaches the scoring.
    auto flush = [&] {
        if (characterCount(current) > 1) out.push_back(current);
        current.clear();
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(normalized.data());
    const auto length = static_cast<int32_t>(normalized.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the whole code point and yields a negative value for ill-formed
        // bytes, which then act as separators.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isAlphanumeric(c))
            current.append(normalized.data() + start, static_cast<std::size_t>(i - start));
        else
            flush();
    }
    // The last piece has no separator after it and would be lost without this call.
    flush();
    return out;
}

std::set<std::string> expandedOfNormalized(std::string_view normalized) {
    std::set<std::string> out;
    for (const auto& t : tokensOfNormalized(normalized)) out.insert(canonical(t));
    return out;
}

template <typename A, typename B>
std::size_t intersectionSize(const A& a, const B& b) {
    std::size_t n = 0;
    for (const auto& x : a)
        if (b.count(x)) ++n;
    return n;
}

std::string underscoresAsSpaces(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

struct CompiledPhrase::Impl {
    std::optional<Regex> pattern;
};

// A phrase that normalises to nothing, such as "!?", leaves the pattern unset, and foundIn then
// answers false. The text is escaped because "." and "+" survive normalisation, and the word
// boundaries keep "my" from matching inside "myself".
CompiledPhrase::CompiledPhrase(std::string_view phrase)
    : normalized_(normalizedText(phrase)), impl_(std::make_unique<Impl>()) {
    if (!normalized_.empty())
        impl_->pattern.emplace("\\b" + text::regexEscape(normalized_) + "\\b", Regex::CaseInsensitive);
}
// Defined here, where Impl is complete, because the unique_ptr must be able to destroy it. A
// moved-from phrase has no impl_ left and must not be searched with.
CompiledPhrase::CompiledPhrase(CompiledPhrase&&) noexcept = default;
CompiledPhrase& CompiledPhrase::operator=(CompiledPhrase&&) noexcept = default;
CompiledPhrase::~CompiledPhrase() = default;

bool CompiledPhrase::foundIn(std::string_view text) const {
    if (!impl_->pattern) return false;
    // The regular expression decides; a plain ASCII text that does not hold the ASCII phrase
    // at all, in any letter case, cannot match it, which spares the search.
    if (isAscii(text) && isAscii(normalized_)) {
        auto it = std::search(text.begin(), text.end(), normalized_.begin(), normalized_.end(),
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                          std::tolower(static_cast<unsigned char>(b)); });
        if (it == text.end()) return false;
    }
    return impl_->pattern->search(text);
}

// normalizedText for ASCII input: the same result without ICU (every replaced character
// becomes a space, runs of spaces collapse, the ends are trimmed).
static std::string normalizedAscii(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    bool pendingSpace = false;
    for (char raw : input) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '.' || c == '%' ||
                          c == '+' || c == '\'';
        if (!keep) {
            pendingSpace = true;
            continue;
        }
        // The space is written only when a kept character follows and something is already in the
        // output, which trims both ends without a second pass: " Q3_-_Report!" gives "q3 report".
        if (pendingSpace && !out.empty()) out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

std::string normalizedText(std::string_view input) {
    // Both paths have to keep the same characters. A change to otherCharacterRuns needs its twin
    // in normalizedAscii, or one accented letter would decide how the rest of a text is
    // normalised.
    if (isAscii(input)) return normalizedAscii(input);
    std::string s = folded(input);
    s = separatorRuns().replaceAll(s, " ");
    s = otherCharacterRuns().replaceAll(s, " ");
    s = whitespaceRuns().replaceAll(s, " ");
    return text::trimWhitespaceAndNewlines(s);
}

std::vector<std::string> tokens(std::string_view input) { return tokensOfNormalized(normalizedText(input)); }

std::set<std::string> expandedTokens(std::string_view input) { return expandedOfNormalized(normalizedText(input)); }

// The synonym table is tried before any stripping, and at most one suffix goes: "downloaded"
// becomes "download" and "events" becomes "event". The minimum lengths leave short words whole,
// such as "bring" (5, below 6) and "need" (4, below 5).
std::string canonical(std::string_view token) {
    for (const auto& group : synonymGroups())
        for (const auto& word : group)
            if (word == token) return group.front();
    const std::size_t n = characterCount(token);
    if (n >= 6 && text::endsWith(token, "ing")) return std::string(token.substr(0, token.size() - 3));
    if (n >= 5 && text::endsWith(token, "ed")) return std::string(token.substr(0, token.size() - 2));
    if (n >= 4 && text::endsWith(token, "s")) return std::string(token.substr(0, token.size() - 1));
    return std::string(token);
}

bool containsPhrase(std::string_view text, std::string_view phrase) { return CompiledPhrase(phrase).foundIn(text); }

bool hasPersonalOrActionIntent(std::string_view text) {
    return myPhrase().foundIn(text) || actionVerbs().search(text) || addressOrDocument().search(text);
}

bool isInformationalRequest(std::string_view text) { return informational().search(text); }

// Example with definitions that have only a name: for "create an excel file",
// create_excel_workbook gets 10 for "create", 3 for "excel", 15 for its three name tokens, then 20
// and 100 for the family, 148 in all. create_word_document gets 10 and 5 for "create", then loses
// 25, 20 and 100, ending at -130, and is dropped.
std::vector<AgentFunctionDefinition> rankedDefinitions(const std::vector<AgentFunctionDefinition>& definitions,
                                                       std::string_view request, int limit) {
    if (definitions.size() < 2) return definitions;
    const std::string r = normalizedText(request);
    const std::vector<std::string> requestTokens = tokensOfNormalized(r);
    std::set<std::string> q;
    for (const auto& t : requestTokens) q.insert(canonical(t));

    // The office family mentioned last decides, hence the reverse walk: "turn the spreadsheet into
    // slides" gives "powerpoint", the target rather than the source.
    std::optional<std::string> family;
    for (auto it = requestTokens.rbegin(); it != requestTokens.rend(); ++it) {
        std::string c = canonical(*it);
        if (officeFamilyWords().count(c)) {
            family = std::move(c);
            break;
        }
    }
    // All families the request mentions, not just the last one; the milder penalty below applies
    // only when a definition shares none of them.
    std::set<std::string> qf;
    for (const auto& w : officeFamilyWords())
        if (q.count(w)) qf.insert(w);

    struct Scored {
        long score;
        std::size_t position;
    };
    std::vector<Scored> scored;
    scored.reserve(definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& d = definitions[i];
        const std::string displayName = underscoresAsSpaces(d.name);
        std::vector<std::string> argumentTexts;
        for (const auto& a : d.arguments) argumentTexts.push_back(underscoresAsSpaces(a.name) + " " + a.description);
        const std::string searchText =
            displayName + " " + d.description + " " + d.whenToUse + " " + text::join(argumentTexts, " ");
        const std::set<std::string> dt = expandedTokens(searchText);
        // `df` holds the families found anywhere in the definition's text, `nf` those in its name
        // alone, which weigh five times as much.
        std::set<std::string> df, nf;
        for (const auto& w : officeFamilyWords())
            if (dt.count(w)) df.insert(w);
        long score = 0;
        for (const auto& w : dt)
            if (q.count(w)) {
                // `dt` is a set, so a word repeated in a long description scores once: 3 points,
                // or 10 when it is an action.
                score += 3;
                if (actionWords().count(w)) score += 7;
            }
        // Name tokens keep their repeats, so two synonyms in one name each add 5.
        for (const auto& t : tokens(displayName)) {
            std::string c = canonical(t);
            if (q.count(c)) score += 5;
            if (officeFamilyWords().count(c)) nf.insert(c);
        }
        // A definition that mentions no office family has an empty `df` and passes these three
        // adjustments untouched.
        if (!qf.empty() && !df.empty() && intersectionSize(qf, df) == 0) score -= 25;
        if (family && !df.empty()) score += df.count(*family) ? 20 : -20;
        if (family && !nf.empty()) score += nf.count(*family) ? 100 : -100;
        scored.push_back({score, i});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.position < b.position;
    });
    std::vector<Scored> kept;
    for (const auto& s : scored)
        if (s.score > 0) kept.push_back(s);
    // With no positive score the whole sorted list is used, so two or more definitions never rank
    // down to an empty result.
    if (kept.empty()) kept = scored;
    // The limit is raised to at least 1 before the cast; a negative value would otherwise become a
    // huge unsigned count.
    const std::size_t count = std::min<std::size_t>(kept.size(), static_cast<std::size_t>(std::max(1, limit)));
    std::vector<AgentFunctionDefinition> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(definitions[kept[i].position]);
    return out;
}

std::vector<std::string> rankedValues(const std::vector<std::string>& values, std::string_view request, int limit) {
    if (values.empty()) return {};
    const std::set<std::string> q = expandedTokens(request);
    struct Scored {
        std::size_t score;
        std::size_t position;
    };
    std::vector<Scored> scored;
    scored.reserve(values.size());
    // The score is the number of distinct canonical words in common, without the action or family
    // weights of rankedDefinitions.
    for (std::size_t i = 0; i < values.size(); ++i)
        scored.push_back({intersectionSize(expandedTokens(underscoresAsSpaces(values[i])), q), i});
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.position < b.position;
    });
    std::vector<Scored> kept;
    for (const auto& s : scored)
        if (s.score >= 1) kept.push_back(s);
    if (kept.empty()) {
        kept.clear();
        for (std::size_t i = 0; i < values.size(); ++i) kept.push_back({0, i});
    }
    const std::size_t count = std::min<std::size_t>(kept.size(), static_cast<std::size_t>(std::max(1, limit)));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(values[kept[i].position]);
    return out;
}

}  // namespace zorvy::SemanticToolRetriever
