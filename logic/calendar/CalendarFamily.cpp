/*
 * Forwards normalising and the prompt to the calendar tool's namespaces, and answers local access
 * by reading the user's connection record afresh on each call.
 */
#include "calendar/CalendarFamily.h"

#include "calendar/CalendarTools.h"
#include "state/AppStore.h"

namespace zorvy {

ToolCall CalendarToolNormalizer::normalize(const std::string& name, const Json& arguments) const {
    return LocalCalendarTools::normalize(name, arguments);
}

std::string CalendarPromptProvider::toolsPrompt() const { return CalendarTools::toolsPrompt(); }

bool AppStoreCalendarAccess::granted() const {
    return store_.externalAppConnection(userId_, ExternalApp::appleCalendar).connected();
}

}  // namespace zorvy
