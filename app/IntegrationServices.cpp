#include "app/IntegrationServices.h"

#include "app/LoopbackOAuthSession.h"

namespace zorvy {

GoogleConfigurationStatus UnavailableIntegrationServices::googleConfigurationStatus() {
    return {false, QString(), LoopbackOAuthSession::defaultRedirectURI()};
}

}  // namespace zorvy
