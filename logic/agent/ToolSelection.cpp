/*
 * Maps each tool selection to its stored raw value, its interface label and an instruction line
 * built from that label. Both directions read one table: a lookup by selection indexes into it,
 * and a lookup by raw value scans it for an exact match.
 */
#include "agent/ToolSelection.h"

namespace zorvy::ToolSelections {

namespace {
struct Row {
    ToolSelection selection;
    const char* raw;
    const char* label;
};
// Rows must stay in the order of the enumerators, because row() uses the enum's numeric value as
// the index and never checks `selection`: files is 1 and so reads the second row.
constexpr Row kRows[] = {
    {ToolSelection::automatic, "auto", "Auto"},
    {ToolSelection::files, "files", "Files"},
    {ToolSelection::terminal, "terminal", "Terminal"},
    {ToolSelection::telegram, "telegram", "Telegram"},
    {ToolSelection::instagram, "instagram", "Instagram"},
    {ToolSelection::gmail, "gmail", "Gmail"},
    {ToolSelection::google, "google", "Google Docs & Drive"},
    {ToolSelection::calendar, "calendar", "Calendar"},
    {ToolSelection::reminders, "reminders", "Reminders"},
    {ToolSelection::quests, "quests", "Goals"},
    {ToolSelection::slack, "slack", "Slack"},
    {ToolSelection::discord, "discord", "Discord"},
    {ToolSelection::x, "x", "X"},
};
const Row& row(ToolSelection s) { return kRows[static_cast<std::size_t>(s)]; }
}  // namespace

std::optional<ToolSelection> fromRawValue(std::string_view raw) {
    for (const auto& r : kRows)
        if (raw == r.raw) return r.selection;
    return std::nullopt;
}

std::string rawValue(ToolSelection s) { return row(s).raw; }
std::string label(ToolSelection s) { return row(s).label; }

std::string systemInstruction(ToolSelection s) {
    if (s == ToolSelection::automatic) return {};
    return "SYSTEM: The user selected the " + label(s) +
           " tool for this turn. Prefer that tool, never invent its results, and use another "
           "tool only when it is required to finish safely.";
}

}  // namespace zorvy::ToolSelections
