#pragma once
// The desktop notification centre as the reminder tool sees it: permission to show
// notifications and pending notifications that appear at their moment.
#include "common/AgentDate.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
    // The account whose reminder it is, so that deleting the account takes it away; nothing
    // for a notification of no account.
    std::optional<std::int64_t> account = std::nullopt;
    bool operator==(const NotificationRequest&) const = default;
};

// Who shows an added notification at its moment.
enum class NotificationDelivery {
    // The desktop does, whether the application runs then or not.
    desktop,
    // The application does, only while it runs (the desktop has no scheduler to take it).
    whileRunning,
};

// Implementations say which threads may call them.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // True when notifications with alert and sound may be shown, false when they may not.
    // Throws NotificationError when the answer cannot be had.
    virtual bool authorize() = 0;
    // Adds (or replaces) one pending notification and says who will show it. Throws
    // NotificationError.
    virtual NotificationDelivery add(const NotificationRequest& request) = 0;
    // Takes the pending notifications of `identifiers` away; identifiers that are not
    // pending are skipped. Throws NotificationError.
    virtual void remove(const std::vector<std::string>& identifiers) = 0;
    // The pending notifications.
    virtual std::vector<NotificationRequest> pending() const = 0;
};

}  // namespace zorvy
