#pragma once
// One row of the integration health page and the timing and classification of one
// read-only probe. Pure values and functions; any thread.
#include "common/MonotonicClock.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::dispatch {

// Stored nowhere; raw values are the texts the interface reads.
enum class IntegrationHealthState { connected, disconnected, expired, misconfigured, slow, unavailable };

inline constexpr IntegrationHealthState allIntegrationHealthStates[] = {
    IntegrationHealthState::connected, IntegrationHealthState::disconnected,  IntegrationHealthState::expired,
    IntegrationHealthState::misconfigured, IntegrationHealthState::slow, IntegrationHealthState::unavailable};

// "connected", "disconnected", "expired", "misconfigured", "slow", "unavailable".
std::string_view rawValue(IntegrationHealthState state);
// The state whose raw value is exactly `text` (case-sensitive); nothing otherwise.
std::optional<IntegrationHealthState> integrationHealthStateFromRawValue(std::string_view text);

struct IntegrationHealthReport {
    std::string service;  // display name: "Google", "Microsoft 365", ...
    IntegrationHealthState state = IntegrationHealthState::disconnected;
    std::string detail;   // the sentence shown to the user
    std::optional<double> latencyMilliseconds;  // absent when no probe ran
    std::vector<std::string> capabilities;
    std::string settingsDestination;  // key of the settings page

    // `service` lower-cased: "google", "microsoft 365".
    std::string id() const;
    bool operator==(const IntegrationHealthReport&) const = default;
};

namespace IntegrationHealth {

inline constexpr double slowThresholdMilliseconds = 2500.0;
inline constexpr const char* connectedDetail = "Connected and verified with a read-only request.";
inline constexpr const char* slowDetail = "Connected, but the read-only check was slow.";
inline constexpr const char* notConnectedDetail = "Not connected.";
extern const std::string enabledDetail;  // "Enabled on this Mac." in this platform's words
inline constexpr const char* notEnabledDetail = "Not enabled.";

// Runs `operation` timed on `clock` and returns its row: connected below the threshold,
// slow from it on; a failure is classified by its message's words (expired, misconfigured,
// else unavailable) with the message as detail. Never throws; the latency is always set.
IntegrationHealthReport measured(const std::string& service, const std::vector<std::string>& capabilities,
                                 const std::string& settingsDestination, const std::function<void()>& operation,
                                 const MonotonicClock& clock = MonotonicClock::system());
// The row of an integration that is not connected: no probe, no latency.
IntegrationHealthReport disconnected(const std::string& service, const std::vector<std::string>& capabilities,
                                     const std::string& settingsDestination);
// The state a probe failure with `description` gets: expired, misconfigured or unavailable.
IntegrationHealthState failureState(const std::string& description);

}  // namespace IntegrationHealth
}  // namespace zorvy::dispatch
