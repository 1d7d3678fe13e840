#pragma once
// The desktop notification centre as the reminder tool sees it: permission to show
// notifications and pending notifications that appear at their moment.
#include "common/AgentDate.h"

#include <stdexcept>
#include <string>

namespace zorvy {

// A failure of the notification centre (no session bus, a bus call that failed, the pending
// list that could not be saved). Its message is the user-facing description.
class NotificationError : public std::runtime_error {
public:
    explicit NotificationError(const std::string& message) : std::runtime_error(message) {}
};

// One pending notification. A request with the identifier of a pending one replaces it.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    // Plain text; the centre escapes it where the desktop reads markup.
    std::string body;
    // When it appears, in whole seconds.
    Instant moment;
    bool operator==(const NotificationRequest&) const = default;
};

// Implementations say which threads may call them.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // True when notifications with alert and sound may be shown, false when they may not.
    // Throws NotificationError when the answer cannot be had.
    virtual bool authorize() = 0;
    // Adds (or replaces) one pending notification. Throws NotificationError.
    virtual void add(const NotificationRequest& request) = 0;
};

}  // namespace zorvy
