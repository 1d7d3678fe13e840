/*
 * Decides from a call's name alone, not its arguments, whether the turn may run it. Some names
 * depend on a boolean flag, others on a tool family being present in selections, and a name that
 * matches nothing is refused.
 */
#include "runtime/TurnCapabilities.h"

namespace zorvy {

bool TurnCapabilities::allows(const ToolCall& call) const {
    const std::string& name = call.name;
    auto open = [this](ToolSelection s) { return selections.count(s) != 0; };
    if (name == "tool_search") return toolDiscoveryEnabled;
    if (name == "office_action") return officeFunctionsEnabled;
    if (name == "memory_action") return memoryFunctionsEnabled;
    if (name == "workday_action") return workdayFunctionsEnabled;
    if (name == "microsoft_action") return microsoftFunctionsEnabled;
    if (name == "ocr_action") return ocrFunctionsEnabled;
    // Similar names have different gates: telegram_action needs this flag, while
    // telegram_capability needs the telegram selection, and neither implies the other.
    if (name == "telegram_action") return telegramFunctionsEnabled;
    if (name == "instagram_function") return instagramFunctionsEnabled;
    if (name == "file_action") return open(ToolSelection::files);
    if (name == "terminal_action") return open(ToolSelection::terminal);
    if (name == "telegram_capability") return open(ToolSelection::telegram);
    if (name == "instagram_action") return open(ToolSelection::instagram);
    if (name == "gmail_action") return open(ToolSelection::gmail);
    if (name == "google_action") return open(ToolSelection::google);
    if (name == "calendar_action") return open(ToolSelection::calendar);
    if (name == "reminder_action") return open(ToolSelection::reminders);
    if (name == "goal_action") return open(ToolSelection::quests);
    // One open family is enough: with only discord selected, the call passes here whichever app it
    // addresses.
    if (name == "connected_app_action")
        return open(ToolSelection::slack) || open(ToolSelection::discord) || open(ToolSelection::x);
    // A new tool stays refused until it gets a line above.
    return false;
}

}  // namespace zorvy
