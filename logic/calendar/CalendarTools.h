#pragma once
// The calendar tool "calendar_action": its prompt, the provider choice (Google Calendar when
// the Google account is connected, the local calendar otherwise or when the call names it),
// and the nine Google Calendar operations with their argument readers and date conversion.
// Stateless; any thread. Calls block while the provider answers.
#include "calendar/LocalCalendarTools.h"
#include "common/AgentDate.h"
#include "google/GoogleService.h"
#include "tools/ToolCall.h"

#include <string>

namespace zorvy::CalendarTools {

// The tools prompt, built once.
const std::string& toolsPrompt();

// Runs a canonical call on the chosen provider and returns the result dictionary. Throws
// ToolContractError for the contract failures and passes on every provider error.
Json execute(const ToolCall& call, GoogleService& google, const std::string& explicitUserRequest,
             const LocalCalendarContext& local);

// The Google Calendar event payload of a call's arguments. `includeMissing` (create) adds a
// one-hour event from `now` when no start is given.
Json eventPayload(const Json& arguments, bool includeMissing, Instant now);

// True when the lower-cased request holds one of the nine deletion words.
bool hasDeleteIntent(const std::string& request);

}  // namespace zorvy::CalendarTools
