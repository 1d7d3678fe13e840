#pragma once
// How the calendar tool plugs into the agent: the router's normaliser for "calendar_action"
// and every "calendar_" name, the prompt provider of ToolPromptFamily::calendar, and the
// local calendar's access answer from app.db. Immutable; safe to share between threads.
#include "calendar/LocalCalendarTools.h"
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

#include <cstdint>

namespace zorvy {

class AppStore;

class CalendarToolNormalizer final : public ToolNormalizer {
public:
    // LocalCalendarTools::normalize.
    ToolCall normalize(const std::string& name, const Json& arguments) const override;
};

class CalendarPromptProvider final : public ToolPromptProvider {
public:
    // CalendarTools::toolsPrompt.
    std::string toolsPrompt() const override;
};

// Granted while the user's "apple_calendar" external-app record is connected (the local
// capabilities page of the settings). Throws the store's error when app.db cannot be read.
class AppStoreCalendarAccess final : public LocalCalendarAccess {
public:
    // `store` must outlive the object.
    AppStoreCalendarAccess(const AppStore& store, std::int64_t userId) : store_(store), userId_(userId) {}
    bool granted() const override;

private:
    const AppStore& store_;
    std::int64_t userId_;
};

}  // namespace zorvy
