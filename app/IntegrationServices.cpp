#include "app/IntegrationServices.h"

#include "app/LoopbackOAuthSession.h"

#include <stdexcept>

namespace zorvy {

namespace {

template <class T>
std::future<T> unavailable() {
    std::promise<T> answer;
    answer.set_exception(std::make_exception_ptr(std::runtime_error(UnavailableIntegrationServices::unavailableMessage)));
    return answer.get_future();
}

}  // namespace

std::string_view rawValue(IntegrationHealthState state) {
    switch (state) {
        case IntegrationHealthState::connected: return "connected";
        case IntegrationHealthState::disconnected: return "disconnected";
        case IntegrationHealthState::expired: return "expired";
        case IntegrationHealthState::misconfigured: return "misconfigured";
        case IntegrationHealthState::slow: return "slow";
        case IntegrationHealthState::unavailable: return "unavailable";
    }
    return "unavailable";
}

GoogleConfigurationStatus UnavailableIntegrationServices::googleConfigurationStatus() {
    return {false, QString(), LoopbackOAuthSession::defaultRedirectURI()};
}

std::future<std::vector<IntegrationHealthReport>> UnavailableIntegrationServices::integrationHealthReports() {
    return unavailable<std::vector<IntegrationHealthReport>>();
}

std::future<std::vector<MessageRecipientAlias>> UnavailableIntegrationServices::universalContacts() {
    return unavailable<std::vector<MessageRecipientAlias>>();
}

}  // namespace zorvy
