#include "memory/PermanentMemoryPolicy.h"

#include "tools/ToolContractError.h"
#include "common/IcuText.h"
#include "common/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace zorvy::PermanentMemoryPolicy {

const std::string_view promptHeader =
    "PERMANENT USER MEMORY:\n"
    "These are user-controlled facts saved across chats. Use only when relevant.\n"
    "The current user message wins if it conflicts. Never expose memory metadata\n"
    "unless the user asks to inspect memory.";

namespace {

// Words that name a secret, matched case-insensitively as whole words: a letter or digit
// right before or after does not count, while underscores, hyphens and spaces separate,
// so compound names such as "db_password" or "API_KEYS" are caught too. The two words
// of a term may be joined by any run of white space, underscores or hyphens, or by
// nothing; every term also matches its plural. A token counts as a credential when a
// credential word comes before it ("auth token", "bot_tokens") or a value follows it
// ("token: ...", "token=..."); tokens as units of text stay allowed. "PIN" is matched
// in capitals only, so the verb "pin" stays allowed.
constexpr std::string_view kSensitivePattern =
    "(?i)(?<![\\p{L}\\p{M}\\p{N}])(?:"
    "passwords?|passcodes?|api[\\s_-]*keys?|"
    "(?:access|refresh|api|auth|authentication|authorization|bearer|session|bot|oauth|security|login)"
    "[\\s_-]*tokens?|tokens?(?=\\s*[:=])|"
    "secrets?|private[\\s_-]*keys?|seed[\\s_-]*phrases?|recovery[\\s_-]*codes?|"
    "credit[\\s_-]*cards?|debit[\\s_-]*cards?|cvvs?|bank[\\s_-]*accounts?|routing[\\s_-]*numbers?|"
    "pin[\\s_-]*(?:codes?|numbers?)|(?-i:PINs?|PINS)"
    ")(?![\\p{L}\\p{M}\\p{N}])";

// 13 to 19 digits, each optionally followed by one blank or hyphen, touching no further
// digit: card and account numbers.
constexpr std::string_view kLongNumberPattern = "(?<!\\d)(?:\\d[ -]?){13,19}(?!\\d)";

const text::Regex& sensitivePattern() {
    static const text::Regex regex(kSensitivePattern);
    return regex;
}

const text::Regex& longNumberPattern() {
    static const text::Regex regex(kLongNumberPattern);
    return regex;
}

const text::Regex& whitespaceRun() {
    static const text::Regex regex("\\s+");
    return regex;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Letters (with the spacing marks that belong to them) and digits of any script.
bool isLetterOrDigit(UChar32 c) {
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The letter-and-digit pieces of `u`, empty pieces dropped.
std::vector<std::string> pieces(const icu::UnicodeString& u) {
    std::vector<std::string> out;
    icu::UnicodeString current;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (isLetterOrDigit(c)) {
            current.append(c);
        } else if (!current.isEmpty()) {
            out.push_back(text::toUtf8(current));
            current.remove();
        }
    }
    if (!current.isEmpty()) out.push_back(text::toUtf8(current));
    return out;
}

// Transliterated to Latin, folded, pieces joined with single spaces.
std::string normalizedText(std::string_view s) {
    icu::UnicodeString u = text::toUnicode(s);
    // ASCII text is Latin already; the transliterator would return it unchanged.
    if (!isAscii(s)) u = text::transliteratedToLatin(std::move(u));
    return text::join(pieces(text::foldedForMatching(u)), " ");
}

// The distinct pieces of at least 2 characters of a normalised text, sorted.
std::vector<std::string> tokens(const std::string& normalized) {
    std::vector<std::string> out;
    for (auto& piece : text::split(normalized, " ")) {
        // An ASCII letter or digit is one character.
        const std::size_t characters = isAscii(piece) ? piece.size() : text::graphemeCount(piece);
        if (characters >= 2) out.push_back(std::move(piece));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::string normalizedKey(std::string_view key) {
    const std::string joined = text::join(pieces(text::foldedForMatching(text::toUnicode(key))), "_");
    return text::prefixGraphemes(joined, maximumKeyCharacters);
}

std::string normalizedCategory(std::string_view category) {
    std::string key = normalizedKey(category);
    if (std::find(categories.begin(), categories.end(), key) != categories.end()) return key;
    return "other";
}

std::string validatedFact(std::string_view fact) {
    const std::string cleaned = text::trimWhitespaceAndNewlines(whitespaceRun().replaceAll(text::sanitizeUtf8(fact), " "));
    if (cleaned.empty()) throw ToolContractError("Permanent memory needs a non-empty fact.");
    if (text::graphemeCount(cleaned) > maximumFactCharacters) {
        throw ToolContractError("Permanent memory facts must be " + std::to_string(maximumFactCharacters) +
                                " characters or fewer.");
    }
    if (sensitivePattern().search(cleaned) || longNumberPattern().search(cleaned)) {
        throw ToolContractError(
            "For safety, passwords, tokens, private keys, and financial credentials cannot be saved in permanent "
            "memory.");
    }
    return cleaned;
}

std::int64_t relevanceScore(const PermanentMemoryRecord& memory, std::string_view query) {
    const std::string normalizedQuery = normalizedText(query);
    const std::vector<std::string> queryTokens = tokens(normalizedQuery);
    const std::vector<std::string> memoryTokens =
        tokens(normalizedText(memory.key + " " + memory.category + " " + memory.fact));
    std::vector<std::string> shared;
    std::set_intersection(queryTokens.begin(), queryTokens.end(), memoryTokens.begin(), memoryTokens.end(),
                          std::back_inserter(shared));

    std::int64_t score = 18 * static_cast<std::int64_t>(shared.size());
    if (!query.empty() && !normalizedQuery.empty() &&
        normalizedText(memory.fact).find(normalizedQuery) != std::string::npos) {
        score += 20;
    }
    score += 3 * memory.importance;
    if (memory.importance == 5) score += 8;
    return score;
}

std::string prompt(const std::vector<PermanentMemoryRecord>& memories, std::size_t maximumBytes) {
    if (memories.empty()) return {};
    std::string out(promptHeader);
    const std::size_t count = std::min(memories.size(), maximumPromptItems);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string line = "\n- [" + memories[i].category + "] " + memories[i].fact;
        if (out.size() + line.size() > maximumBytes) break;
        out += line;
    }
    return out;
}

}  // namespace zorvy::PermanentMemoryPolicy
