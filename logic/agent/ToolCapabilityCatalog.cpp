/*
 * Matches a request against a fixed table of services and returns the best ones with their scores.
 * compile turns each manifest into whole-word patterns with weights and a set of canonical words,
 * once, in table order. retrieve normalises the request, scores the manifests by index over both
 * lists, removes services that conflict with one the request names, then sorts and cuts to the
 * limit. Ids tie the steps together: the removal rules compare them as literal strings.
 */
#include "agent/ToolCapabilityCatalog.h"

#include "agent/SemanticToolRetriever.h"

#include <algorithm>
#include <set>

namespace zorvy::ToolCapabilityCatalog {

namespace {

namespace Retriever = SemanticToolRetriever;
using S = ToolSelection;

// A manifest with its phrases and capabilities compiled once for matching.
struct CompiledManifest {
    // One phrase or capability in searchable form. CompiledPhrase can be moved but not copied, so
    // neither this nor the manifest around it can be copied.
    struct Wording {
        Retriever::CompiledPhrase phrase;
        int weight;  // 4 or 3 per token of the wording, plus 30 or 20
    };
    std::vector<Wording> phrases;
    std::vector<Wording> capabilities;
    // Canonical words of the domain, service, phrases and capabilities together; they let a
    // request score on loose word overlap when no wording occurs in full.
    std::set<std::string> textTokens;
};

// Longer wordings weigh more: the phrase "google drive" has two tokens and gives 4 * 2 + 30 = 38,
// the capability "find google drive file" has four and gives 3 * 4 + 20 = 32. The result keeps one
// entry per manifest in the same order, which retrieve relies on.
std::vector<CompiledManifest> compile(const std::vector<ToolCapabilityManifest>& table) {
    std::vector<CompiledManifest> out;
    for (const auto& m : table) {
        CompiledManifest c;
        std::string text = m.domain + " " + m.service;
        for (const auto& p : m.phrases) {
            c.phrases.push_back({Retriever::CompiledPhrase(p), 4 * static_cast<int>(Retriever::tokens(p).size()) + 30});
            text += " " + p;
        }
        for (const auto& k : m.capabilities) {
            c.capabilities.push_back(
                {Retriever::CompiledPhrase(k), 3 * static_cast<int>(Retriever::tokens(k).size()) + 20});
            text += " " + k;
        }
        c.textTokens = Retriever::expandedTokens(text);
        out.push_back(std::move(c));
    }
    return out;
}

const std::vector<CompiledManifest>& compiled() {
    static const std::vector<CompiledManifest> list = compile(manifests());
    return list;
}

// Services that rule each other out: once the request names one of them, the others stay only if
// they are named too.
const std::set<std::string>& singleServiceIds() {
    static const std::set<std::string> ids{"telegram", "instagram", "gmail", "microsoft", "slack", "discord", "x"};
    return ids;
}

}  // namespace

// A phrase found in the request selects its row whatever the score, while a capability only adds
// to the score, so a broad phrase has a far stronger effect than a broad capability. Wordings are
// normalised before matching, so "e-mail" is searched as "e mail". The ids recur as literals in
// singleServiceIds and in the removal rules of retrieve, and a renamed id has to change there too.
const std::vector<ToolCapabilityManifest>& manifests() {
    static const std::vector<ToolCapabilityManifest> table{
        {"office", "office", "local office", S::files,
         {"microsoft word", "word document", "word file", "docx", "microsoft excel", "excel file", "excel workbook",
          "xlsx", "powerpoint", "powerpoint file", "slide deck", "pptx", "pages document", "numbers spreadsheet",
          "keynote presentation", "document", "spreadsheet", "workbook", "presentation"},
         {"create document", "edit document", "read document", "create workbook", "edit spreadsheet",
          "create spreadsheet", "create presentation", "edit slides", "export office file"},
         8},
        {"files", "files", "local filesystem", S::files,
         {"my file", "my files", "this file", "the file", "selected folder", "project folder", "desktop folder",
          "downloads folder", "filename", "directory", "zip archive"},
         {"find file", "search files", "list folder", "read file", "create text file", "edit file", "move file",
          "copy file", "delete file", "rename file", "undo file change", "backup history"},
         5},
        {"telegram", "social", "telegram", S::telegram,
         {"telegram", "tg"},
         {"send message", "read messages", "find conversation", "search messages", "download attachment",
          "forward message", "reply to message", "unread messages"},
         7},
        {"instagram", "social", "instagram", S::instagram,
         {"instagram", "insta"},
         {"instagram direct message", "instagram conversation", "read instagram messages", "send instagram message"},
         6},
        {"gmail", "email", "gmail", S::gmail,
         {"gmail", "email", "e-mail", "inbox", "email address"},
         {"read email", "search email", "create email draft", "send email", "reply to email", "attach file to email"},
         6},
        {"google_workspace", "cloud files", "google drive", S::google,
         {"google drive", "gdrive", "google docs", "google doc", "google sheets", "google sheet", "google slides"},
         {"find google drive file", "read google document", "create google document", "edit google sheet",
          "create google slides", "share google drive file"},
         8},
        {"calendar", "calendar", "calendar", S::calendar,
         {"calendar", "gcal", "apple calendar", "google calendar", "appointment", "agenda", "availability"},
         {"list events", "create event", "update event", "delete event", "find free time", "respond to invitation"},
         5},
        {"reminders", "reminders", "mac reminders", S::reminders,
         {"remind me", "reminder", "do not let me forget", "don't let me forget", "nudge me", "ping me"},
         {"remind after duration", "remind at time", "repeat reminder"},
         9},
        {"goals", "planning", "zorvy goals", S::quests,
         {"goal", "goals", "quest", "milestone", "streak", "maqsad"},
         {"create goal", "plan milestones", "track goal progress"},
         5},
        {"terminal", "coding", "local terminal", S::terminal,
         {"terminal", "shell command", "command line", "run script", "execute command", "build project", "run tests"},
         {"run command", "start local server", "build software", "test code", "edit code file"},
         4},
        {"slack", "work messaging", "slack", S::slack,
         {"slack"},
         {"read slack channel", "search slack messages", "send slack message", "reply to slack thread"},
         7},
        {"discord", "social", "discord", S::discord,
         {"discord", "guild"},
         {"read discord channel", "send discord message", "list discord guilds"},
         7},
        {"x", "social", "x", S::x,
         {"twitter", "tweet", "x timeline"},
         {"read timeline", "search posts", "create post", "reply to post", "list bookmarks"},
         6},
        {"memory", "memory", "permanent memory", std::nullopt,
         {"remember that", "remember my", "what do you remember", "forget that", "forget my", "saved memory"},
         {"remember user fact", "list memories", "forget memory"},
         9},
        {"workday", "briefing", "workday briefing", std::nullopt,
         {"workday", "morning briefing", "daily briefing", "what needs attention", "today's priorities"},
         {"combine inbox calendar messages and tasks into briefing"},
         8},
        {"microsoft", "microsoft cloud", "microsoft 365", std::nullopt,
         {"microsoft 365", "office 365", "outlook", "onedrive", "sharepoint"},
         {"read outlook email", "send outlook email", "list outlook calendar", "search onedrive", "search sharepoint",
          "list microsoft contacts"},
         10},
        {"ocr", "document intelligence", "local ocr", std::nullopt,
         {"ocr", "scanned document", "scanned pdf", "screenshot text"},
         {"extract text from image", "read scanned document", "recognize text in receipt"},
         8},
    };
    return table;
}

// Example: "send message on telegram" starts the telegram row at priority 7, adds 34 for the
// phrase "telegram", 26 for the capability "send message" and 2 each for the shared words "send",
// "message" and "telegram", 73 in all.
std::vector<ToolCapabilityMatch> retrieve(std::string_view request, int limit) {
    const std::string r = Retriever::normalizedText(request);
    if (r.empty()) return {};
    // A question about a concept yields no tools unless it also shows intent: "what is telegram"
    // returns nothing, while "what is on my calendar" goes on because of "my".
    const bool informational = Retriever::isInformationalRequest(r);
    const bool intent = Retriever::hasPersonalOrActionIntent(r);
    if (informational && !intent) return {};  // no manifest can match
    const std::set<std::string> requestTokens = Retriever::expandedTokens(r);

    const auto& table = manifests();
    const auto& compiledTable = compiled();
    std::vector<ToolCapabilityMatch> matches;
    std::set<std::string> named;
    // The same index addresses the manifest and its compiled form, so both lists must stay equal
    // in length and order.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& c = compiledTable[i];
        int score = table[i].priority;
        bool isNamed = false;
        for (const auto& p : c.phrases)
            if (p.phrase.foundIn(r)) {
                score += p.weight;
                isNamed = true;
            }
        for (const auto& k : c.capabilities)
            if (k.phrase.foundIn(r)) score += k.weight;
        for (const auto& t : c.textTokens)
            if (requestTokens.count(t)) score += 2;
        // Capability weights start at 20, so a single capability hit is enough to pass. Without
        // one, a row of priority 5 needs eight shared words: 5 + 16 = 21.
        if (isNamed || score >= 20) matches.push_back({table[i], score});
        if (isNamed) named.insert(table[i].id);
    }

    // Removes from `matches` only; `named` keeps its ids, so the later rules still see every
    // service the request named.
    auto removeIds = [&](const auto& shouldRemove) {
        matches.erase(std::remove_if(matches.begin(), matches.end(),
                                     [&](const ToolCapabilityMatch& m) { return shouldRemove(m.manifest.id); }),
                      matches.end());
    };
    std::set<std::string> namedSingle;
    for (const auto& id : named)
        if (singleServiceIds().count(id)) namedSingle.insert(id);
    // For "send message on slack" the telegram row also qualifies, through its capability "send
    // message" (7 + 26 + 4 = 37). Slack is named and telegram is not, so telegram goes.
    if (!namedSingle.empty())
        removeIds([&](const std::string& id) { return singleServiceIds().count(id) && !namedSingle.count(id); });
    // The words "email" and "calendar" are phrases of the gmail and calendar rows, so "read my
    // outlook email" names gmail as well and the rule above keeps it. This step leaves such a
    // request to the microsoft row.
    if (named.count("microsoft"))
        removeIds([](const std::string& id) { return id == "gmail" || id == "google_workspace" || id == "calendar"; });
    if (named.count("instagram")) removeIds([](const std::string& id) { return id == "telegram"; });
    if (named.count("telegram")) removeIds([](const std::string& id) { return id == "instagram"; });
    // Looks at the remaining matches rather than at `named`, because reminders may have qualified
    // by score alone. "Remind me to remember my keys" hits the memory phrase "remember my" but is
    // a reminder, so memory is dropped.
    const bool remindersRemain = std::any_of(matches.begin(), matches.end(),
                                             [](const ToolCapabilityMatch& m) { return m.manifest.id == "reminders"; });
    if (remindersRemain) removeIds([](const std::string& id) { return id == "memory"; });

    // Equal scores are ordered by id, which makes the result independent of the row order in the
    // table.
    std::stable_sort(matches.begin(), matches.end(), [](const ToolCapabilityMatch& a, const ToolCapabilityMatch& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.manifest.id < b.manifest.id;
    });
    // A limit of zero or less still leaves room for one match. The cut comes after the removals,
    // so a removed service never takes up a place.
    const std::size_t keep = static_cast<std::size_t>(std::max(1, limit));
    if (matches.size() > keep) matches.resize(keep);
    return matches;
}

}  // namespace zorvy::ToolCapabilityCatalog
