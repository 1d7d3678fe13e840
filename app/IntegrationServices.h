#pragma once
// The integration services the view model reads beside the agent runtime. This build has
// none configured: `UnavailableIntegrationServices` answers every question with "not
// available". Interface thread.
#include "state/RecipientRecords.h"

#include <QString>

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// How one integration answered its read-only check.
enum class IntegrationHealthState { connected, disconnected, expired, misconfigured, slow, unavailable };
// "connected", "disconnected", "expired", "misconfigured", "slow", "unavailable".
std::string_view rawValue(IntegrationHealthState state);

// One row of a connection check; every field fixed when the report is made.
struct IntegrationHealthReport {
    std::string service;
    IntegrationHealthState state = IntegrationHealthState::disconnected;
    std::string detail;
    std::optional<double> latencyMilliseconds;
    std::vector<std::string> capabilities;
    std::string settingsDestination;
    bool operator==(const IntegrationHealthReport&) const = default;
};

// Where the Google OAuth client comes from and which redirect address it uses.
struct GoogleConfigurationStatus {
    bool configured = false;
    QString source;
    QString redirectURI;
};

class IntegrationServices {
public:
    virtual ~IntegrationServices() = default;
    virtual GoogleConfigurationStatus googleConfigurationStatus() = 0;
    // Probes every integration read-only and gives one report each; fails with the
    // description of what stopped the check.
    virtual std::future<std::vector<IntegrationHealthReport>> integrationHealthReports() = 0;
    // The account's remembered message recipients.
    virtual std::future<std::vector<MessageRecipientAlias>> universalContacts() = 0;
};

// Not configured, no source, the default loopback redirect address; the check and the
// contacts fail with unavailableMessage.
class UnavailableIntegrationServices final : public IntegrationServices {
public:
    static constexpr const char* unavailableMessage = "Integrations are not available in this build yet.";
    GoogleConfigurationStatus googleConfigurationStatus() override;
    std::future<std::vector<IntegrationHealthReport>> integrationHealthReports() override;
    std::future<std::vector<MessageRecipientAlias>> universalContacts() override;
};

}  // namespace zorvy
