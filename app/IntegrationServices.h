#pragma once
// The integration services the view model reads beside the agent runtime. This build has
// none configured: `UnavailableIntegrationServices` answers every question with "not
// available". Interface thread.
#include <QString>

namespace zorvy {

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
};

// Not configured, no source, the default loopback redirect address.
class UnavailableIntegrationServices final : public IntegrationServices {
public:
    GoogleConfigurationStatus googleConfigurationStatus() override;
};

}  // namespace zorvy
