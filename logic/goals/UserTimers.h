#pragma once
// The desktop's own scheduler for pending notifications: one systemd user timer per
// reminder, so that it is shown at its moment whether the application runs or not. For
// the identifier "zorvy-reminder-<id>" two units are written into the folder where the
// user manager looks for the user's own units ($XDG_CONFIG_HOME/systemd/user):
//   zorvy-reminder-<id>.timer    a calendar trigger on the moment (UTC, to the second),
//                                Persistent=true so a moment missed while the machine was
//                                off fires at the next login; enabled under timers.target
//   zorvy-reminder-<id>.service  one-shot: `<program> --show-reminder <identifier> <state
//                                folder>` (DesktopNotificationCenter::showScheduled)
// The user manager is reached over D-Bus, on its private socket
// ($XDG_RUNTIME_DIR/systemd/private) or as org.freedesktop.systemd1 on the session bus.
//
// Threads: holds nothing but its construction values; each call opens and closes its own
// connection, so calls may come from any thread.
#include "common/Environment.h"
#include "goals/NotificationCenter.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

class UserTimers {
public:
    // `env` (the folders, the runtime folder and the session bus) must outlive the object.
    UserTimers(const Environment& env, std::filesystem::path program, std::filesystem::path stateDirectory);

    // The folder of the user's own units: $XDG_CONFIG_HOME/systemd/user, with ~/.config
    // for an unset or relative XDG_CONFIG_HOME.
    static std::filesystem::path unitFolder(const Environment& env);
    // True for the identifiers that get timers: "zorvy-reminder-" and 1 to 19 digits.
    static bool isReminderIdentifier(std::string_view identifier);

    // True when a user manager answers.
    bool available() const;
    // Writes the units of every request (a unit whose text is unchanged is kept), makes the
    // manager reload them, enables the timers and starts them. Throws NotificationError when
    // there is no user manager, an identifier is not a reminder's, a moment lies outside the
    // years 1970 to 2199 the calendar takes, or a unit cannot be written or is refused; what
    // was done for the requests before stays.
    void schedule(const std::vector<NotificationRequest>& requests) const;
    // Stops and disables the timers of `identifiers` that have units, deletes their units
    // and makes the manager reload. A running service is left to finish. The files go even
    // when no user manager answers; its refusal then throws NotificationError.
    void cancel(const std::vector<std::string>& identifiers) const;
    // The identifiers that have a timer unit in the folder, in name order. Only units whose
    // service names this object's state folder count, here and below: the timers of another
    // pending list (another state folder) are never touched.
    std::vector<std::string> scheduled() const;
    // True when `identifier` has a timer unit in the folder.
    bool isScheduled(const std::string& identifier) const;
    // Starts `program` (no arguments) as a transient service of the user manager, so it
    // outlives the caller's own unit. Throws NotificationError when no manager starts it.
    void launch(const std::filesystem::path& program) const;

    // The texts of the two units of `request`.
    std::string timerText(const NotificationRequest& request) const;
    std::string serviceText(const std::string& identifier) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    // True when the service unit of `identifier` shows reminders of this state folder.
    bool owns(const std::string& identifier) const;

    const Environment& env_;
    std::filesystem::path program_;
    std::filesystem::path stateDirectory_;
    std::filesystem::path folder_;
};

}  // namespace zorvy
