#pragma once
// The host's time zone as outside services name it, and the UTC internet date-time form.
// Pure functions; any thread.
#include "common/AgentDate.h"

#include <string>

namespace zorvy::HostTimeZone {

// ICU's canonical identifier of the host's current zone (TZ when set), read anew at every
// call; "Etc/GMT" when ICU cannot name it.
std::string identifier();

// "yyyy-MM-ddTHH:mm:ssZ" of `instant` in UTC, the fraction dropped (rounded down).
std::string internetUTC(Instant instant);

}  // namespace zorvy::HostTimeZone
