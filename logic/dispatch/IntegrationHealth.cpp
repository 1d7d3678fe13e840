/*
 * Turns one read-only probe of an integration into a health row, and maps health states to and
 * from their texts. `measured` times the probe, catches whatever it throws, and lets
 * `failureState` choose the state from the wording of the error. `disconnected` builds a row
 * without running anything. No state is kept between calls.
 */
#include "dispatch/IntegrationHealth.h"

#include "common/PlatformWording.h"
#include "common/Text.h"

#include <array>
#include <exception>

namespace zorvy::dispatch {

namespace {

// Indexed by the enum's numeric value, so the order must follow the declaration of
// IntegrationHealthState; a new state needs its text at the same position.
constexpr std::array<std::string_view, 6> kHealthStateRawValues = {"connected",     "disconnected", "expired",
                                                                   "misconfigured", "slow",         "unavailable"};

// Plain case-sensitive substring search: callers pass lower-cased text and lower-case words.
bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// A thrown value's user-facing description.
std::string descriptionOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        // Reached for thrown values not derived from std::exception, which carry no message to
        // show.
        return "The read-only check failed.";
    }
}

}  // namespace

std::string_view rawValue(IntegrationHealthState state) { return kHealthStateRawValues[static_cast<std::size_t>(state)]; }

std::optional<IntegrationHealthState> integrationHealthStateFromRawValue(std::string_view text) {
    for (IntegrationHealthState state : allIntegrationHealthStates)
        if (rawValue(state) == text) return state;
    return std::nullopt;
}

std::string IntegrationHealthReport::id() const { return text::lowercased(service); }

namespace IntegrationHealth {

const std::string enabledDetail = platformWording("Enabled on this Mac.");

IntegrationHealthState failureState(const std::string& description) {
    const std::string lower = text::lowercased(description);
    // The first matching group wins. "401: bad credential" is expired although it also contains
    // "credential", "Client ID missing" is misconfigured, and "timed out" matches neither group
    // and is unavailable.
    if (containsAny(lower, {"expired", "401", "invalid token", "reconnect"})) return IntegrationHealthState::expired;
    if (containsAny(lower, {"configure", "client id", "credential"})) return IntegrationHealthState::misconfigured;
    return IntegrationHealthState::unavailable;
}

IntegrationHealthReport measured(const std::string& service, const std::vector<std::string>& capabilities,
                                 const std::string& settingsDestination, const std::function<void()>& operation,
                                 const MonotonicClock& clock) {
    IntegrationHealthReport report{service, IntegrationHealthState::connected, connectedDetail, std::nullopt,
                                   capabilities, settingsDestination};
    const MonotonicClock::time_point start = clock.now();
    std::exception_ptr failure;
    try {
        operation();
    } catch (...) {
        // Held until after the clock is read, so a failed probe gets a latency too and describing
        // the error is not timed.
        failure = std::current_exception();
    }
    const double elapsed = std::chrono::duration<double, std::milli>(clock.now() - start).count();
    report.latencyMilliseconds = elapsed;
    // Failure outranks slowness: a probe that throws after 3000 ms keeps its failure state.
    // Without a failure, 2499 ms stays connected and exactly 2500 ms is slow.
    if (failure) {
        report.detail = descriptionOf(failure);
        report.state = failureState(report.detail);
    } else if (elapsed >= slowThresholdMilliseconds) {
        report.state = IntegrationHealthState::slow;
        report.detail = slowDetail;
    }
    return report;
}

IntegrationHealthReport disconnected(const std::string& service, const std::vector<std::string>& capabilities,
                                     const std::string& settingsDestination) {
    return IntegrationHealthReport{service,      IntegrationHealthState::disconnected, notConnectedDetail,
                                   std::nullopt, capabilities,                         settingsDestination};
}

}  // namespace IntegrationHealth
}  // namespace zorvy::dispatch
